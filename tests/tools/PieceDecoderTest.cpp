// The piece decoder of klbtool: frames cut anywhere by the pieces the input
// comes in decode as the whole stream decodes at once.

#include "tools/klbsim/FrameEncoder.h"
#include "tools/klbtool/RecordStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int32_t kDisMax = 30000;  // klbtool's default

using klbsim::Encode3;

std::vector<LaserNode> Decode(const std::vector<uint8_t>& stream, const std::vector<size_t>& cuts)
{
    std::vector<LaserNode> records;
    klbtool::PieceDecoder decoder(kDisMax, [&records](const LaserNode* nodes, int32_t k) {
        records.insert(records.end(), nodes, nodes + k);
        return true;
    });
    size_t at = 0;
    for (size_t cut : cuts) {
        EXPECT_TRUE(decoder.Feed(stream.data() + at, cut - at));
        at = cut;
    }
    EXPECT_TRUE(decoder.Feed(stream.data() + at, stream.size() - at));
    EXPECT_TRUE(decoder.Finish());
    return records;
}

bool Same(const std::vector<LaserNode>& a, const std::vector<LaserNode>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(LaserNode)) == 0;
}

// Pure frames decoded piece by piece equal the decoder's own result on the
// whole stream at once.
TEST(PieceDecoder, FramesMatchOneDecodeOfEverything)
{
    std::mt19937 rng(9);
    std::vector<uint8_t> stream;
    for (int i = 0; i < 100000; ++i) {
        const auto f = Encode3(static_cast<int>(rng() % 2), static_cast<int>(rng() % 16000));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    std::vector<LaserNode> direct(stream.size() / 3 + 1);
    TLaserDecode decoder(3);
    const int32_t k = decoder.DecodeStream(direct.data(), static_cast<int32_t>(direct.size()), stream.data(),
                                           static_cast<int32_t>(stream.size()), kDisMax);
    direct.resize(static_cast<size_t>(k));
    EXPECT_TRUE(Same(Decode(stream, {1, 65537, 65538, 200001}), direct));
}

}  // namespace
