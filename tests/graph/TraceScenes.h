#pragma once
// A fixed set of scenes for the renderer: every display mode, time zooms
// from -3 to 10, one and two panels, large and small targets (a target too
// small for its panels included), distance zooms, and record sets with zero
// distances, out-of-range distances, scan markers, vehicle events and whole
// scanner revolutions. Each scene is drawn twice on one graph (a second,
// later screenful over the first) so that state kept between redraws shows.

#include "graph/Lasergraph.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace graphtest {

struct TraceScene {
    QString name;
    int mode = 160;
    int panels = 1;
    int targetW = 1000, targetH = 500;  // size of the target picture
    int layoutW = 1000, layoutH = 500;  // size given to SetLayout
    int zoom = 0;
    int distanceSteps = 0;  // > 0 zoom in, < 0 zoom out, on every panel
    std::vector<LaserNode> records;
    int first = 0;  // index of records[0] in the whole array
};

// Distances along a slow wave with noise, zeros, far values and now and then
// a negative or a scan marker; channels alternate in runs.
inline std::vector<LaserNode> WaveRecords(int count, uint32_t seed, bool markers)
{
    std::mt19937 rng(seed);
    std::vector<LaserNode> v(count);
    for (int i = 0; i < count; ++i) {
        LaserNode& n = v[i];
        n.Aux = 7;
        n.Channel = static_cast<uint8_t>((i / 50) % 2);
        const double wave = 180.0 + 150.0 * ((i / 300) % 2 ? 1.0 : -0.4) + (rng() % 40);
        n.Distance = static_cast<int32_t>(wave);
        const uint32_t pick = rng() % 1000;
        if (pick < 15) n.Distance = 0;
        else if (pick < 20) n.Distance = 100000;
        else if (pick < 22) n.Distance = -50;
        else if (markers && pick < 30) n.Aux = static_cast<int16_t>(5760 + rng() % 30);
    }
    return v;
}

// Wave records with vehicle events of every code the modes know (and a few
// they do not) spread through them.
inline std::vector<LaserNode> VehicleRecords(int count, uint32_t seed)
{
    static const int kCodes[] = {0xFE, 0xFF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8,
                                 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xE0, 0xE1, 0xE2, 0xE3, 0xE7, 0x90};
    std::vector<LaserNode> v = WaveRecords(count, seed, false);
    std::mt19937 rng(seed + 1);
    for (int i = 17; i < count; i += 40 + static_cast<int>(rng() % 120)) {
        LaserNode& n = v[i];
        n.Aux = static_cast<int16_t>(kCodes[rng() % (sizeof kCodes / sizeof kCodes[0])]);
        n.Channel = static_cast<uint8_t>(rng() % 2);
        n.Distance = static_cast<int32_t>(rng() % 900);
        n.Stamp = static_cast<int32_t>(rng() % 200000);
        n.Size = static_cast<int32_t>(rng() % 3000);
        n.Extra = static_cast<int32_t>(rng() % 40);
    }
    return v;
}

// Scanner revolutions of `points` points each, with revolution-start,
// period, seconds and IO markers between them.
inline std::vector<LaserNode> ScanRecords(int revolutions, int points, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<LaserNode> v;
    for (int r = 0; r < revolutions; ++r) {
        LaserNode m{};
        m.Aux = 5768;
        m.Distance = r + 1;
        v.push_back(m);
        for (int k = 0; k < points; ++k) {
            LaserNode n{};
            n.Aux = static_cast<int16_t>(k * 5760 / points);
            n.Distance = (rng() % 50 == 0) ? 0 : 200 + static_cast<int32_t>(rng() % 600);
            v.push_back(n);
        }
        LaserNode period{};
        period.Aux = 5760;
        period.Distance = 100;
        v.push_back(period);
        LaserNode secs{};
        secs.Aux = 5769;
        secs.Distance = r / 10;
        v.push_back(secs);
        LaserNode io{};
        io.Aux = 5770;
        io.Distance = static_cast<int32_t>(rng() % 16);
        v.push_back(io);
    }
    return v;
}

