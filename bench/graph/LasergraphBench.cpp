// Redraw of the main window's graph: one 1500 x 350 panel, 1000000 records
// held, the visible count clipped to what is held.

#include "BenchRecords.h"
#include "graph/Lasergraph.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kHeld = 1000000;

std::vector<LaserNode>& Held()
{
    static std::vector<LaserNode> nodes = WaveRecords(kHeld, true);  // a scan marker now and then
    return nodes;
}

void RedrawPanel(benchmark::State& state, int mode)
{
    const int zoom = static_cast<int>(state.range(0));
    std::vector<LaserNode>& nodes = Held();
    TCanvas target(1550, 433, clBtnFace);
    TLaserGraph graph(&target, 2, 160);
    graph.SetLayout(mode, 1, 1550, 433);  // panel 1500 x 350
    const int n = std::min(graph.SetTimeZoom(zoom), kHeld);
    const int first = kHeld - n;  // the newest records, as the live display shows them
    for (auto _ : state) {
        graph.Redraw(nodes.data() + first, first, n);
        benchmark::DoNotOptimize(target.Image().constBits());
    }
    state.counters["records"] = n;
    state.counters["panel"] = graph.Width * 1000 + graph.Height;
}

void BM_Redraw(benchmark::State& state) { RedrawPanel(state, 160); }
// Mode 162 walks every record (its markers will be drawn); the picture is
// the same as 160 for now, so this shows what the column skip saves.
void BM_RedrawRecordByRecord(benchmark::State& state) { RedrawPanel(state, 162); }

}  // namespace

BENCHMARK(BM_Redraw)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawRecordByRecord)->Arg(10)->Unit(benchmark::kMillisecond);
