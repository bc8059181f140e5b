#pragma once
// Sensor frames as byte vectors, made by the simulator's frame encoder (its
// own reading of the wire layouts, apart from the decoder), so tests and the
// benchmarks never depend on the decoder to make their input.

#include "tools/klbsim/FrameEncoder.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace klbtest {

using Bytes = std::vector<uint8_t>;

inline Bytes Frame3(int channel, int distance)
{
    const auto f = klbsim::Encode3(channel, distance);
    return Bytes(f.begin(), f.end());
}

inline Bytes Frame4(int distance, int angle)
{
    const auto f = klbsim::Encode4(distance, angle);
    return Bytes(f.begin(), f.end());
}

inline Bytes Frame5(int channel, int distance, int energy)
{
    const auto f = klbsim::Encode5(channel, distance, energy);
    return Bytes(f.begin(), f.end());
}

// Bit 3 of D is both energy bit 10 and the channel, and the encoder gives
// it the channel: the decoded energy is energy with bit 10 the channel.
inline int Frame5Energy(int channel, int energy) { return (energy & ~0x400) | ((channel & 1) << 10); }

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace klbtest
