#pragma once
// Records for the graph benchmarks: a slow wave of distances with noise and a
// zero now and then, optionally with a scan marker every 500 records.

#include "decode/Lasernode.h"

#include <cmath>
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
