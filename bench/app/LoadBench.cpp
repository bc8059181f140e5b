// From the click on "open history file" to the first drawing of a 32 MiB
// segment of 3-byte frames, through the real main window (offscreen, the
// file dialog scripted): once with the record array still at its start
// size (the load grows it) and once with it already grown; and the same
// with the segment's time index beside it (a block of 1728 bytes every
// 150 ms, 115200 baud: 19,419 rows), whose records are decoded between
// block starts to give each its time.
#include "app/KLBDlg.h"
#include "platform/PortMap.h"
#include "platform/ScriptedServices.h"
#include "record/TimeIndex.h"
#include "tools/klbsim/FrameEncoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <vector>

namespace {

struct Fixture {
    QTemporaryDir dir;
    klb::ScriptedDialogs dialogs;
    klb::FakeClock clock;
    std::unique_ptr<klb::ScopedServices> services;
    QString segment;
    QString indexed;  // the same bytes, with a time index beside them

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
        out.close();
        QDir(dir.path()).mkdir(QStringLiteral("timed"));
        indexed = dir.filePath(QStringLiteral("timed/run.000"));
        QFile::copy(segment, indexed);
        const uint64_t bytes = uint64_t(frames) * 3 + 2;
        std::vector<klb::TimeRow> rows;
        for (uint64_t at = 0, k = 0; at < bytes; at += 1728, ++k)
            rows.push_back({uint32_t(at), 1718000000000 + 150 * int64_t(k)});
        std::ofstream(indexed.toStdString() + ".tix", std::ios::binary) << klb::TimeIndexText(rows, bytes);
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

    double TimedLoad(TfrmKLB& w, bool withIndex = false)
    {
        dialogs.openPaths.push_back(withIndex ? indexed : segment);
        const auto t0 = std::chrono::steady_clock::now();
        w.btnOpenFileClick();  // reads, decodes and draws the first screen
        const auto t1 = std::chrono::steady_clock::now();
        if (w.Records.NodeCount != 33554432 / 3) return -1;
        if ((w.RecordTime(0) != klb::kNoTime) != withIndex) return -1;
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

void BM_OpenIndexedSegmentFirstLoad(benchmark::State& state)
{
    for (auto _ : state) {
        auto w = Shared().Window();
        const double s = Shared().TimedLoad(*w, true);
        if (s < 0) state.SkipWithError("load failed");
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_OpenIndexedSegmentFirstLoad)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_OpenIndexedSegmentArrayGrown(benchmark::State& state)
{
    auto w = Shared().Window();
    Shared().TimedLoad(*w, true);  // grows the array
    for (auto _ : state) {
        const double s = Shared().TimedLoad(*w, true);
        if (s < 0) state.SkipWithError("load failed");
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_OpenIndexedSegmentArrayGrown)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
