// One tick of the live display as the main window runs it at 921600 baud
// (30700 records/s, a tick every 150 ms): 4600 new records, the newest
// screenful redrawn into the picture of the graph image, and Qt painting the
// widget. The widget is as large as the graph of a maximised window on a
// 1920 x 1080 screen. LiveTick is kept out of line so that
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*::LiveTick(*'
// counts the instructions of the ticks alone.

#include "BenchRecords.h"
#include "graph/GraphImage.h"
#include "graph/Lasergraph.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kHeld = 2000000;
constexpr int kPerTick = 4600;

// Records: 0 a slow wave with a sawtooth of noise (every column changes a
// lot from tick to tick), 1 a road as the sensor sees it.
std::vector<LaserNode>& Stream(int kind)
{
    static std::vector<LaserNode> wave = WaveRecords(kHeld, false);
    static std::vector<LaserNode> road = RoadRecords(kHeld);
    return kind == 0 ? wave : road;
}

struct LiveWindow {
    TGraphImage image;
    TLaserGraph graph{image.Canvas(), 2, 160};
    std::vector<LaserNode>& nodes;
    int newest = 0;

    LiveWindow(int zoom, int kind) : nodes(Stream(kind))
    {
        image.resize(1890, 800);
        image.show();
        QApplication::processEvents();
        graph.SetLayout(160, 1, image.width(), image.height());
        graph.SetTimeZoom(zoom);
        newest = graph.GetVisibleCount();
        // A first drawing loads the fonts, which a running window has done long before.
        graph.Redraw(nodes.data(), 0, newest);
        image.update();
        QApplication::processEvents();
    }
};

__attribute__((noinline)) void LiveTick(LiveWindow& w)
{
    std::vector<LaserNode>& nodes = w.nodes;
    w.newest += kPerTick;
    if (w.newest > kHeld) w.newest = w.graph.GetVisibleCount() + kPerTick;
    const int n = w.graph.GetVisibleCount();
    const int first = w.newest - n;
    w.graph.Redraw(nodes.data() + first, first, n);
    w.image.ShowChanges();
    QApplication::processEvents();  // the paint
}

void BM_LiveTick(benchmark::State& state)
{
    LiveWindow w(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) LiveTick(w);
}

}  // namespace

// Time zoom 0 (one record a column) and 7 (128 records a column), records of
// either kind.
BENCHMARK(BM_LiveTick)->ArgNames({"zoom", "road"})->ArgsProduct({{0, 7}, {0, 1}})->Unit(benchmark::kMillisecond);
// Thirty ticks exactly, for instruction counts under callgrind.
BENCHMARK(BM_LiveTick)
    ->Name("BM_LiveTick30")
    ->ArgNames({"zoom", "road"})
    ->ArgsProduct({{0, 7}, {0, 1}})
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);
