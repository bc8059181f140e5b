#pragma once
// Builds sensor frames byte by byte from their documented layouts, with the
// check bits computed here, so tests and the benchmark never depend on the
// decoder to make their input.

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace klbtest {

using Bytes = std::vector<uint8_t>;

inline unsigned Ones(uint8_t b) { return static_cast<unsigned>(std::popcount(static_cast<unsigned>(b))); }

// Puts the check value of the bytes after A into bits 6..4 of A.
inline void SetCheck(Bytes& f)
{
    unsigned sum = 0;
    for (size_t i = 1; i < f.size(); ++i) sum += Ones(f[i]);
    f[0] = static_cast<uint8_t>((f[0] & 0x8F) | ((sum & 7) << 4));
}

inline Bytes Frame3(int channel, int distance)
{
    Bytes f{static_cast<uint8_t>(((channel & 7) << 1) | ((distance >> 14) & 1)),
            static_cast<uint8_t>((distance >> 7) & 0x7F), static_cast<uint8_t>(0x80 | (distance & 0x7F))};
    SetCheck(f);
    return f;
}

inline Bytes Frame4(int distance, int angle)
{
    Bytes f{static_cast<uint8_t>((distance >> 8) & 0x0F), static_cast<uint8_t>((distance >> 1) & 0x7F),
            static_cast<uint8_t>(((distance & 1) << 6) | ((angle >> 7) & 0x3F)),
            static_cast<uint8_t>(0x80 | (angle & 0x7F))};
    SetCheck(f);
    return f;
}

inline Bytes Frame5(int channel, int distance, int energy)
{
    Bytes f{static_cast<uint8_t>((energy >> 14) & 3), static_cast<uint8_t>((distance >> 7) & 0x7F),
            static_cast<uint8_t>(distance & 0x7F),
            static_cast<uint8_t>(((energy >> 7) & 0x7F) | ((channel & 1) << 3)),
            static_cast<uint8_t>(0x80 | (energy & 0x7F))};
    SetCheck(f);
    return f;
}

// Bit 3 of D is both energy bit 10 and the channel: the decoded energy is
// energy | channel << 10 and the decoded channel is that bit.
inline int Frame5Energy(int channel, int energy) { return energy | ((channel & 1) << 10); }

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace klbtest
