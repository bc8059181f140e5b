// From the click on "open history file" to the first drawing of a 32 MiB
// segment of 3-byte frames, through the real main window (offscreen, the
// file dialog scripted): once with the record array still at its start
// size (the load grows it) and once with it already grown.
#include "app/KLBDlg.h"
#include "platform/PortMap.h"
#include "platform/ScriptedServices.h"
#include "tools/klbsim/FrameEncoder.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>

namespace {

struct Fixture {
    QTemporaryDir dir;
    klb::ScriptedDialogs dialogs;
    klb::FakeClock clock;
    std::unique_ptr<klb::ScopedServices> services;
    QString segment;

    Fixture()
    {
        services = std::make_unique<klb::ScopedServices>(klb::ServiceSet{&dialogs, nullptr, nullptr, nullptr});
        klb::SetPortSettingsPath(dir.filePath(QStringLiteral("klbws.ini")).toStdString());
        segment = dir.filePath(QStringLiteral("run.000"));
        std::ofstream out(segment.toStdString(), std::ios::binary);
        const int frames = 33554432 / 3;
        for (int i = 0; i < frames; ++i) {
            auto f = klbsim::Encode3(0, 500 + i % 300);
            out.write(reinterpret_cast<const char*>(f.data()), 3);
        }
        out.write("\x80\x80", 2);
    }

    std::unique_ptr<TfrmKLB> Window()
    {
        auto w = std::make_unique<TfrmKLB>(dir.filePath(QStringLiteral("klbws.ini")));
        w->resize(1600, 900);
        w->FormCreate();  // the port dialog is cancelled
        w->CreateProgressWindow();
        w->show();
        QCoreApplication::processEvents();
        return w;
    }

    double TimedLoad(TfrmKLB& w)
    {
        dialogs.openPaths.push_back(segment);
        const auto t0 = std::chrono::steady_clock::now();
        w.btnOpenFileClick();  // reads, decodes and draws the first screen
        const auto t1 = std::chrono::steady_clock::now();
        if (w.Records.NodeCount != 33554432 / 3) return -1;
        return std::chrono::duration<double>(t1 - t0).count();
    }
};

Fixture& Shared()
{
    static Fixture f;
    return f;
}

void BM_OpenSegmentFirstLoad(benchmark::State& state)
{
    for (auto _ : state) {
        auto w = Shared().Window();
        const double s = Shared().TimedLoad(*w);
        if (s < 0) state.SkipWithError("load failed");
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_OpenSegmentFirstLoad)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_OpenSegmentArrayGrown(benchmark::State& state)
{
    auto w = Shared().Window();
    Shared().TimedLoad(*w);  // grows the array
    for (auto _ : state) {
        const double s = Shared().TimedLoad(*w);
        if (s < 0) state.SkipWithError("load failed");
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_OpenSegmentArrayGrown)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
