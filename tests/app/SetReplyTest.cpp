// The Set page's protocol core: typed-number conversion, reply lines and
// line assembly; and the simulated sensor's reply writer read back by the
// workstation's parser (each written independently from the reply table).
#include "app/SetReply.h"
#include "tools/klbsim/SensorCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using klb::ReplyKey;

// Feeds text to ParseDecimalInt32 and checks both of its results, the returned flag and the output
// value. Accepted text is one optional sign followed by decimal digits and nothing else, so a
// space before or after the digits refuses it.
TEST(SetReply, TypedNumberConversionBoundaries)
{
    // value counts only when ok is true; the refused rows carry 0 as a filler that the loop does
    // not compare.
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    // The rows sit on both sides of each 32-bit limit: 2147483647 is accepted and 2147483648
    // refused, -2147483648 accepted and -2147483649 refused. The lowest value is written as
    // -2147483647 - 1 because C++ has no negative literals, and 2147483648 on its own does not fit
    // a 32-bit int.
    const Case cases[] = {
        {"0", true, 0},
        {"-0", true, 0},
        {"+7", true, 7},
        {"007", true, 7},
        {"-15", true, -15},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999", false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"+-5", false, 0},
        {"--5", false, 0},
        {"5 ", false, 0},
        {" 5", false, 0},
        {"5a", false, 0},
        {"a5", false, 0},
        {"2.5", false, 0},
        {"1e3", false, 0},
        {"0x10", false, 0},
        {"$10", false, 0},
        {"\xEF\xBC\x91", false, 0},  // a full-width digit one
    };
    for (const Case& c : cases) {
        // 12345 is the value of no row, so finding it afterwards shows that a refusal wrote
        // nothing, not even 0.
        int32_t v = 12345;
        EXPECT_EQ(klb::ParseDecimalInt32(c.text, v), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.ok ? c.value : 12345) << '"' << c.text << '"' << " leaves the value alone when refused";
    }
}

// Gives ParseReplyFields one complete line at a time, without its line ending. Unlike the
// typed-number conversion, this reading is lenient: odd characters shorten a number and digits
// that run too long wrap, but the key still stands.
TEST(SetReply, ReplyLinesGiveKeyAndNumbers)
{
    struct Case {
        std::string line;
        ReplyKey key;
        int32_t first, second;
    };
    // "#RSDIS,30 x ,1500" shows the reading order: 30 is collected, the space skipped, x ends the
    // number, and the second number starts after the next comma. With "30;1500" no further comma
    // follows, so the second number stays 0. The wrapping rows keep the low 32 bits: 4294967303 -
    // 4294967296 = 7, and 12345678901 - 3 * 4294967296 = -539222987. In the last group the key
    // needs the exact upper-case prefix, comma included, at the first character.
    const Case cases[] = {
        {"#RSBA,115200", ReplyKey::Baud, 115200, 0},
        {"#RSAV,8", ReplyKey::Average, 8, 0},
        {"#RSOT,261", ReplyKey::OutputType, 261, 0},
        {"#RSDT,100", ReplyKey::PulseTime, 100, 0},
        {"#RSDIS,30,1500", ReplyKey::Distance, 30, 1500},
        {"#RSDO1,100,300", ReplyKey::Interval, 100, 300},
        {"#RSDO2,1,4", ReplyKey::Modes, 1, 4},
        // spaces inside numbers, before and between digits
        {"#RSDIS, 3 0,1 500", ReplyKey::Distance, 30, 1500},
        {"#RSBA,1 1 5 2 0 0", ReplyKey::Baud, 115200, 0},
        // the first other character ends a number; the second starts after the next comma
        {"#RSAV,12abc", ReplyKey::Average, 12, 0},
        {"#RSDIS,30 x ,1500", ReplyKey::Distance, 30, 1500},
        {"#RSDO2,3,3end", ReplyKey::Modes, 3, 3},
        // missing comma: the second number is 0
        {"#RSDIS,30", ReplyKey::Distance, 30, 0},
        {"#RSDIS,30;1500", ReplyKey::Distance, 30, 0},
        {"#RSDO1,100,", ReplyKey::Interval, 100, 0},
        // a sign ends the number like any other character; no digits give 0
        {"#RSBA,-5", ReplyKey::Baud, 0, 0},
        {"#RSDT,", ReplyKey::PulseTime, 0, 0},
        {"#RSDO1,-1,-2", ReplyKey::Interval, 0, 0},
        // a run of digits wraps like 32-bit two's-complement arithmetic
        {"#RSAV,2147483648", ReplyKey::Average, -2147483647 - 1, 0},
        {"#RSAV,12345678901", ReplyKey::Average, -539222987, 0},
        {"#RSAV,12345678901234567890", ReplyKey::Average, -350287150, 0},
        {"#RSDIS,99999999999,4294967303", ReplyKey::Distance, 1215752191, 7},
        // no reply
        {"#RSXX,5", ReplyKey::None, 0, 0},
        {"#RSBA", ReplyKey::None, 0, 0},
        {"#RS", ReplyKey::None, 0, 0},
        {"#RSDIS", ReplyKey::None, 0, 0},
        {"#RSDI,5", ReplyKey::None, 0, 0},
        {"#rsba,9600", ReplyKey::None, 0, 0},
        {" #RSBA,9600", ReplyKey::None, 0, 0},
        {"RSBA,9600", ReplyKey::None, 0, 0},
        {"#RSBA:9600", ReplyKey::None, 0, 0},
        {"#CART01,1,2,3,4", ReplyKey::None, 0, 0},
    };
    for (const Case& c : cases) {
        // The length is passed separately, so the parser is told where the line ends and needs no
        // terminating zero.
        const klb::ReplyFields r = klb::ParseReplyFields(c.line.data(), static_cast<int>(c.line.size()));
        EXPECT_EQ(r.key, c.key) << c.line;
        EXPECT_EQ(r.first, c.first) << c.line;
        EXPECT_EQ(r.second, c.second) << c.line;
    }
}

