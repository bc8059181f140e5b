// Round trip against the simulated sensor's encoder, written independently
// of the decoder: a long random stream of every frame kind and event lines,
// decoded in one call, every record matched.

#include "decode/Lasernode.h"
#include "tools/klbsim/FrameEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The bytes to decode and the records they must give. Whoever adds a frame also decides whether a
// record is due, since damaged and out-of-range frames add bytes only.
struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<LaserNode> expected;
};

// The frame's length is part of its type, so one function serves the 3, 4 and 5 byte encoders.
template <size_t N>
void Put(Stream& s, const std::array<uint8_t, N>& frame)
{
    s.bytes.insert(s.bytes.end(), frame.begin(), frame.end());
}

// aux can be a 16-bit energy as well as an angle. Going through uint16_t keeps its bit pattern, so
// 65535 is expected as -1.
LaserNode Node(uint8_t channel, int aux, int32_t distance)
{
    return {0, channel, static_cast<int16_t>(static_cast<uint16_t>(aux)), distance, 0, 0, 0};
}

Stream MakeStream(uint32_t seed, int items, int32_t disMax)
{
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Stream s;
    bool afterText = false;
    for (int i = 0; i < items; ++i) {
        // Text is read up to two bytes before the next terminator, so only a
        // 3-byte frame (or more text) may follow a line without losing bytes.
        const int kind = afterText ? (pick(0, 3) == 0 ? 4 : 0) : pick(0, 4);
        // About one frame in sixteen gets a wrong check value and must vanish without disturbing
        // its neighbours. Event lines ignore this flag.
        const bool bad = pick(0, 15) == 0;
        afterText = false;
        switch (kind) {
        case 0: {
            const int ch = pick(0, 7), d = pick(0, 32767);
            Put(s, bad ? klbsim::WithBadCheck(klbsim::Encode3(ch, d), pick(1, 7)) : klbsim::Encode3(ch, d));
            // For this frame the limit is inclusive: a distance equal to disMax is still a record.
            if (!bad && d <= disMax) s.expected.push_back(Node(uint8_t(ch), 7, d));
            break;
        }
        case 1:
        case 2: {
            // A quarter of the angles lie at 5760 or above, past the full turn, where the value is
            // a marker code instead of an angle.
            const int d = pick(0, 4095), a = pick(0, 3) == 0 ? pick(5760, 8191) : pick(0, 5759);
            Put(s, bad ? klbsim::WithBadCheck(klbsim::Encode4(d, a), pick(1, 7)) : klbsim::Encode4(d, a));
            // Here the limit is exclusive, and markers pass whatever their value. With disMax
            // 2000, distance 2000 at angle 100 gives no record, while the same value under code
            // 5768 does.
            if (!bad && (d < disMax || a >= 5760)) s.expected.push_back(Node(0, a, d));
            break;
        }
        case 3: {
            const int ch = pick(0, 1), d = pick(0, 16383), e = pick(0, 65535);
            Put(s, bad ? klbsim::WithBadCheck(klbsim::Encode5(ch, d, e), pick(1, 7)) : klbsim::Encode5(ch, d, e));
            const int energy = (e & ~0x400) | (ch << 10);  // the channel owns energy bit 10
            if (!bad && d <= disMax) s.expected.push_back(Node(uint8_t(ch), energy, d));
            break;
        }
        default: {
            const int code = pick(0xE0, 0xFF);
            const int32_t f1 = pick(0, 2147483647), f3 = pick(0, 2147483647), f4 = pick(0, 2147483647);
            int32_t f2;
            char text[16];
            if (pick(0, 1)) {
                f2 = pick(0, 2147483647);
                std::snprintf(text, sizeof text, "%d", f2);
            } else {
                // All 32 bits are used, so hexadecimal text can stand for a negative number:
                // 0xFFFFFFFF is expected as -1. The decimal branch stays at zero or above.
                const uint32_t pattern = static_cast<uint32_t>(rng());
                std::snprintf(text, sizeof text, pick(0, 1) ? "0x%X" : "x%x", pattern);
                f2 = static_cast<int32_t>(pattern);
            }
            const std::string line = klbsim::CartLine(code, f1, text, f3, f4);
            s.bytes.insert(s.bytes.end(), line.begin(), line.end());
            // The record does not keep the order of the line: the line's last number comes
            // directly after the distance, ahead of the second and third.
            LaserNode n{0, 0, int16_t(code), f1, f4, f2, f3};
            // Code 0xF4 is the one event whose Extra and Stamp are exchanged.
            if (code == 0xF4) std::swap(n.Extra, n.Stamp);
            s.expected.push_back(n);
            afterText = true;
            break;
        }
        }
    }
    return s;
}

