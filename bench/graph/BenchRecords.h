#pragma once
// Records for the graph benchmarks: a slow wave of distances, a road under
// the sensor, the trace and events of the vehicle modes, and a scanner's
// revolutions.

#include "decode/Lasernode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

// A slow wave of distances with noise and a zero now and then, optionally
// with a scan marker every 500 records.
inline std::vector<LaserNode> WaveRecords(int count, bool markers)
{
    std::vector<LaserNode> v(count);
    for (int i = 0; i < count; ++i) {
        LaserNode& n = v[i];
        n.Aux = 7;
        n.Distance = 150 + static_cast<int>(120.0 * std::sin(i * 0.001)) + (i % 37);
        if (i % 997 == 0) n.Distance = 0;
        if (markers && i % 500 == 1) n.Aux = 5768;
    }
    return v;
}

// What a sensor above a road sends: the road 700 cm away with a centimetre or
// two of noise, a missing echo (distance 0) now and then in runs of up to
// five, and a vehicle (1 to 3 m high, with a ramp at each end) passing for
// 30000 records every 300000.
inline std::vector<LaserNode> RoadRecords(int count)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 1.2);
    std::vector<LaserNode> v(count);
    int noEcho = 0;
    for (int i = 0; i < count; ++i) {
        LaserNode& n = v[i];
        n.Aux = 7;
        const int inCar = i % 300000 - 100000;
        double height = 0;
        if (inCar >= 0 && inCar < 30000) {
            const double edge = std::min(inCar, 30000 - inCar) / 1500.0;
            height = std::min(1.0, edge) * (100.0 + 200.0 * ((i / 300000) % 2));
        }
        if (noEcho > 0) {
            --noEcho;
            n.Distance = 0;
        } else if (rng() % 600 == 0) {
            noEcho = static_cast<int>(rng() % 5);
            n.Distance = 0;
        } else {
            n.Distance = static_cast<int32_t>(std::lround(700.0 - height + noise(rng)));
        }
    }
    return v;
}

// The height trace of the vehicle modes, two lasers in turn (channel 0, 1,
// 0, ...), with a "#CART" event record every `every` records from record
// every / 2 on. The events take the codes of `codes` in turn and the fields
// of a vehicle: its number, a time stamp, height 150 and length 420, type 5.
inline std::vector<LaserNode> VehicleRecords(int count, int every, std::span<const int> codes)
{
    std::vector<LaserNode> v(count);
    for (int i = 0; i < count; ++i) {
        LaserNode& n = v[i];
        n.Aux = 7;
        n.Channel = static_cast<uint8_t>(i & 1);
        n.Distance = 700 - static_cast<int>(150 + 150 * std::sin(i * 0.0005));
        if (i % every == every / 2) {
            const int code = codes[(i / every) % codes.size()];
            n = LaserNode{};
            n.Aux = static_cast<int16_t>(code);
            n.Distance = i / 100;
            n.Stamp = 1714550400 + i / 3840;
            n.Size = (150 << 16) | 420;
            n.Extra = 0x500;
        }
    }
    return v;
}

// Revolutions of a scanning sensor, numbered from `number` on: each is its
// start marker (5768, the number in Distance) and 5760 points (angles 0 to
// 5759 in Aux, distances 180 to 420 cm), and a start marker closes the last.
// Record 0 is an empty record before the first marker, as the renderer
// finds a revolution only above index 0. With `markers`, the records
// carry what a scanner sends besides: after each start marker the period
// (5760, 200: 10 revolutions a second), the seconds (5769, from 100 on)
// and the IO word (5770), and among the points the angle markers
// 5761..5767 every 45 degrees and 5771..5784 every 24 degrees (their angle
// in 1/8 degree).
inline std::vector<LaserNode> ScanRecords(int number, int revolutions, bool markers)
{
    auto marker = [](int code, int value) {
        LaserNode m{};
        m.Aux = static_cast<int16_t>(code);
        m.Distance = value;
        return m;
    };
    std::vector<LaserNode> v(1);
    auto start = [&](int k) {
        v.push_back(marker(5768, k));
        if (!markers) return;
        v.push_back(marker(5760, 200));
        v.push_back(marker(5769, 100 + k / 10));
        v.push_back(marker(5770, k & 0x3FF));
    };
    for (int r = 0; r < revolutions; ++r) {
        start(number + r);
        int mark1 = 1, mark2 = 1;
        for (int a = 0; a < 5760; ++a) {
            for (; markers && mark1 <= 7 && mark1 * 720 <= a; ++mark1) v.push_back(marker(5760 + mark1, mark1 * 360));
            for (; markers && mark2 <= 14 && mark2 * 384 <= a; ++mark2) v.push_back(marker(5770 + mark2, mark2 * 192));
            LaserNode p{};
            p.Aux = static_cast<int16_t>(a);
            p.Distance = 300 + static_cast<int>(120 * std::sin(a * 0.01));
            v.push_back(p);
        }
    }
    start(number + revolutions);
    return v;
}