TEST(SetReply, OnlyTheLinesOwnCharactersAreRead)
{
    // The buffer behind the line still holds an older, longer line.
    char buffer[klb::kReplyLineMax];
    // The copy adds no terminating zero, so the passed length is the only thing that marks the end
    // of a line in this buffer.
    const std::string old = "#RSDIS,777,888";
    std::copy(old.begin(), old.end(), buffer);
    // Character 7 in the buffer is the comma that would complete the prefix. A parser looking one
    // character too far would report Distance here.
    EXPECT_EQ(klb::ParseReplyFields(buffer, 6).key, ReplyKey::None) << "\"#RSDIS\" is no reply";
    // Reading on past the ninth character would give 777 and 888 in place of 77 and 0.
    const klb::ReplyFields r = klb::ParseReplyFields(buffer, 9);  // "#RSDIS,77"
    EXPECT_EQ(r.key, ReplyKey::Distance);
    EXPECT_EQ(r.first, 77);
    EXPECT_EQ(r.second, 0);
}

// ---------------------------------------------------------------------------
// Line assembly
// ---------------------------------------------------------------------------

struct RecordingSink final : klb::ReplyLineSink {
    // Stands for the page's text mode: when set, lines of 1 or 2 characters are shown too. It has
    // to be set before bytes are collected, as the collector asks for it through ShowsShortLines.
    bool shortLines = false;
    std::vector<std::string> shown, parsed;
    bool ShowsShortLines() const override { return shortLines; }
    // The text is copied because the pointer need not outlive the call: the line buffer is filled
    // again by the next line.
    void ShowLine(const char* t, int n) override { shown.emplace_back(t, static_cast<size_t>(n)); }
    void ReplyLine(const char* t, int n) override { parsed.emplace_back(t, static_cast<size_t>(n)); }
};

// Sends each case's blocks through CollectReplyBytes and compares what was shown, what was parsed
// and how much is left over. Showing and parsing have separate rules: 3 characters are parsed but
// not shown, while 101 are shown but not parsed.
TEST(SetReply, LineAssembly)
{
    using Lines = std::vector<std::string>;
    const std::string x101(101, 'x'), x100(100, 'x'), x49(49, 'x');
    struct Case {
        const char* what;
        std::vector<std::string> blocks;
        bool shortLines;
        Lines shown, parsed;
        // Characters waiting for a line end after the last block, such as 7 for "#RSAV,5" without
        // one.
        int32_t left;  // partial line length afterwards
    };
    // Either CR or LF ends a line, and an end with nothing before it is ignored; that is why CR LF
    // gives one line even when the two arrive in different blocks. A full line of 101 characters
    // is shown at once, so the CR LF behind it adds nothing, and of 150 characters 49 remain.
    // Literals such as "#RS\x01" "AV,5" are split because a hex escape would otherwise take the
    // following A as another digit.
    const Case cases[] = {
        {"CR LF ends one line", {"#RSAV,5\r\n"}, false, {"#RSAV,5"}, {"#RSAV,5"}, 0},
        {"LF alone, CR alone", {"#RSAV,5\n#RSAV,6\r"}, false, {"#RSAV,5", "#RSAV,6"}, {"#RSAV,5", "#RSAV,6"}, 0},
        {"split across blocks, parsed once", {"#RSA", "V,5\r", "\n"}, false, {"#RSAV,5"}, {"#RSAV,5"}, 0},
        {"unfinished line stays", {"#RSAV,5"}, false, {}, {}, 7},
        {"empty lines are nothing", {"\r\n\r\n\n\r"}, false, {}, {}, 0},
        {"3 characters: parsed, never shown", {"abc\r\n"}, true, {}, {"abc"}, 0},
        {"4 characters shown", {"abcd\n"}, false, {"abcd"}, {"abcd"}, 0},
        {"2 characters hidden outside text mode", {"ab\n"}, false, {}, {"ab"}, 0},
        {"2 characters shown in text mode", {"ab\n"}, true, {"ab"}, {"ab"}, 0},
        {"1 character shown in text mode", {"a\r"}, true, {"a"}, {"a"}, 0},
        {"control byte discards the partial line", {"#RS\x01" "AV,5\r\n"}, false, {"AV,5"}, {"AV,5"}, 0},
        {"byte above 0x7F discards", {"#RSAV\xB0" "5\r\n"}, true, {"5"}, {"5"}, 0},
        {"0x7F discards", {"#RSAV,5\x7F"}, false, {}, {}, 0},
        {"tab discards", {"#RS\tAV,5\r\n"}, false, {"AV,5"}, {"AV,5"}, 0},
        {"space and tilde are text", {" ~ ~\n"}, false, {" ~ ~"}, {" ~ ~"}, 0},
        {"100 characters are one line", {x100 + "\r\n"}, false, {x100}, {x100}, 0},
        {"101 characters: shown, not parsed", {x101 + "\r\n"}, false, {x101}, {}, 0},
        {"150 characters: 101 then a new line", {x101 + x49}, false, {x101}, {}, 49},
        {"the 101st character arrives in the next block", {x100, "x", "ab\n"}, false, {x101}, {"ab"}, 0},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        sink.shortLines = c.shortLines;
        char line[klb::kReplyLineMax];
        // Starts at 0 because the buffer is uninitialized. The same buffer and length go into each
        // call for a case, which is how a line cut between blocks is put together.
        int32_t length = 0;
        for (const std::string& b : c.blocks)
            klb::CollectReplyBytes(line, length, reinterpret_cast<const uint8_t*>(b.data()), static_cast<int>(b.size()),
                                   sink);
        EXPECT_EQ(sink.shown, c.shown) << c.what;
        EXPECT_EQ(sink.parsed, c.parsed) << c.what;
        EXPECT_EQ(length, c.left) << c.what;
    }
}

