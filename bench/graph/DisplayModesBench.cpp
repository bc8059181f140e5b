// Redraw of the vehicle and scan display modes: a 1500 x 350 vehicle-mode
// screen holding 1000000 records with 10000 events, the polar view of a
// revolution of 5760 points on a 1600 x 1000 picture, and every display mode
// on a 1600 x 1000 target holding what a live view of it holds.

#include "BenchRecords.h"
#include "graph/Lasergraph.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

void BM_VehicleScreen(benchmark::State& state)
{
    constexpr int kRecords = 1000000, kEvents = 10000;
    static const int kCodes[] = {0xE0, 0xE1, 0xE2, 0xE3, 0xE7, 0xF0, 0xF1, 0xF2, 0xF3,
                                 0xF4, 0xF5, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE};
    std::vector<LaserNode> nodes = VehicleRecords(kRecords, kRecords / kEvents, kCodes);
    const int mode = static_cast<int>(state.range(0));
    const int panels = static_cast<int>(state.range(1));
    TCanvas target(1550, 63 + 370 * panels, clBtnFace);
    TLaserGraph graph(&target, 2, mode);
    graph.SetLayout(mode, panels, 1550, 63 + 370 * panels);  // panels of 1500 x 350
    graph.SetTimeZoom(10);  // 1536000 records in view: all of them
    for (auto _ : state) {
        graph.Redraw(nodes.data(), 0, kRecords);
        benchmark::DoNotOptimize(target.Image().constBits());
    }
    state.counters["panel"] = graph.Width * 1000 + graph.Height;
}

void BM_PolarRevolution(benchmark::State& state)
{
    // Two revolutions with different numbers, drawn in turn, so every redraw
    // draws (the same revolution twice would only be copied again).
    std::vector<LaserNode> revs[2] = {ScanRecords(1, 1, false), ScanRecords(2, 1, false)};
    TCanvas target(1600, 1020, clBlack);
    TLaserGraph graph(&target, 2, 161);
    graph.SetLayout(161, 1, 1600, 1020);  // a 1600 x 1000 picture
    int k = 0;
    for (auto _ : state) {
        std::vector<LaserNode>& v = revs[k ^= 1];
        graph.Redraw(v.data(), 0, static_cast<int>(v.size()));
        benchmark::DoNotOptimize(target.Image().constBits());
    }
}

// One redraw of a display mode on a 1600 x 1000 target holding what a live
// view of it holds. The records alternate between two screens, as they
// change between the redraws of a live view: a redraw of the same records
// would find nothing to change in mode 160 and nothing new to draw in 161
// and 164.
//   128..132: two panels of 1550 x 448, one a laser, at time zoom 0
//     (1550 records a screen), a vehicle every 300 records or so bringing
//     the events its mode draws; the screens lie a live tick (4600 records
//     at 921600 baud) apart.
//   160: one panel, a road under the sensor, screens a live tick apart.
//   162: one panel, a scanner's stream with its markers, each screen
//     holding the start of a revolution (500 records before its marker).
//   161, 164: a revolution of 5760 points with the record before its start
//     marker (5763 records), the two screens revolutions with different
//     numbers.
void BM_ModeRedraw(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const bool vehicle = klb::IsVehicleMode(mode);
    const int panels = vehicle ? 2 : 1;
    TCanvas target(1600, 1000, clBtnFace);
    TLaserGraph graph(&target, 4, mode);
    graph.SetLayout(mode, panels, 1600, 1000);
    graph.SetTimeZoom(0);
    const int visible = graph.GetVisibleCount();
    constexpr int kTick = 4600;

    std::vector<LaserNode> nodes;
    int from[2] = {0, kTick};
    int n = visible;
    std::string what;
    // Start markers of a scanner's revolutions in `nodes`.
    auto starts = [&] {
        std::vector<int> at;
        for (int i = 0; i < static_cast<int>(nodes.size()); ++i)
            if (nodes[i].Aux == 5768) at.push_back(i);
        return at;
    };
    if (vehicle) {
        // A vehicle's events in each mode, in the order they come.
        static const std::vector<int> kEvents128 = {0xF0, 0xFF, 0xFE};
        static const std::vector<int> kEvents129 = {0xF2, 0xF0, 0xF3, 0xF4, 0xF5, 0xFE};
        static const std::vector<int> kEventsLane = {0xF2, 0xE0, 0xF0, 0xE2, 0xF3, 0xE1,
                                                     0xE3, 0xE7, 0xF4, 0xF5, 0xF8, 0xFE};
        static const std::vector<int> kEvents132 = {0xF2, 0xF0, 0xF6, 0xF7, 0xF3, 0xF4, 0xFE};
        const std::vector<int>& codes = mode == klb::kModeVehicle128   ? kEvents128
                                        : mode == klb::kModeVehicle129 ? kEvents129
                                        : mode == klb::kModeVehicle132 ? kEvents132
                                                                       : kEventsLane;
        const int every = 300 / static_cast<int>(codes.size());
        nodes = VehicleRecords(visible + kTick, every, codes);
        int events = 0;
        for (int i = 0; i < n; ++i) events += nodes[i].Aux >= 128;
        what = std::to_string(panels) + " panels, " + std::to_string(n) + " records, " + std::to_string(events) +
               " events (a vehicle every " + std::to_string(every * static_cast<int>(codes.size())) + " records)";
    } else if (mode == klb::kModeTrace) {
        nodes = RoadRecords(visible + kTick);
        what = "road trace, " + std::to_string(n) + " records";
    } else if (mode == klb::kModeTraceMarks) {
        nodes = ScanRecords(1, 4, true);
        const std::vector<int> at = starts();
        from[0] = at[1] - 500;
        from[1] = at[2] - 500;
        int marks = 0;
        for (int i = from[0]; i < from[0] + n; ++i) marks += nodes[i].Aux >= 5760;
        what = "scanner trace, " + std::to_string(n) + " records, " + std::to_string(marks) + " markers";
    } else {
        nodes = ScanRecords(1, 2, false);
        const std::vector<int> at = starts();
        from[0] = 0;
        from[1] = at[1] - 1;
        n = at[1] + 1;
        what = std::string(mode == klb::kModePolar ? "polar" : "sector") + ", 5760 points, " + std::to_string(n) +
               " records";
    }

    // The first drawing loads the fonts, which a running view has done long before.
    graph.Redraw(nodes.data() + from[1], from[1], n);
    // The revolution a scan view drew last: each redraw must draw a new one.
    const int* drawn = mode == klb::kModePolar ? &graph.PolarRevolution : &graph.SectorRevolution;
    int last = *drawn;
    int64_t fresh = 0;
    int k = 1;
    for (auto _ : state) {
        k ^= 1;
        graph.Redraw(nodes.data() + from[k], from[k], n);
        benchmark::DoNotOptimize(target.Image().constBits());
        fresh += *drawn != last;
        last = *drawn;
    }
    if (klb::IsScanView(mode) && fresh != static_cast<int64_t>(state.iterations()))
        state.SkipWithError("a scan view redraw drew no new revolution");
    state.SetLabel(std::to_string(mode) + ": " + what);
}

}  // namespace

BENCHMARK(BM_VehicleScreen)->Args({130, 1})->Args({130, 2})->Args({132, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolarRevolution)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModeRedraw)
    ->ArgName("mode")
    ->Arg(128)
    ->Arg(129)
    ->Arg(130)
    ->Arg(131)
    ->Arg(132)
    ->Arg(160)
    ->Arg(161)
    ->Arg(162)
    ->Arg(164)
    ->Unit(benchmark::kMicrosecond);
