#pragma once
// Byte streams the cycle tests feed: 3-byte frames, ramps of distances and
// text such as the sensor's event lines.

#include "tools/klbsim/FrameEncoder.h"

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

// A stream of valid 3-byte frames with the given distances (channel 0).
inline std::vector<uint8_t> Frames3(const std::vector<int>& distances)
{
    std::vector<uint8_t> out;
    for (int d : distances) {
        auto f = klbsim::Encode3(0, d);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// Distances start, start + 1, ... (below 30000).
inline std::vector<int> Ramp(int count, int start = 1)
{
    std::vector<int> d(static_cast<size_t>(count));
    std::iota(d.begin(), d.end(), start);
    for (int& v : d) v %= 30000;
    return d;
}

inline std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
