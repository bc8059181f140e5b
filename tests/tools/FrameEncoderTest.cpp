/*
 * Pins down the bytes that the klbsim encoders produce for 3-, 4- and 5-byte frames and for
 * "#CART" lines. Fixed tables settle the exact layout, while a seeded random round trip through
 * simtest's decoder covers the breadth of field values. The remaining frame tests feed in values
 * too large or negative, and damage the check on purpose, to show that framing and check are
 * independent of each other. The tests share no state, so they can run in any order.
 */
#include "tools/klbsim/FrameEncoder.h"

#include "tools/StreamParse.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Each encoder returns an array of its own length; as vectors, frames of all three lengths fit one
// table and compare with ==.
template <std::size_t N>
Bytes ToBytes(const std::array<uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

// Frames worked out by hand from the bit layouts.
TEST(FrameEncoder, MatchesHandComputedFrames) {
    struct Case {
        const char* what;
        Bytes got;
        Bytes want;
    };
    // The last byte carries bit 7 and each byte after the first carries seven value bits. For
    // 20000 cm on channel 2, the low seven bits 0x20 become 0xA0, the next seven are 0x1C, and bit
    // 14 joins the channel in the first byte: 2 * 2 + 1 = 5, under check 5, gives 0x55.
    const Case cases[] = {
        {"3: channel 0, 129 cm", ToBytes(klbsim::Encode3(0, 129)), {0x30, 0x01, 0x81}},
        {"3: channel 2, 20000 cm (bit 14)", ToBytes(klbsim::Encode3(2, 20000)), {0x55, 0x1C, 0xA0}},
        {"3: zero distance", ToBytes(klbsim::Encode3(0, 0)), {0x10, 0x00, 0x80}},
        {"4: 700 cm at 180 degrees", ToBytes(klbsim::Encode4(700, 2880)), {0x22, 0x5E, 0x16, 0xC0}},
        {"4: revolution marker, odd distance", ToBytes(klbsim::Encode4(4095, 5768)), {0x6F, 0x7F, 0x6D, 0x88}},
        {"5: channel 1, energy 40000", ToBytes(klbsim::Encode5(1, 1000, 40000)), {0x32, 0x07, 0x68, 0x38, 0xC0}},
        // Channel 0 clears energy bit 10, which shares the wire bit.
        {"5: channel 0, energy 40000", ToBytes(klbsim::Encode5(0, 1000, 40000)), {0x22, 0x07, 0x68, 0x30, 0xC0}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Random field values through every encoder, read back with the test's own
// decoder: the fields survive and the check rule holds.
TEST(FrameEncoder, FieldsAndCheckSurviveForRandomValues) {
    std::mt19937 rng(12345);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < 20000; ++i) {
        // The ranges are the full field widths: 3 and 15 bits here, 12 and 13 in the 4-byte frame,
        // 1, 14 and 16 in the 5-byte one.
        const int ch3 = pick(0, 7), d3 = pick(0, 32767);
        const auto f3 = klbsim::Encode3(ch3, d3);
        const simtest::Item r3 = simtest::DecodeFrame(f3.data(), 3);
        ASSERT_TRUE(r3.checkOk) << "3-byte " << ch3 << "," << d3;
        ASSERT_EQ(r3.channel, ch3);
        ASSERT_EQ(r3.distance, d3);

        const int d4 = pick(0, 4095), a4 = pick(0, 8191);
        const auto f4 = klbsim::Encode4(d4, a4);
        const simtest::Item r4 = simtest::DecodeFrame(f4.data(), 4);
        ASSERT_TRUE(r4.checkOk) << "4-byte " << d4 << "," << a4;
        ASSERT_EQ(r4.distance, d4);
        ASSERT_EQ(r4.angle, a4);

        const int ch5 = pick(0, 1), d5 = pick(0, 16383), e5 = pick(0, 65535);
        const auto f5 = klbsim::Encode5(ch5, d5, e5);
        const simtest::Item r5 = simtest::DecodeFrame(f5.data(), 5);
        ASSERT_TRUE(r5.checkOk) << "5-byte " << ch5 << "," << d5 << "," << e5;
        ASSERT_EQ(r5.channel, ch5);
        ASSERT_EQ(r5.distance, d5);
        // Energy bit 10 comes back as the channel, whatever was passed in: 40000 on channel 0
        // reads back as 38976.
        ASSERT_EQ(r5.energy, (e5 & ~0x400) | (ch5 << 10));

        // Framing: bit 7 only on the last byte.
        for (std::size_t k = 0; k < 2; ++k) ASSERT_FALSE(f3[k] & 0x80);
        for (std::size_t k = 0; k < 3; ++k) ASSERT_FALSE(f4[k] & 0x80);
        for (std::size_t k = 0; k < 4; ++k) ASSERT_FALSE(f5[k] & 0x80);
        ASSERT_TRUE(f3[2] & 0x80);
        ASSERT_TRUE(f4[3] & 0x80);
        ASSERT_TRUE(f5[4] & 0x80);
    }
}

// Only framing and check are asserted here, not which values the fields end up with.
TEST(FrameEncoder, OutOfRangeValuesStayWellFramed) {
    const auto f3 = klbsim::Encode3(9, 40000);
    const auto f4 = klbsim::Encode4(-1, 9000);
    const auto f5 = klbsim::Encode5(3, 20000, 70000);
    EXPECT_TRUE(simtest::ParseStream(ToBytes(f3)).frames == 1 && simtest::CheckMatches(f3.data(), 3));
    EXPECT_TRUE(simtest::ParseStream(ToBytes(f4)).frames == 1 && simtest::CheckMatches(f4.data(), 4));
    EXPECT_TRUE(simtest::ParseStream(ToBytes(f5)).frames == 1 && simtest::CheckMatches(f5.data(), 5));
}

// A corrupted frame differs only in its check bits, and the check fails.
TEST(FrameEncoder, CorruptCheckBreaksOnlyTheCheck) {
    const Bytes frames[] = {ToBytes(klbsim::Encode3(1, 700)), ToBytes(klbsim::Encode4(701, 2000)),
                            ToBytes(klbsim::Encode5(1, 690, 33000))};
    for (const Bytes& good : frames) {
        // The check has three bits, so steps 1 to 7 reach every wrong value and 8 would return to
        // the right one.
        for (int delta = 1; delta <= 7; ++delta) {
            Bytes bad = good;
            klbsim::CorruptCheck(bad.data(), bad.size(), delta);
            EXPECT_FALSE(simtest::CheckMatches(bad.data(), bad.size())) << "delta " << delta;
            EXPECT_EQ(bad[0] & 0x8F, good[0] & 0x8F);
            // The mask undoes the wrap: a check going from 6 to 1 differs by -5, which & 7 makes
            // 3.
            EXPECT_EQ(((bad[0] >> 4) - (good[0] >> 4)) & 7, delta);
            EXPECT_TRUE(std::equal(bad.begin() + 1, bad.end(), good.begin() + 1));
        }
    }
    // Without a delta the check moves by one, 3 to 4, turning 0x30 into 0x40.
    const auto bad3 = klbsim::WithBadCheck(klbsim::Encode3(0, 129));
    EXPECT_EQ(ToBytes(bad3), (Bytes{0x40, 0x01, 0x81}));
}

// The second field is text and goes in verbatim, so "0x1A" keeps its prefix and an empty one still
// leaves both commas.
TEST(FrameEncoder, CartLineText) {
    struct Case {
        int code;
        long long f1;
        const char* f2;
        long long f3, f4;
        const char* want;
    };
    const Case cases[] = {
        {0xF5, 12, "26", 9830800, 256, "#CARTF5,12,26,9830800,256\r\n"},
        {0xF4, 12, "0x1A", 300, 7, "#CARTF4,12,0x1A,300,7\r\n"},
        {0xE0, 0, "", 0, 0, "#CARTE0,0,,0,0\r\n"},
        {0xEA, 1, "2", 3, 4, "#CARTEA,1,2,3,4\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(klbsim::CartLine(c.code, c.f1, c.f2, c.f3, c.f4), c.want);
}

}  // namespace
