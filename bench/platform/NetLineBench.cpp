// Network serial lines next to the device itself, through a real ser2net on
// 127.0.0.1 serving a pseudo-terminal.
//
// BM_LineReception/way: a writer thread plays the sensor on the pseudo-
// terminal's master as fast as it accepts; the main thread reads the line
// (way 0: the pseudo-terminal itself; 1: ser2net raw TCP; 2: ser2net
// telnet with RFC 2217) and checks every byte. Reported per run:
//   MBps               megabytes per second received and checked
//   lost               bytes missing or wrong (must be 0)
//   client_cpu_ms_MB   CPU ms of the reading thread per MB (this program's cost)
//   server_cpu_ms_MB   CPU ms of ser2net per MB (the server's, for scale)
// BM_LossReported: a connected RFC 2217 line, ser2net killed; the time
// until a read reports the line gone (what the window turns into a loss
// report).

#include "platform/NetSerialLine.h"
#include "tests/support/Ser2net.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPty.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

uint8_t Pattern(uint64_t i) { return static_cast<uint8_t>((i * 0x9E3779B97F4A7C15ull) >> 56); }

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// utime + stime of a process, in seconds.
double ProcessCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void BM_LineReception(benchmark::State& state)
{
    const int way = static_cast<int>(state.range(0));
    constexpr uint64_t kBytes = 16u << 20;
    if (way > 0 && klbtest::Ser2netProgram().empty()) {
        state.SkipWithError("ser2net is not installed");
        return;
    }
    double mbps = 0, clientCpu = 0, serverCpu = 0, lost = 0;
    for (auto _ : state) {
        klbtest::TempDir folder("klb-netbench");
        TestPty pty;
        std::unique_ptr<klbtest::Ser2net> server;
        std::string address = pty.SlavePath();
        if (way > 0) {
            server = std::make_unique<klbtest::Ser2net>(pty.SlavePath(), folder.Path(), "921600n81");
            address = way == 1 ? server->RawAddress() : server->TelnetAddress();
        }
        auto line = klb::MakeSerialLine(address);
        if (!line->Open(address) || !line->SetLine(klb::LineSettings{921600, 'N', 8, 1}) || !line->Purge()) {
            state.SkipWithError("cannot open the line");
            return;
        }
        const double serverBefore = server ? ProcessCpuSeconds(server->Pid()) : 0;
        std::thread writer([&] {
            std::vector<uint8_t> chunk(65536);
            for (uint64_t done = 0; done < kBytes;) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), kBytes - done));
                for (size_t i = 0; i < n; ++i) chunk[i] = Pattern(done + i);
                if (!pty.Write(chunk.data(), n)) return;
                done += n;
            }
        });
        const double cpu0 = ThreadCpuSeconds();
        const auto t0 = Clock::now();
        uint64_t got = 0, wrong = 0;
        std::vector<uint8_t> buf(65536);
        const auto giveUp = t0 + std::chrono::seconds(60);
        while (got < kBytes && Clock::now() < giveUp) {
            if (line->Wait(true, nullptr, nullptr, 200) != klb::WakeReason::Port) continue;
            size_t n = 0;
            const klb::IoStatus st = line->Read(buf.data(), buf.size(), n);
            if (st == klb::IoStatus::Gone || st == klb::IoStatus::Failed) break;
            for (size_t i = 0; i < n; ++i) wrong += buf[i] != Pattern(got + i);
            got += n;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        clientCpu = (ThreadCpuSeconds() - cpu0) * 1000.0 / (static_cast<double>(kBytes) / 1e6);
        serverCpu =
            server ? (ProcessCpuSeconds(server->Pid()) - serverBefore) * 1000.0 / (static_cast<double>(kBytes) / 1e6)
                   : 0;
        writer.join();
        mbps = static_cast<double>(got) / 1e6 / seconds;
        lost = static_cast<double>(kBytes - got + wrong);
        state.SetIterationTime(seconds);
    }
    state.counters["MBps"] = mbps;
    state.counters["lost"] = lost;
    state.counters["client_cpu_ms_MB"] = clientCpu;
    state.counters["server_cpu_ms_MB"] = serverCpu;
}
BENCHMARK(BM_LineReception)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LossReported(benchmark::State& state)
{
    if (klbtest::Ser2netProgram().empty()) {
        state.SkipWithError("ser2net is not installed");
        return;
    }
    klbtest::TempDir folder("klb-netbench");
    TestPty pty;
    klbtest::Ser2net server(pty.SlavePath(), folder.Path());
    for (auto _ : state) {
        state.PauseTiming();
        server.Start();
        auto line = klb::MakeSerialLine(server.TelnetAddress());
        if (!line->Open(server.TelnetAddress())) {
            state.SkipWithError("cannot open the line");
            return;
        }
        const auto t0 = Clock::now();
        server.Stop();
        klb::IoStatus st = klb::IoStatus::WouldBlock;
        uint8_t buf[256];
        while (st != klb::IoStatus::Gone && st != klb::IoStatus::Failed) {
            if (line->Wait(true, nullptr, nullptr, 10000) != klb::WakeReason::Port) break;
            size_t n = 0;
            st = line->Read(buf, sizeof buf, n);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        state.ResumeTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
BENCHMARK(BM_LossReported)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