TEST(RoundTrip, SimulatorStreamsDecodeRecordForRecord)
{
    // Distances in 4-byte frames end at 4095, so a limit of 30000 never touches them; 2000 makes
    // all three frame kinds lose records.
    for (const int32_t disMax : {30000, 2000}) {
        SCOPED_TRACE(disMax);
        const Stream s = MakeStream(7u + uint32_t(disMax), 200000, disMax);
        // The spare places let surplus records show up as a wrong count instead of being cut off
        // by the size of the output.
        std::vector<LaserNode> out(s.expected.size() + 8);
        const TLaserDecode decoder(3);
        const int32_t n = decoder.DecodeStream(out.data(), int32_t(out.size()), s.bytes.data(),
                                               int32_t(s.bytes.size()), disMax);
        ASSERT_EQ(size_t(n), s.expected.size());
        for (int32_t i = 0; i < n; ++i) {
            const LaserNode& a = out[size_t(i)];
            const LaserNode& e = s.expected[size_t(i)];
            ASSERT_EQ(std::memcmp(&a, &e, sizeof a), 0)
                << "record " << i << ": aux " << a.Aux << " vs " << e.Aux << ", distance " << a.Distance << " vs "
                << e.Distance << ", channel " << int(a.Channel) << " vs " << int(e.Channel);
        }
    }
}

}  // namespace

namespace {

// Decodes `bytes` arriving in pieces that end at `ends` the way the live
// cycle does: each piece after the rest held back from the one before,
// through its last complete frame or line.
std::vector<LaserNode> DecodeInPieces(const std::vector<uint8_t>& bytes, const std::vector<size_t>& ends,
                                      int32_t disMax)
{
    // The most bytes that may stay undecoded after a piece, checked below on every round.
    constexpr int32_t kLimit = 256;
    const TLaserDecode decoder(3);
    // The shortest frame has three bytes, so a third of the stream's length is room enough for all
    // records.
    std::vector<LaserNode> out(bytes.size() / 3 + 8);
    std::vector<uint8_t> buffer;
    int32_t count = 0;
    size_t from = 0;
    for (const size_t end : ends) {
        buffer.insert(buffer.end(), bytes.begin() + long(from), bytes.begin() + long(end));
        from = end;
        const int32_t length = TLaserDecode::DecodableLength(buffer.data(), int32_t(buffer.size()), kLimit);
        EXPECT_LE(int32_t(buffer.size()) - length, kLimit);
        count += decoder.DecodeStream(out.data() + count, int32_t(out.size()) - count, buffer.data(), length, disMax);
        // Only decoded bytes are removed. The unfinished frame or line stays at the front and the
        // next piece is joined to it.
        buffer.erase(buffer.begin(), buffer.begin() + length);
    }
    out.resize(size_t(count));
    return out;
}

// Returns nothing because the fatal checks need a void function. They leave only this helper, so a
// caller that wants to stop has to ask HasFailure itself.
void ExpectSameRecords(const std::vector<LaserNode>& got, const std::vector<LaserNode>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(LaserNode)), 0) << "record " << i;
}

TEST(RoundTrip, AStreamCutAtAnyOffsetDecodesAsInOnePiece)
{
    // Frames of every kind, bad checks and runs of event lines.
    const Stream s = MakeStream(11, 300, 30000);
    const std::string text(s.bytes.begin(), s.bytes.end());
    size_t lines = 0;
    for (size_t at = text.find("#CART"); at != std::string::npos; at = text.find("#CART", at + 1)) ++lines;
    // Guards the test itself: a stream with hardly any event lines would not exercise cuts inside
    // text.
    ASSERT_GT(lines, 20u);
    for (size_t cut = 0; cut <= s.bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        ExpectSameRecords(DecodeInPieces(s.bytes, {cut, s.bytes.size()}, 30000), s.expected);
        // Ends at the first bad cut, since later ones would mostly repeat the same report.
        if (HasFailure()) return;
    }
}

TEST(RoundTrip, AStreamInRandomSmallPiecesDecodesAsInOnePiece)
{
    const Stream s = MakeStream(12, 100000, 30000);
    std::mt19937 rng(5);
    // From single bytes, where every frame is split, up to pieces that can be longer than the 256
    // bytes allowed to be held back.
    for (const int most : {1, 7, 40, 300}) {
        SCOPED_TRACE(most);
        std::vector<size_t> ends;
        for (size_t at = 0; at < s.bytes.size();) {
            // The minimum makes the last piece end exactly at the stream's end, which also ends
            // the loop.
            at = std::min(s.bytes.size(), at + size_t(std::uniform_int_distribution<int>(1, most)(rng)));
            ends.push_back(at);
        }
        ExpectSameRecords(DecodeInPieces(s.bytes, ends, 30000), s.expected);
    }
}

}  // namespace
