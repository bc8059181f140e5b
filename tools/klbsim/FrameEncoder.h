#pragma once
// Encoder for the sensor's serial frames and "#CART" event lines.
//
// Deliberately written from the wire layouts alone, independent of the
// workstation's decoder, so that each can be checked against the other.
//
// Every frame: bit 7 clear in all bytes but the last, where it is set and
// marks the end of the frame; bits 6..4 of the first byte carry the check
// value = (sum of the 1-bits of every byte after the first, all 8 bits
// counted) mod 8.
//
// Arguments outside their documented range are masked to the field width
// (the encoder never throws and never produces a malformed frame).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace klbsim {

// 3-byte frame: channel 0..7, distance 0..32767 cm.
std::array<uint8_t, 3> Encode3(int channel, int distance);

// 4-byte scan frame: distance 0..4095 cm, angle 0..8191 in 1/16 degree
// (0..5759 are angles, 5760 and up are markers).
std::array<uint8_t, 4> Encode4(int distance, int angle);

// 5-byte energy frame: channel 0..1, distance 0..16383 cm, energy 0..65535.
// The channel shares bit 3 of the fourth byte with energy bit 10, so the
// channel wins there: energy bit 10 on the wire always equals the channel.
std::array<uint8_t, 5> Encode5(int channel, int distance, int energy);

// "#CART%02X,f1,f2,f3,f4\r\n"; code is printed as two upper-case hex digits
// (0xE0..0xFF for the codes the workstation knows).
std::string CartLine(int code, long long f1, const std::string& f2, long long f3, long long f4);

// Number of 1-bits in a byte.
int BitCount(uint8_t b);

// Check value over the bytes after the first of an n-byte frame.
uint8_t CheckValue(const uint8_t* frame, std::size_t n);

// Rewrites bits 6..4 of the first byte so that the check no longer matches
// (check + delta mod 8; delta 1..7, anything else is taken as 1). The frame
// still has its end marker, so a reader resynchronises right after it.
void CorruptCheck(uint8_t* frame, std::size_t n, int delta = 1);

template <std::size_t N>
std::array<uint8_t, N> WithBadCheck(std::array<uint8_t, N> frame, int delta = 1)
{
    CorruptCheck(frame.data(), N, delta);
    return frame;
}

}  // namespace klbsim
