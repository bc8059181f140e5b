// A stream handed over in pieces decodes as the whole stream decodes at
// once, wherever the pieces are cut: through a frame, an event line, the
// CR LF at a line's end, or a piece of one byte.

#include "decode/PieceDecoder.h"
#include "tools/klbsim/FrameEncoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kDisMax = 30000;

std::vector<uint8_t> Stream()
{
    std::vector<uint8_t> out;
    const auto add = [&](const auto& b) { out.insert(out.end(), b.begin(), b.end()); };
    for (int i = 0; i < 6; ++i) {
        add(klbsim::Encode3(0, 100 + i));
        add(klbsim::Encode3(1, 200 + i));
        const std::string line = "#CARTE" + std::to_string(i) + ",1" + std::to_string(i) + ",2,3,4\r\n";
        add(std::vector<uint8_t>(line.begin(), line.end()));
    }
    add(klbsim::Encode3(0, 999));
    return out;
}

std::vector<LaserNode> AtOnce(const std::vector<uint8_t>& stream)
{
    std::vector<LaserNode> out(stream.size());
    TLaserDecode decoder(3);
    out.resize(
        size_t(decoder.DecodeStream(out.data(), int32_t(out.size()), stream.data(), int32_t(stream.size()), kDisMax)));
    return out;
}

// Decodes `stream` handed over in the pieces between `cuts`.
std::vector<LaserNode> InPieces(const std::vector<uint8_t>& stream, std::vector<size_t> cuts, int32_t maxPiece)
{
    TPieceDecoder pieces(maxPiece);
    TLaserDecode decoder(3);
    std::vector<LaserNode> out;
    std::vector<LaserNode> room(size_t(TPieceDecoder::MostRecords(maxPiece)));
    cuts.push_back(stream.size());
    size_t at = 0;
    for (size_t cut : cuts) {
        const int32_t k =
            pieces.Decode(decoder, stream.data() + at, int32_t(cut - at), room.data(), int32_t(room.size()), kDisMax);
        EXPECT_LE(pieces.Held(), TPieceDecoder::kCarryLimit);
        out.insert(out.end(), room.begin(), room.begin() + k);
        at = cut;
    }
    const int32_t k = pieces.Finish(decoder, room.data(), int32_t(room.size()), kDisMax);
    out.insert(out.end(), room.begin(), room.begin() + k);
    return out;
}

bool Same(const std::vector<LaserNode>& a, const std::vector<LaserNode>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(LaserNode)) == 0;
}

TEST(PieceDecoder, EveryCutDecodesAsTheWholeStream)
{
    const std::vector<uint8_t> stream = Stream();
    const std::vector<LaserNode> whole = AtOnce(stream);
    ASSERT_EQ(whole.size(), 19u);
    // One cut anywhere, two cuts anywhere, and one byte at a time.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        ASSERT_TRUE(Same(InPieces(stream, {cut}, int32_t(stream.size())), whole)) << "cut at " << cut;
        for (size_t second = cut; second <= stream.size(); second += 7)
            ASSERT_TRUE(Same(InPieces(stream, {cut, second}, int32_t(stream.size())), whole))
                << "cuts at " << cut << " and " << second;
    }
    std::vector<size_t> bytes;
    for (size_t i = 1; i < stream.size(); ++i) bytes.push_back(i);
    EXPECT_TRUE(Same(InPieces(stream, bytes, 1), whole));
}

TEST(PieceDecoder, ACompleteLineIsNeverHeldAndAGapDropsWhatIs)
{
    TPieceDecoder pieces(64);
    TLaserDecode decoder(3);
    std::vector<LaserNode> room(size_t(TPieceDecoder::MostRecords(64)));
    const std::string line = "#CARTE1,2,3,4,5\r\n";
    // The line is decoded in the piece that completes it.
    EXPECT_EQ(pieces.Decode(decoder, reinterpret_cast<const uint8_t*>(line.data()), int32_t(line.size()), room.data(),
                            int32_t(room.size()), kDisMax),
              1);
    EXPECT_EQ(pieces.Held(), 0);
    // Half a frame waits; a gap drops it, so it is not joined to what follows.
    const auto frame = klbsim::Encode3(0, 1234);
    pieces.Decode(decoder, frame.data(), 2, room.data(), int32_t(room.size()), kDisMax);
    EXPECT_EQ(pieces.Held(), 2);
    pieces.Reset();
    EXPECT_EQ(pieces.Held(), 0);
    EXPECT_EQ(pieces.Finish(decoder, room.data(), int32_t(room.size()), kDisMax), 0);
}

// Long random frame streams in klbtool's piece size.
TEST(PieceDecoder, FramesMatchOneDecodeOfEverything)
{
    std::mt19937 rng(9);
    std::vector<uint8_t> stream;
    for (int i = 0; i < 100000; ++i) {
        const auto f = klbsim::Encode3(static_cast<int>(rng() % 2), static_cast<int>(rng() % 16000));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // Pieces of 1 byte, a whole 64 KiB, 1 byte, then 64 KiB each.
    std::vector<size_t> cuts{1, 65537, 65538};
    while (cuts.back() + 65536 < stream.size()) cuts.push_back(cuts.back() + 65536);
    EXPECT_TRUE(Same(InPieces(stream, cuts, 1 << 16), AtOnce(stream)));
}

}  // namespace
