// From the return of an unplugged device to the first byte recorded again,
// through the real main window (offscreen, AutoReconnect=1, boxes scripted,
// real timers): a pseudo-terminal behind a link stands for the adapter. The
// "sensor" writes a frame every millisecond; each iteration unplugs it
// (link removed, line hung up), waits until the window waits for it and a
// little more, plugs a new one in behind the same link and times until the
// recorder is handed a block again. The figure is the mean; min and max are counters.
#include "app/KLBDlg.h"
#include "platform/PortMap.h"
#include "platform/ScriptedServices.h"
#include "serial/SetPortDlg.h"
#include "tests/support/TestPty.h"
#include "tools/klbsim/FrameEncoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

class TimedKLB : public TfrmKLB {
public:
    using TfrmKLB::TfrmKLB;
    Clock::time_point lastRecorded{};
    bool recorded = false;

protected:
    void RecordBlock(const uint8_t* data, int count) override
    {
        if (!recorded) lastRecorded = Clock::now();
        recorded = true;
        TfrmKLB::RecordBlock(data, count);
    }
};

struct Fixture {
    QTemporaryDir dir;
    klb::ScriptedDialogs dialogs;
    std::unique_ptr<klb::ScopedServices> services;
    std::unique_ptr<TestPty> pty;
    std::string link;
    std::vector<uint8_t> frame = [] {
        auto f = klbsim::Encode3(0, 1234);
        return std::vector<uint8_t>(f.begin(), f.end());
    }();

    Fixture()
    {
        services = std::make_unique<klb::ScopedServices>(klb::ServiceSet{&dialogs, nullptr, nullptr, nullptr});
        const QString ini = dir.filePath(QStringLiteral("klbws.ini"));
        klb::SetPortSettingsPath(ini.toStdString());
        link = dir.filePath(QStringLiteral("ttyKLB0")).toStdString();
        QFile f(ini);
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray("[Main]\r\nAutoReconnect=1\r\n[Ports]\r\nCOM7=") + QByteArray::fromStdString(link) +
                    "\r\n");
        dialogs.onModal = [](QDialog* d) {
            auto* dlg = qobject_cast<TSetPortForm*>(d);
            if (!dlg) return 2;
            dlg->PortNumber = 7;
            dlg->BaudRate = 921600;
            return 1;
        };
        dialogs.savePaths.push_back(dir.filePath(QStringLiteral("run.Zip")));
    }
    bool Plug()
    {
        // The sensor never waits: bytes the line cannot take are dropped.
        pty = std::make_unique<TestPty>(TestPty::Options{.nonBlocking = true});
        if (pty->Master() < 0) return false;
        return ::symlink(pty->SlavePath().c_str(), link.c_str()) == 0;
    }
    void Unplug()
    {
        ::unlink(link.c_str());
        pty.reset();
    }
    void Sense()
    {
        if (pty && pty->Master() >= 0) (void)!::write(pty->Master(), frame.data(), frame.size());
    }
    // Serves the window and the sensor for up to ten seconds until done().
    template <class F>
    bool RunUntil(F done)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (Clock::now() > deadline) return false;
            QCoreApplication::processEvents();
            Sense();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

void BM_ReturnToFirstRecordedByte(benchmark::State& state)
{
    Fixture fx;
    if (!fx.Plug()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    TimedKLB w(fx.dir.filePath(QStringLiteral("klbws.ini")));
    w.FormCreate();
    w.show();
    w.btnOpenSaveLogFileClick();  // a recording runs throughout
    if (!w.Port || !w.AutoReconnect || !w.History.Recorder) {
        state.SkipWithError("the window did not connect and record");
        return;
    }
    double minMs = 1e9, maxMs = 0;
    int iteration = 0;
    for (auto _ : state) {
        if (!fx.RunUntil([&] { return w.recorded; })) {
            state.SkipWithError("no data before the unplug");
            return;
        }
        fx.Unplug();
        if (!fx.RunUntil([&] { return w.ReconnectWaiting; })) {
            state.SkipWithError("the loss was not noticed");
            return;
        }
        // The device comes back at a different point of the window's poll
        // and cycle timers each time (0 to 390 ms after the wait began).
        const auto away = Clock::now() + std::chrono::milliseconds((iteration++ * 130) % 400);
        fx.RunUntil([&] { return Clock::now() >= away; });
        w.recorded = false;
        fx.Plug();
        const auto back = Clock::now();
        if (!fx.RunUntil([&] { return w.recorded; })) {
            state.SkipWithError("nothing recorded after the return");
            return;
        }
        const double seconds = std::chrono::duration<double>(w.lastRecorded - back).count();
        state.SetIterationTime(seconds);
        minMs = std::min(minMs, seconds * 1000);
        maxMs = std::max(maxMs, seconds * 1000);
    }
    state.counters["min_ms"] = minMs;
    state.counters["max_ms"] = maxMs;
    state.counters["boxes"] = fx.dialogs.messages.size();  // one loss report per unplug
    w.btnOpenSaveLogFileClick();
    w.FormDestroy();
}
BENCHMARK(BM_ReturnToFirstRecordedByte)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
