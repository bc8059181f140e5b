// A stream handed over in pieces decodes as the whole stream decodes at
// once, wherever the pieces are cut: through a frame, an event line, the
// CR LF at a line's end, the junction of a line and the frame after it, or a
// piece of one byte.

#include "decode/PieceDecoder.h"
#include "tests/support/MixedStream.h"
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

// A line followed by a frame of any kind, cut once or twice anywhere.
TEST(PieceDecoder, EveryCutAtALineAndFrameJunctionDecodesAsTheWhole)
{
    for (const klbtest::NamedStream& c : klbtest::JunctionStreams()) {
        SCOPED_TRACE(c.what);
        const std::vector<LaserNode> whole = AtOnce(c.bytes);
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            EXPECT_TRUE(Same(InPieces(c.bytes, {cut}, int32_t(c.bytes.size())), whole)) << "cut at " << cut;
            for (size_t second = cut; second <= c.bytes.size(); ++second)
                ASSERT_TRUE(Same(InPieces(c.bytes, {cut, second}, int32_t(c.bytes.size())), whole))
                    << "cuts at " << cut << " and " << second;
        }
    }
}

// Everything the decoder meets, cut at every offset, then in random pieces of
// every size up to klbtool's.
TEST(PieceDecoder, AMixedStreamDecodesAsTheWholeWhereverItIsCut)
{
    for (const uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const std::vector<uint8_t> stream = klbtest::MixedStream(seed, 400);
        const std::vector<LaserNode> whole = AtOnce(stream);
        for (size_t cut = 0; cut <= stream.size(); ++cut)
            ASSERT_TRUE(Same(InPieces(stream, {cut}, int32_t(stream.size())), whole)) << "cut at " << cut;
        std::mt19937 rng(seed);
        for (const int most : {1, 2, 5, 13, 40, 300, 1 << 16}) {
            for (int round = 0; round < 20; ++round) {
                std::vector<size_t> cuts;
                for (size_t at = 0;;) {
                    at += size_t(std::uniform_int_distribution<int>(1, most)(rng));
                    if (at >= stream.size()) break;
                    cuts.push_back(at);
                }
                ASSERT_TRUE(Same(InPieces(stream, cuts, most), whole)) << "pieces of up to " << most;
            }
        }
    }
}

TEST(PieceDecoder, AHeldLineIsDecodedWithTheNextPieceOrAtTheEnd)
{
    TPieceDecoder pieces(64);
    TLaserDecode decoder(3);
    std::vector<LaserNode> room(size_t(TPieceDecoder::MostRecords(64)));
    const std::string line = "#CARTE1,2,3,4,5\r\n";
    const auto* text = reinterpret_cast<const uint8_t*>(line.data());
    // A line at a piece's end may still be read with the bytes to come: it
    // waits, and the next piece or the end decodes it.
    EXPECT_EQ(pieces.Decode(decoder, text, int32_t(line.size()), room.data(), int32_t(room.size()), kDisMax), 0);
    EXPECT_EQ(pieces.Held(), int32_t(line.size()));
    EXPECT_EQ(pieces.Finish(decoder, room.data(), int32_t(room.size()), kDisMax), 1);
    EXPECT_EQ(room[0].Distance, 2);
    EXPECT_EQ(pieces.Held(), 0);
    // Followed by enough bytes that nothing can change it, it is decoded at once.
    const std::string more = line + "0123456789abc";
    EXPECT_EQ(pieces.Decode(decoder, reinterpret_cast<const uint8_t*>(more.data()), int32_t(more.size()), room.data(),
                            int32_t(room.size()), kDisMax),
              1);
    EXPECT_EQ(pieces.Held(), 13);
    // Half a frame waits; the end of the stream decodes it alone.
    pieces.Finish(decoder, room.data(), int32_t(room.size()), kDisMax);
    const auto frame = klbsim::Encode3(0, 1234);
    pieces.Decode(decoder, frame.data(), 2, room.data(), int32_t(room.size()), kDisMax);
    EXPECT_EQ(pieces.Held(), 2);
    EXPECT_EQ(pieces.Finish(decoder, room.data(), int32_t(room.size()), kDisMax), 0);
    EXPECT_EQ(pieces.Held(), 0);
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
