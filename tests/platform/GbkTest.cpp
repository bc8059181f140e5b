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

// Texts of the settings file carry no encoding: the original program wrote
// GBK, this one writes UTF-8.
TEST(GbkTest, ATextOfUnknownEncodingIsUtf8WhereItCanBeAndGbkOtherwise)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool utf8;
        std::string text;
    };
    const Case cases[] = {
        {"empty", "", true, ""},
        {"ASCII path", "D:\\data\\run.Zip", true, "D:\\data\\run.Zip"},
        {"UTF-8 path", "/home/操作员/x.Zip", true, "/home/操作员/x.Zip"},
        {"GBK path", "D:\\\xCA\xFD\xBE\xDD\\\xC2\xB7\xBE\xB6.Zip", false, "D:\\数据\\路径.Zip"},
        {"GBK word", "\xD6\xD0\xCE\xC4", false, "中文"},
        {"overlong UTF-8 '/'", "\xC0\xAF", false, "蜡"},
        {"UTF-8 cut short", "ab\xE4\xB8", false, "ab涓"},
        {"UTF-8 surrogate", "\xED\xA0\x80", false, "頎€"},  // glibc reads a lone 0x80 as the euro sign
    };
    for (const Case& c : cases) {
        EXPECT_EQ(klb::IsValidUtf8(c.bytes), c.utf8) << c.what;
        EXPECT_EQ(klb::Utf8OrGbkToUtf8(c.bytes), c.text) << c.what;
    }
}

}  // namespace
