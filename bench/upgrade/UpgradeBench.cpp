// Firmware upgrade figures: a whole 64 KiB upgrade against the simulated
// boot loader (next to the line-rate limit and the default pace), over its
// pseudo-terminal (/0) and through a ser2net RFC 2217 port (/1), and the
// CPU the package-mode component and the upgrade window take while idle
// with the port open.

#include "upgrade/IAPDlg.h"

#include "platform/IniFile.h"
#include "platform/PortMap.h"
#include "platform/ScriptedServices.h"
#include "tests/support/Ser2net.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestPty.h"
#include "tests/upgrade/ServeUntil.h"
#include "tests/upgrade/UpgradeTestSupport.h"

#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

using namespace upgradetest;

// The process clock adds up the time of all threads, so work done on receive and writer threads
// counts even while the calling thread sleeps.
double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The monotonic clock does not jump when the system time is set. Only the difference between two
// readings means anything.
double WallSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Only the stretch from the first sign of sending to the line that reports the transfer finished
// is timed. Starting the simulator, opening the port and waiting for the final verdict stay
// outside it.
void BM_Upgrade64KiB(benchmark::State& state)
{
    const bool viaSer2net = state.range(0) == 1;
    if (viaSer2net && klbtest::Ser2netProgram().empty()) {
        state.SkipWithError("ser2net is not installed");
        return;
    }
    constexpr int kCom = 44;
    constexpr std::size_t kSize = 65536;
    for (auto _ : state) {
        // Locals are destroyed in reverse order: first the window, then the services it runs with,
        // the ser2net server, the simulator and last the directory. Keep the declarations in this
        // order.
        TempDir dir;
        const std::string ini = dir.File("klbws.ini");
        klb::IniFile(ini).WriteInteger("IAP", "COM", kCom);
        klb::IniFile(ini).WriteString("IAP", "filename", dir.Write("fw.bin", RandomBytes(kSize, 1)));
        klb::SetPortSettingsPath(ini);
        klbtest::SimProcess sim(
            {"--bootloader", "--ini", ini, "--com", std::to_string(kCom), "--repeat-ms", "200", "--flash-ms", "100"},
            dir.File("sim.out"));
        // A first complete output line is the sign that the simulator is up. The port entry read
        // from the ini below is not written here, so it must not be read earlier.
        if (!ServeUntil([&] { return sim.Output().find('\n') != std::string::npos; }, 30)) {
            state.SkipWithError("no simulator");
            return;
        }
        std::unique_ptr<klbtest::Ser2net> server;
        if (viaSer2net) {
            const std::string device = klb::IniFile(ini).ReadString("Ports", "COM" + std::to_string(kCom), "");
            server = std::make_unique<klbtest::Ser2net>(device, dir.File("."));
            // From here the COM number leads to the ser2net address instead of the device. This
            // has to happen before the window opens the port.
            klb::IniFile(ini).WriteString("Ports", "COM" + std::to_string(kCom), server->TelnetAddress());
        }
        klb::ScriptedDialogs dialogs;
        klb::ScopedServices scoped(klb::ServiceSet{&dialogs, nullptr, nullptr, nullptr});
        TfrmIAP w(nullptr, QString::fromStdString(ini));
        w.btnComport->click();
        double started = 0, done = 0;
        ServeUntil(
            [&] {
                // Sending is sampled whenever the predicate runs, and only the first sighting is
                // kept.
                if (started == 0 && w.Engine.Sending) started = WallSeconds();
                return w.ListLines().contains(QStringLiteral("传输文件完成"));
            },
            120);
        done = WallSeconds();
        const bool ok = ServeUntil([&] { return w.ListLines().contains(QStringLiteral("升级完成!")); }, 30);
        state.SetIterationTime(done - started);
        state.counters["transfer_s"] = done - started;
        // Ten bits on the line per byte (start, eight data, stop): 65536 * 10 / 115200 is about
        // 5.69 s, without any protocol overhead.
        state.counters["line_limit_s"] = static_cast<double>(kSize) * 10.0 / 115200.0;
        // 50 bytes every 10 ms: 65536 / 50 * 0.010 is about 13.1 s.
        state.counters["default_pace_s"] = static_cast<double>(kSize) / 50.0 * 0.010;
        // filter() counts lines that contain the text anywhere, whereas the contains() calls above
        // need a whole line to match.
        state.counters["refused_blocks"] =
            static_cast<double>(w.ListLines().filter(QStringLiteral("发送队列已满")).size());
        state.counters["verdict_ok"] = ok ? 1 : 0;
        klb::SetPortSettingsPath(std::string());
    }
}
BENCHMARK(BM_Upgrade64KiB)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// CPU per wall second while nothing arrives: the receive thread sleeps in
// poll() and the writer on its condition; the window adds its 2 ms timer.
void IdleCpu(benchmark::State& state, bool withWindow)
{
    constexpr int kCom = 45;
    TempDir dir;
    TestPty pty;
    const std::string ini = dir.File("klbws.ini");
    klb::IniFile(ini).WriteString("Ports", "COM" + std::to_string(kCom), pty.SlavePath());
    klb::IniFile(ini).WriteInteger("IAP", "COM", kCom);
    klb::SetPortSettingsPath(ini);
    std::unique_ptr<TfrmIAP> w;
    // Constructed in both modes, but only configured and activated when there is no window.
    klb::TYbCommDevice dev;
    if (withWindow) {
        w = std::make_unique<TfrmIAP>(nullptr, QString::fromStdString(ini));
        w->btnComport->click();
    } else {
        dev.SetPortNo(kCom);
        dev.SetPackageInterval(2);
        dev.SetActive(true);
    }
    for (auto _ : state) {
        const double cpu0 = CpuSeconds(), wall0 = WallSeconds();
        if (withWindow) {
            // The window's timer fires only while an event loop runs, so a plain sleep here would
            // measure a frozen window.
            QEventLoop loop;  // sleeps between events, unlike a polling wait
            QTimer::singleShot(2000, &loop, &QEventLoop::quit);
            loop.exec();
        } else
            std::this_thread::sleep_for(std::chrono::seconds(2));
        // Divides by the measured time, since the wait may overrun 2 s: 5 ms of CPU over 2.5 s
        // gives 2.
        const double wall = WallSeconds() - wall0;
        state.counters["cpu_ms_per_s"] = (CpuSeconds() - cpu0) * 1000.0 / wall;
    }
    // Destroys the window while the port settings path is still set.
    w.reset();
    klb::SetPortSettingsPath(std::string());
}
void BM_ComponentIdle(benchmark::State& state) { IdleCpu(state, false); }
void BM_WindowIdle(benchmark::State& state) { IdleCpu(state, true); }
// The reported time is just the fixed wait of about 2 s; the result is the cpu_ms_per_s counter.
BENCHMARK(BM_ComponentIdle)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