// ---------------------------------------------------------------------------
// The simulated sensor's replies, read by the workstation's parser
// ---------------------------------------------------------------------------

TEST(SetReply, SimulatorRepliesReadBackAsItsParameters)
{
    // Ten parameters fill seven lines: four lines with one number and three with two. All the
    // values differ, so a number that lands in the wrong line or place is noticed. The interval's
    // start lies above its end to show that the pair is passed on as it stands, without sorting.
    klbsim::SensorParameters p;
    p.baud = 460800;
    p.average = 16;
    p.outputType = 5;
    p.pulseTime = 2000;
    p.nearest = -30;  // a sign does not survive the reply's number reading
    p.farthest = 4000;
    p.intervalStart = 250;
    p.intervalEnd = 12;
    p.do1Mode = 3;
    p.do2Mode = 2;
    const std::string reply = klbsim::SettingsReply(p);

    RecordingSink sink;
    char line[klb::kReplyLineMax];
    int32_t length = 0;
    klb::CollectReplyBytes(line, length, reinterpret_cast<const uint8_t*>(reply.data()),
                           static_cast<int>(reply.size()), sink);
    EXPECT_EQ(length, 0) << "every reply line ends";
    // An assertion that stops the test, since the checks per key below would pass without a word
    // if lines were absent.
    ASSERT_EQ(sink.parsed.size(), 7u);
    // Equal lists mean that each reply is longer than 3 characters and shorter than 101, so it is
    // both shown and parsed with text mode off.
    EXPECT_EQ(sink.shown, sink.parsed);

    std::vector<ReplyKey> keys;
    for (const std::string& l : sink.parsed) {
        const klb::ReplyFields r = klb::ParseReplyFields(l.data(), static_cast<int>(l.size()));
        keys.push_back(r.key);
        switch (r.key) {
        case ReplyKey::Baud: EXPECT_EQ(r.first, 460800); break;
        case ReplyKey::Average: EXPECT_EQ(r.first, 16); break;
        case ReplyKey::OutputType: EXPECT_EQ(r.first, 5); break;
        case ReplyKey::PulseTime: EXPECT_EQ(r.first, 2000); break;
        // The minus sign ends the first number before any digit, giving 0 for -30. The second
        // number is unaffected because it starts after the next comma.
        case ReplyKey::Distance:
            EXPECT_EQ(r.first, 0);
            EXPECT_EQ(r.second, 4000);
            break;
        case ReplyKey::Interval:
            EXPECT_EQ(r.first, 250);
            EXPECT_EQ(r.second, 12);
            break;
        case ReplyKey::Modes:
            EXPECT_EQ(r.first, 3);
            EXPECT_EQ(r.second, 2);
            break;
        case ReplyKey::None: ADD_FAILURE() << "not a reply: " << l; break;
        }
    }
    // std::unique compares neighbours only, so equal keys must first be brought together. It
    // returns the end of the range just when nothing repeats, and it leaves the vector's size
    // alone, so keys.end() stays valid beside it.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::unique(keys.begin(), keys.end()), keys.end()) << "one line per key";
}

}  // namespace
