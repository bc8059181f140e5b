// Reception throughput of the serial port engine over a pseudo-terminal.
//
// A writer thread plays the sensor on the master side, either paced at a
// fixed byte rate or as fast as the pty accepts; the main thread plays the
// acquisition cycle, draining the ring in 10000-byte blocks every 150 ms and
// checking every byte against the counting pattern. Reported per run:
//   MBps        bytes per second received (verified, no loss)
//   lost        bytes missing or wrong (must be 0)
//   cpu_ms_MB   CPU milliseconds the engine spent per megabyte received
//               (process CPU minus the writer's and the reader's own threads)

#include "serial/SerialPort.h"

#include "platform/PortMap.h"
#include "platform/ScriptedServices.h"
#include "tests/support/TestPty.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

uint8_t Pattern(uint64_t i) { return static_cast<uint8_t>((i * 0x9E3779B97F4A7C15ull) >> 56); }

double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct NullOwner : ISerialPortOwner {};

void BM_EngineReception(benchmark::State& state)
{
    const int64_t rate = state.range(0);  // bytes per second; 0 = as fast as possible
    const double seconds = 3.0;

    TestPty pty(TestPty::Options{.holdSlave = false});
    if (!pty.Ok()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const int master = pty.Master();

    QTemporaryDir dir;
    const std::string ini = dir.filePath(QStringLiteral("ports.ini")).toStdString();
    std::ofstream(ini, std::ios::binary) << "[Ports]\r\nCOM9=" << pty.SlavePath() << "\r\n";
    klb::SetPortSettingsPath(ini);
    klb::ScriptedDialogs dialogs;
    klb::ServiceSet services = klb::Services();
    services.dialogs = &dialogs;
    klb::ScopedServices guard(services);

    for (auto _ : state) {
        NullOwner owner;
        TSerialPort port;
        if (!port.OpenPort(&owner, 9, 1382400, 'N', 8, 1, 9, 65536) || !port.StartMonitor()) {
            state.SkipWithError("cannot open the engine");
            break;
        }

        std::atomic<uint64_t> written{0};
        std::atomic<bool> writerDone{false};
        double writerCpu = 0;
        const double cpuBefore = CpuSeconds(RUSAGE_SELF);
        const double readerCpuBefore = CpuSeconds(RUSAGE_THREAD);
        const auto start = Clock::now();

        std::thread writer([&] {
            const double cpu0 = CpuSeconds(RUSAGE_THREAD);
            // Room for 40 ms at the target rate, so a 10 ms slice (and a slice
            // that has fallen behind) is sent whole at any rate.
            std::vector<uint8_t> buf(std::max<size_t>(65536, static_cast<size_t>(rate / 25)));
            uint64_t at = 0;
            const auto end = start + std::chrono::duration<double>(seconds);
            auto next = start;
            while (Clock::now() < end) {
                size_t n = buf.size();
                if (rate > 0) {
                    // 10 ms slices at the target rate.
                    next += std::chrono::milliseconds(10);
                    std::this_thread::sleep_until(next);
                    const double due = rate * std::chrono::duration<double>(Clock::now() - start).count();
                    n = due > static_cast<double>(at) ? static_cast<size_t>(due - static_cast<double>(at)) : 0;
                    n = std::min(n, buf.size());
                }
                for (size_t k = 0; k < n; ++k) buf[k] = Pattern(at + k);
                size_t off = 0;
                while (off < n) {
                    ssize_t r = ::write(master, buf.data() + off, n - off);
                    if (r > 0)
                        off += static_cast<size_t>(r);
                    else if (r < 0 && errno != EINTR && errno != EAGAIN)
                        break;
                }
                at += off;
                written.store(at, std::memory_order_release);
            }
            writerCpu = CpuSeconds(RUSAGE_THREAD) - cpu0;
            writerDone.store(true, std::memory_order_release);
        });

        // The acquisition cycle: drain every 150 ms and verify.
        uint64_t checked = 0, wrong = 0;
        std::vector<uint8_t> block(10000);
        auto drain = [&] {
            int n;
            do {
                n = port.ReadBytes(block.data(), 10000);
                for (int k = 0; k < n; ++k)
                    if (block[static_cast<size_t>(k)] != Pattern(checked + static_cast<uint64_t>(k))) ++wrong;
                checked += static_cast<uint64_t>(n);
            } while (n == 10000);
        };
        auto tick = start;
        while (!writerDone.load(std::memory_order_acquire) ||
               static_cast<uint64_t>(static_cast<uint32_t>(port.BytesReceived())) < (written.load() & 0xffffffffu)) {
            tick += std::chrono::milliseconds(150);
            while (Clock::now() < tick) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            drain();
            if (Clock::now() - start > std::chrono::seconds(60)) break;  // never hang
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        writer.join();
        drain();
        const double readerCpu = CpuSeconds(RUSAGE_THREAD) - readerCpuBefore;
        const double engineCpu = CpuSeconds(RUSAGE_SELF) - cpuBefore - writerCpu - readerCpu;
        port.ClosePort();

        const uint64_t total = written.load();
        const double mb = static_cast<double>(total) / 1e6;
        state.counters["MBps"] = mb / elapsed;
        state.counters["lost"] = static_cast<double>(total - std::min(total, checked) + wrong);
        state.counters["cpu_ms_MB"] = mb > 0 ? engineCpu * 1000.0 / mb : 0.0;
        state.counters["bytes"] = static_cast<double>(total);
        if (checked != total || wrong != 0) state.SkipWithError("bytes lost or corrupted");
    }
    klb::SetPortSettingsPath(std::string());
}

}  // namespace

BENCHMARK(BM_EngineReception)
    ->ArgName("rate")
    ->Arg(1400000)
    ->Arg(2800000)
    // Unpaced, the engine now outruns a 150 ms drain of the 2 MB ring, which
    // then drops by design; 8 MB/s (1.2 MB per drain) is well past any line
    // rate and still fits.
    ->Arg(8000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