inline std::vector<TraceScene> TraceScenes()
{
    std::vector<TraceScene> s;
    auto add = [&](QString name, int mode, int panels, int tw, int th, int lw, int lh, int zoom,
                   int steps, std::vector<LaserNode> records, int first) {
        TraceScene t;
        t.name = name;
        t.mode = mode;
        t.panels = panels;
        t.targetW = tw;
        t.targetH = th;
        t.layoutW = lw;
        t.layoutH = lh;
        t.zoom = zoom;
        t.distanceSteps = steps;
        t.records = std::move(records);
        t.first = first;
        s.push_back(std::move(t));
    };
    // The live window and its zooms.
    for (int zoom : {-3, 0, 3, 7, 10})
        add(QStringLiteral("live 160 zoom %1").arg(zoom), 160, 1, 1890, 800, 1890, 800, zoom, 0,
            WaveRecords(300000, 1 + zoom + 3, false), 123456);
    add("160 distance zoomed in", 160, 1, 1200, 600, 1200, 600, 1, 12, WaveRecords(5000, 9, false), 0);
    add("160 distance zoomed out", 160, 1, 1200, 600, 1200, 600, 2, -30, WaveRecords(9000, 10, false), 0);
    add("160 two panels", 160, 2, 1000, 900, 1000, 900, 0, 3, WaveRecords(4000, 11, true), 70);
    add("160 tiny target", 160, 1, 150, 80, 150, 80, 0, 0, WaveRecords(500, 12, false), 0);
    add("160 target smaller than its layout", 160, 2, 700, 500, 900, 700, 0, 0,
        WaveRecords(3000, 13, false), 0);
    add("160 before any layout size", 160, 2, 1000, 1000, 0, 0, 0, 0, WaveRecords(3000, 14, false), 0);
    add("162 markers", 162, 1, 1300, 500, 1300, 500, 2, 0, WaveRecords(20000, 15, true), 5);
    add("162 scan stream", 162, 1, 1300, 500, 1300, 500, 0, 0, ScanRecords(3, 400, 16), 0);
    add("163 keeps the layout", 163, 1, 1000, 1000, 1000, 600, 0, 0, WaveRecords(2000, 17, false), 0);
    for (int mode = 128; mode <= 132; ++mode) {
        add(QStringLiteral("vehicle %1 one panel").arg(mode), mode, 1, 1400, 600, 1400, 600, 1, 0,
            VehicleRecords(12000, 20 + mode), 0);
        add(QStringLiteral("vehicle %1 two panels").arg(mode), mode, 2, 1400, 900, 1400, 900, 3, -4,
            VehicleRecords(60000, 40 + mode), 900);
    }
    add("vehicle 150", 150, 1, 900, 500, 900, 500, 0, 0, VehicleRecords(3000, 61), 0);
    add("polar 161", 161, 1, 900, 700, 900, 700, 0, 0, ScanRecords(4, 720, 62), 0);
    add("sector 164", 164, 1, 1000, 700, 1000, 700, 0, 0, ScanRecords(4, 720, 63), 0);
    return s;
}

// Draws the scene on a fresh target and graph and returns the target's
// picture. `prepare` runs after the layout (to switch paths for a
// comparison).
inline QImage RenderScene(const TraceScene& t,
                          const std::function<void(TCanvas&, TLaserGraph&)>& prepare = {})
{
    TCanvas target(t.targetW, t.targetH, clWhite);
    TLaserGraph graph(&target, 2, t.mode);
    if (t.layoutW > 0) graph.SetLayout(t.mode, t.panels, t.layoutW, t.layoutH);
    if (prepare) prepare(target, graph);
    graph.SetTimeZoom(t.zoom);
    for (int p = 0; p < TLaserGraph::kPanelSlots; ++p)
        for (int k = 0; k < (t.distanceSteps < 0 ? -t.distanceSteps : t.distanceSteps); ++k) {
            if (t.distanceSteps > 0) graph.ZoomInDistance(p);
            else graph.ZoomOutDistance(p);
        }
    std::vector<LaserNode> records = t.records;
    const int n = static_cast<int>(records.size());
    const int visible = graph.GetVisibleCount();
    // An earlier screenful, then the newest, as the live display moves on.
    const int early = std::min(n, visible);
    graph.Redraw(records.data(), t.first, early);
    const int start = std::max(0, n - visible);
    graph.Redraw(records.data() + start, t.first + start, n - start);
    return target.Image().copy();
}

}  // namespace graphtest
