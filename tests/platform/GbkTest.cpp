#include "platform/Gbk.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GbkTest, AsciiPassesThroughBothWays)
{
    const std::string ascii = "Distance 1234 cm\r\n#RS 5,6\t~";
    EXPECT_EQ(klb::Utf8ToGbk(ascii), ascii);
    EXPECT_EQ(klb::GbkToUtf8(ascii), ascii);
    EXPECT_EQ(klb::Utf8ToGbk(""), "");
    EXPECT_EQ(klb::GbkToUtf8(""), "");
}

TEST(GbkTest, ChineseTakesTwoBytesPerCharacterAndRoundTrips)
{
    EXPECT_EQ(klb::Utf8ToGbk("中文"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(klb::GbkToUtf8("\xD6\xD0\xCE\xC4"), "中文");

    const std::string caption = "澄岳激光雷达点云数据采集分析系统V7.08.00";
    const std::string gbk = klb::Utf8ToGbk(caption);
    EXPECT_EQ(gbk.size(), 16u * 2 + 8);
    EXPECT_EQ(klb::GbkToUtf8(gbk), caption);

    // Long enough to outgrow any first guess at the output size.
    std::string many;
    for (int i = 0; i < 5000; ++i) many += "距离";
    EXPECT_EQ(klb::Utf8ToGbk(many).size(), 20000u);
    EXPECT_EQ(klb::GbkToUtf8(klb::Utf8ToGbk(many)), many);
}

TEST(GbkTest, UnconvertibleInputBecomesOneQuestionMarkPerCharacter)
{
    struct Case {
        bool toGbk;
        std::string in, out;
    };
    const Case cases[] = {
        {true, "a\xF0\x9F\x98\x80" "b", "a?b"},        // emoji: no GBK code
        {true, "\xE4\xB8\xAD\xF0\x9F\x98\x80\xE6\x96\x87", "\xD6\xD0?\xCE\xC4"},
        {true, "x\xFFy", "x?y"},                       // not UTF-8 at all
        {true, "ab\xE4\xB8", "ab?"},                   // cut-off character at the end
        {false, "A\xFF" "B", "A?B"},                   // 0xFF is no GBK lead byte
        {false, "ok\xD6", "ok?"},                      // lead byte without its trail
    };
    for (const Case& c : cases) {
        const std::string got = c.toGbk ? klb::Utf8ToGbk(c.in) : klb::GbkToUtf8(c.in);
        EXPECT_EQ(got, c.out) << (c.toGbk ? "to GBK" : "from GBK") << " case " << (&c - cases);
    }
}

}  // namespace
