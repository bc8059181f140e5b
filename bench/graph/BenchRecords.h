#pragma once
// Records for the graph benchmarks: a slow wave of distances with noise and a
// zero now and then, optionally with a scan marker every 500 records.

#include "decode/Lasernode.h"

#include <cmath>
#include <random>
#include <vector>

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
