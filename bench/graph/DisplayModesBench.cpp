// Redraw of the vehicle and scan display modes: a 1500 x 350 vehicle-mode
// screen holding 1000000 records with 10000 events, and the polar view of a
// revolution of 5760 points on a 1600 x 1000 picture.

#include "graph/Lasergraph.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void BM_VehicleScreen(benchmark::State& state)
{
    constexpr int kRecords = 1000000, kEvents = 10000;
    static const int kCodes[] = {0xE0, 0xE1, 0xE2, 0xE3, 0xE7, 0xF0, 0xF1, 0xF2, 0xF3,
                                 0xF4, 0xF5, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE};
    std::vector<LaserNode> nodes(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        LaserNode& n = nodes[i];
        n.Aux = 7;
        n.Channel = static_cast<uint8_t>(i & 1);
        n.Distance = 700 - static_cast<int>(150 + 150 * std::sin(i * 0.0005));
        if (i % (kRecords / kEvents) == 50) {
            const int code = kCodes[(i / (kRecords / kEvents)) % std::size(kCodes)];
            n = LaserNode{};
            n.Aux = static_cast<int16_t>(code);
            n.Distance = i / 100;
            n.Stamp = 1714550400 + i / 3840;
            n.Size = (150 << 16) | 420;
            n.Extra = 0x500;
        }
    }
    const int mode = static_cast<int>(state.range(0));
    const int panels = static_cast<int>(state.range(1));
    TCanvas target(1550, 63 + 370 * panels, clBtnFace);
    TLaserGraph graph(&target, 2, mode);
    graph.SetLayout(mode, panels, 1550, 63 + 370 * panels);  // panels of 1500 x 350
    graph.SetTimeZoom(10);                                   // 1536000 records in view: all of them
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
    auto revolution = [](int number) {
        std::vector<LaserNode> v(1);
        LaserNode start{};
        start.Aux = 5768;
        start.Distance = number;
        v.push_back(start);
        for (int a = 0; a < 5760; ++a) {
            LaserNode p{};
            p.Aux = static_cast<int16_t>(a);
            p.Distance = 300 + static_cast<int>(120 * std::sin(a * 0.01));
            v.push_back(p);
        }
        start.Distance = number + 1;
        v.push_back(start);
        return v;
    };
    std::vector<LaserNode> revs[2] = {revolution(1), revolution(2)};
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

}  // namespace

BENCHMARK(BM_VehicleScreen)->Args({130, 1})->Args({130, 2})->Args({132, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolarRevolution)->Unit(benchmark::kMillisecond);
