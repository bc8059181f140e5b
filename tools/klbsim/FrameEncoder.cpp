/*
 * Packs sensor readings into 3-, 4- and 5-byte frames and formats the text event lines. Each frame
 * encoder masks its arguments, spreads their bits over the bytes with the end marker in the last,
 * and seals the check value as its final step. CorruptCheck uses the same bit count to spoil a
 * finished frame on purpose.
 */
#include "tools/klbsim/FrameEncoder.h"

#include <bit>
#include <cstdio>

namespace klbsim {

int BitCount(uint8_t b) { return std::popcount(static_cast<unsigned>(b)); }

uint8_t CheckValue(const uint8_t* frame, std::size_t n)
{
    int sum = 0;
    for (std::size_t i = 1; i < n; ++i) sum += BitCount(frame[i]);
    return static_cast<uint8_t>(sum & 7);
}

namespace {

// Run this only once the other bytes are final, since the check covers them. The mask keeps the
// four data bits of the first byte, and a check of at most 7 leaves bit 7 clear.
template <std::size_t N>
void SealCheck(std::array<uint8_t, N>& f)
{
    f[0] = static_cast<uint8_t>((f[0] & 0x0F) | (CheckValue(f.data(), N) << 4));
}

}  // namespace

// Channel 1 at 300 cm packs as 02 02 AC; the last two bytes hold 1 + 4 set bits, so check 5 makes
// the frame 52 02 AC.
std::array<uint8_t, 3> Encode3(int channel, int distance)
{
    const unsigned ch = static_cast<unsigned>(channel) & 7u;
    const unsigned d = static_cast<unsigned>(distance) & 0x7FFFu;
    std::array<uint8_t, 3> f{
        static_cast<uint8_t>((ch << 1) | (d >> 14)),
        static_cast<uint8_t>((d >> 7) & 0x7F),
        static_cast<uint8_t>(0x80 | (d & 0x7F)),
    };
    SealCheck(f);
    return f;
}

std::array<uint8_t, 4> Encode4(int distance, int angle)
{
    const unsigned d = static_cast<unsigned>(distance) & 0x0FFFu;
    const unsigned a = static_cast<unsigned>(angle) & 0x1FFFu;
    std::array<uint8_t, 4> f{
        static_cast<uint8_t>((d >> 8) & 0x0F),
        static_cast<uint8_t>((d >> 1) & 0x7F),
        static_cast<uint8_t>(((d & 1) << 6) | ((a >> 7) & 0x3F)),
        static_cast<uint8_t>(0x80 | (a & 0x7F)),
    };
    SealCheck(f);
    return f;
}

// With channel 1, an energy of 0 goes out as 1024, because the channel occupies energy bit 10.
std::array<uint8_t, 5> Encode5(int channel, int distance, int energy)
{
    const unsigned ch = static_cast<unsigned>(channel) & 1u;
    const unsigned d = static_cast<unsigned>(distance) & 0x3FFFu;
    const unsigned e = static_cast<unsigned>(energy) & 0xFFFFu;
    std::array<uint8_t, 5> f{
        static_cast<uint8_t>((e >> 14) & 3),     static_cast<uint8_t>((d >> 7) & 0x7F),
        static_cast<uint8_t>(d & 0x7F),          static_cast<uint8_t>((((e >> 7) & 0x7F) & ~0x08u) | (ch << 3)),
        static_cast<uint8_t>(0x80 | (e & 0x7F)),
    };
    SealCheck(f);
    return f;
}

// f2 is joined as a string, outside the fixed buffers, so its length cannot truncate the line.
std::string CartLine(int code, long long f1, const std::string& f2, long long f3, long long f4)
{
    char head[64];
    std::snprintf(head, sizeof head, "#CART%02X,%lld,", static_cast<unsigned>(code) & 0xFFu, f1);
    char tail[64];
    std::snprintf(tail, sizeof tail, ",%lld,%lld\r\n", f3, f4);
    return std::string(head) + f2 + tail;
}

void CorruptCheck(uint8_t* frame, std::size_t n, int delta)
{
    if (n == 0) return;
    if (delta < 1 || delta > 7) delta = 1;
    // A delta of 1 to 7 is never 0 modulo 8, so the result always differs from the right check; 7
    // with delta 1 wraps to 0.
    const unsigned bad = (CheckValue(frame, n) + static_cast<unsigned>(delta)) & 7u;
    frame[0] = static_cast<uint8_t>((frame[0] & 0x8F) | (bad << 4));
}

}  // namespace klbsim
