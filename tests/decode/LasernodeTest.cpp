// Stream decoder: byte strings against the records they must give.

#include "decode/Lasernode.h"
#include "tests/decode/LineByLine.h"
#include "tests/support/FrameBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace klbtest;

// Compares raw object bytes, so a difference in any field fails the match, and padding would count
// too if the struct had some. It sits in the global namespace beside LaserNode because GoogleTest
// and std::vector comparison find it by argument-dependent lookup.
bool operator==(const LaserNode& a, const LaserNode& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// GoogleTest finds this by argument-dependent lookup and calls it when a comparison fails. The int
// casts matter for byte-sized fields such as Channel, which a stream would otherwise print as a
// character.
void PrintTo(const LaserNode& n, std::ostream* os)
{
    *os << "{type " << int(n.TypeCode) << " ch " << int(n.Channel) << " aux " << n.Aux << " dist " << n.Distance
        << " extra " << n.Extra << " stamp " << n.Stamp << " size " << n.Size << "}";
}

namespace {

// Expected record of a 3-byte sample: Aux is the constant 7 and the last three fields must be
// zero, since operator== compares them as well.
LaserNode R3(int channel, int distance) { return {0, uint8_t(channel), 7, distance, 0, 0, 0}; }
// Expected record of a 4-byte frame: the angle, or the marker code from 5760 up, lands in Aux, and
// the channel is 0.
LaserNode R4(int distance, int angle) { return {0, 0, int16_t(angle), distance, 0, 0, 0}; }
LaserNode R5(int channel, int distance, int energy)
{
    // Energy uses all 16 bits, so it is narrowed to unsigned first and then reinterpreted as
    // signed. Energy 0xC005 on channel 1 gains bit 10 and becomes 0xC405, which is 50181 unsigned
    // and is stored as -15355.
    return {0, uint8_t(channel), static_cast<int16_t>(static_cast<uint16_t>(energy)), distance, 0, 0, 0};
}
// Event record by its fields as stored.
LaserNode Ev(int code, int distance, int stamp, int size, int extra)
{
    // The parameters follow the order of the fields in the text line, whereas the record stores
    // extra before stamp. For code F4 the second and fourth text fields trade places, so
    // "12,0x1A,300,7" is expected as stamp 7 and extra 26.
    return {0, 0, int16_t(code), distance, extra, stamp, size};
}

// Fill for memory the decoder must leave alone. It is nonzero so that a slot wrongly cleared to
// zero is noticed as well.
constexpr uint8_t kCanary = 0xA5;

// One table row, initialised by position. A row that sets capacity therefore has to spell out
// disMax first, even when it wants the default of 30000.
struct StreamCase {
    const char* name;
    Bytes input;
    std::vector<LaserNode> expected;
    int32_t disMax = 30000;
    int32_t capacity = 16;
};

// Runs one decode over a canary-filled buffer, checks that the count lies in 0..capacity and that
// nothing after the last record changed, then returns just the records produced.
std::vector<LaserNode> Decode(const Bytes& input, int32_t capacity, int32_t disMax, int32_t* returned = nullptr)
{
    // Slots past the capacity are part of the buffer so a stray write shows.
    std::vector<LaserNode> out(size_t(capacity) + 4);
    // Overwrites the zeros left by the vector's constructor. This must come before the decode, or
    // untouched slots would not carry the canary.
    std::memset(out.data(), kCanary, out.size() * sizeof(LaserNode));
    const TLaserDecode decoder(3);
    const int32_t n = decoder.DecodeStream(out.data(), capacity, input.data(), int32_t(input.size()), disMax);
    if (returned) *returned = n;
    EXPECT_GE(n, 0);
    EXPECT_LE(n, capacity);
    const auto* raw = reinterpret_cast<const uint8_t*>(out.data() + n);
    // The check starts at the first unused slot, not at the capacity, so a rejected frame may not
    // leave partial data behind either. With capacity 16 and one record, the 19 slots from index 1
    // to 19 must be intact.
    for (size_t i = 0; i < (out.size() - size_t(n)) * sizeof(LaserNode); ++i) {
        if (raw[i] != kCanary) {
            ADD_FAILURE() << "slot " << n + int32_t(i / sizeof(LaserNode)) << " written past the result";
            break;
        }
    }
    // Drops the canary slots, so comparing the result with the expected vector checks the count
    // and the contents together.
    out.resize(size_t(n));
    return out;
}

// A complete 17-byte event line, CR LF included, whose record is Ev(0xE5, 1, 2, 3, 4).
const std::string kLine = "#CARTE5,1,2,3,4\r\n";

// Rows that look odd follow from two scan rules. Fields are found by commas, and the search runs
// past a line's end: "#CARTE0,5,6" followed by a line holding 7,8,9,10 gives 5, 6, 7, 8. After
// text, the scan resumes near the next terminator: Frame4(18, 0) is 30 09 00 80, of which 09 00 80
// is tried as a 3-byte frame. Its check bits are 0 but the bytes after the first hold one set bit,
// so it is dropped.
std::vector<StreamCase> StreamCases()
{
    // In 30 01 81 the check bits of 0x30 are 3, matching one set bit in 0x01 plus two in 0x81, and
    // the distance is 1 * 128 + 1 = 129. The limit is inclusive for 3-byte and 5-byte frames but
    // exclusive for 4-byte ones: at limit 500, distance 500 passes in the former and fails in the
    // latter. Angles from 5760 up ignore it.
    return {
        // Check value: all bits of B and C count, the terminator bit included.
        {"check mismatch", {0x00, 0x01, 0x81}, {}},
        {"check match", {0x30, 0x01, 0x81}, {R3(0, 129)}},
        {"channel and top distance", Frame3(7, 32767), {R3(7, 32767)}, 32767},
        {"bad check does not stop the scan", Cat({{0x10, 0x01, 0x81}, Frame3(2, 5)}), {R3(2, 5)}},

        // Distance limit per frame kind.
        {"3-byte at DisMax", Frame3(0, 500), {R3(0, 500)}, 500},
        {"3-byte above DisMax", Frame3(0, 501), {}, 500},
        {"4-byte below DisMax", Frame4(499, 100), {R4(499, 100)}, 500},
        {"4-byte at DisMax", Frame4(500, 100), {}, 500},
        {"4-byte last angle at DisMax", Frame4(4095, 5759), {}, 4095},
        {"marker passes any limit", Frame4(4000, 5768), {R4(4000, 5768)}, 100},
        {"first marker code at limit 0", Frame4(4095, 5760), {R4(4095, 5760)}, 0},
        {"highest marker code", Frame4(1, 8191), {R4(1, 8191)}, 0},
        {"5-byte at DisMax", Frame5(0, 500, 1000), {R5(0, 500, 1000)}, 500},
        {"5-byte above DisMax", Frame5(0, 501, 1000), {}, 500},
        {"5-byte energy above 32767 reads negative", Frame5(1, 16383, 0xC005), {R5(1, 16383, Frame5Energy(1, 0xC005))}},
        {"5-byte channel 0, top energy bits", Frame5(0, 7, 0x8000), {R5(0, 7, 0x8000)}},

        // Resynchronisation.
        {"leading terminators", {0x80, 0x80, 0x30, 0x01, 0x81}, {R3(0, 129)}},
        {"fragment dropped", Cat({{0x30, 0x81}, Frame3(0, 129)}), {R3(0, 129)}},
        {"tail of two bytes", Cat({Frame3(1, 5), {0x30, 0x01}}), {R3(1, 5)}},
        {"tail of a 4-byte frame", Cat({Frame4(10, 20), {0x10, 0x02, 0x03}}), {R4(10, 20)}},
        {"only terminators", {0x80, 0xFF, 0x81, 0x90}, {}},
        {"mixed kinds",
         Cat({Frame3(1, 100), Frame4(200, 300), Frame5(1, 400, 500), Frame4(1, 5770)}),
         {R3(1, 100), R4(200, 300), R5(1, 400, Frame5Energy(1, 500)), R4(1, 5770)}},

        // After a text run the scan resumes two bytes before the terminator.
        {"text then 3-byte frame", Cat({Text(kLine), Frame3(0, 129)}), {Ev(0xE5, 1, 2, 3, 4), R3(0, 129)}},
        {"text then 4-byte frame read from its 2nd byte",
         Cat({Text(kLine), {0x00}, Frame3(1, 300)}),
         {Ev(0xE5, 1, 2, 3, 4), R3(1, 300)}},
        {"text then real 4-byte frame is lost",
         Cat({Text(kLine), Frame4(18, 0), Frame3(0, 129)}),
         {Ev(0xE5, 1, 2, 3, 4), R3(0, 129)}},
        {"text then 5-byte frame read from its 3rd byte",
         Cat({Text(kLine), {0x00, 0x00}, Frame3(2, 77)}),
         {Ev(0xE5, 1, 2, 3, 4), R3(2, 77)}},
        {"binary junk without a line", Cat({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, Frame3(0, 1)}), {R3(0, 1)}},

        // Event lines.
        {"F4 swaps fields 2 and 4", Text("#CARTF4,12,0x1A,300,7\r\n"), {Ev(0xF4, 12, 7, 300, 26)}},
        {"E5", Text("#CARTE5,1,2,3,4"), {Ev(0xE5, 1, 2, 3, 4)}},
        {"FF", Text("#CARTFF,9,8,7,6\n"), {Ev(0xFF, 9, 8, 7, 6)}},
        {"lower-case code digit", Text("#CARTe5,1,2,3,4\r\n"), {}},
        {"lower-case low digit", Text("#CARTEa,1,2,3,4\r\n"), {}},
        {"code not E or F", Text("#CARTD5,1,2,3,4\r\n"), {}},
        {"not CART", Text("#CARXE5,1,2,3,4\r\n"), {}},
        {"spaces inside fields", Text("#CARTE0, 1 2 ,3 4, 5,6 \r\n"), {Ev(0xE0, 12, 34, 5, 6)}},
        {"fields end at other characters", Text("#CARTE0,12a9,7;,8x,9\r\n"), {Ev(0xE0, 12, 7, 8, 9)}},
        {"missing fields are 0", Text("#CARTE1,5\r\nxxxx"), {Ev(0xE1, 5, 0, 0, 0)}},
        {"comma with nothing after it", Text("#CARTE1abcdef,"), {}},
        {"no comma", Text("#CARTE1abcdefgh\r\n"), {}},
        {"fewer commas borrow from the next line",
         Text("#CARTE0,5,6\r\n#CARTE1,7,8,9,10\r\n"),
         {Ev(0xE0, 5, 6, 7, 8), Ev(0xE1, 7, 8, 9, 10)}},
        {"lines split by #", Text("#CARTE0,1,2,3,4#CARTE1,5,6,7,8"), {Ev(0xE0, 1, 2, 3, 4), Ev(0xE1, 5, 6, 7, 8)}},
        {"8-byte line ignored", Text("#CARTE5,#CARTE6,7,8,9,10\r\n"), {Ev(0xE6, 7, 8, 9, 10)}},
        {"9-byte line read", Text("#CARTE5,1#CARTE6,7,8,9,10\r\n"), {Ev(0xE5, 1, 7, 8, 9), Ev(0xE6, 7, 8, 9, 10)}},
        {"8-byte line with its LF ignored", Text("#CARTE5\n#CARTE6,7,8,9,10\r\n"), {Ev(0xE6, 7, 8, 9, 10)}},
        {"9-byte line with its LF read",
         Text("#CARTE5,\n#CARTE6,7,8,9,10\r\n"),
         {Ev(0xE5, 0, 7, 8, 9), Ev(0xE6, 7, 8, 9, 10)}},
        {"run of 10 bytes holds nothing", Text("#CARTE5,12"), {}},
        {"run of 11 bytes", Text("#CARTE5,123"), {Ev(0xE5, 123, 0, 0, 0)}},
        {"text before the #", Text("abc\r\n#CARTE2,1,2,3,4\r\n"), {Ev(0xE2, 1, 2, 3, 4)}},

        // Capacity honoured to the record.
        {"capacity 0", Cat({Frame3(0, 1), Text(kLine)}), {}, 30000, 0},
        {"capacity 1 frames", Cat({Frame3(0, 1), Frame3(0, 2)}), {R3(0, 1)}, 30000, 1},
        {"capacity 1 event lines", Text("#CARTE0,1,2,3,4\r\n#CARTE1,5,6,7,8\r\n"), {Ev(0xE0, 1, 2, 3, 4)}, 30000, 1},
        {"capacity reached inside a run",
         Cat({Frame3(0, 1), Text("#CARTE0,1,2,3,4\r\n#CARTE1,5,6,7,8\r\n")}),
         {R3(0, 1), Ev(0xE0, 1, 2, 3, 4)},
         30000,
         2},
        {"capacity 2 stops before later frames",
         Cat({Frame3(0, 1), Frame3(0, 2), Frame3(0, 3)}),
         {R3(0, 1), R3(0, 2)},
         30000,
         2},
    };
}

TEST(DecodeStream, ByteStringsGiveTheirRecords)
{
    // The trace adds the row's name to a failure message, and EXPECT_EQ lets the remaining rows
    // run after a mismatch.
    for (const StreamCase& c : StreamCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.input, c.capacity, c.disMax), c.expected);
    }
}

TEST(DecodeStream, EmptyAndInvalidArguments)
{
    // Every decode below spoils one argument and keeps the others usable. The frame is valid and
    // within the limit, so a result of 0 comes from the spoiled argument and not from a rejected
    // frame.
    const TLaserDecode decoder(3);
    LaserNode node{};
    const Bytes frame = Frame3(0, 1);
    EXPECT_EQ(decoder.DecodeStream(&node, 1, frame.data(), 0, 30000), 0);
    EXPECT_EQ(decoder.DecodeStream(&node, 1, frame.data(), -5, 30000), 0);
    EXPECT_EQ(decoder.DecodeStream(&node, -1, frame.data(), 3, 30000), 0);
    EXPECT_EQ(decoder.DecodeStream(nullptr, 1, frame.data(), 3, 30000), 0);
    EXPECT_EQ(decoder.DecodeStream(&node, 1, nullptr, 3, 30000), 0);
    EXPECT_EQ(decoder.FormatCode(), 3);
}

// Field 2: decimal, or a 32-bit hex pattern behind an "0x"/"x" prefix.
TEST(ParseCartLine, SecondField)
{
    // Spaces are skipped and at most 10 characters are kept, prefix included, so "0xFFFFFFFF" just
    // fits while "00000000026" loses its 6 and reads as 2. Decimal values above 2147483647 give 0,
    // but eight hex digits are taken as a bit pattern, which makes 0xFFFFFFFF equal -1.
    const struct {
        const char* field;
        int32_t stamp;
    } cases[] = {
        {"26", 26},
        {"1A", 0},  // hex digits without the prefix do not convert
        {"0x1A", 26},
        {"0X1a", 26},
        {"x1A", 26},
        {"X1A", 26},
        {"0xFFFFFFFF", -1},
        {"0x7fffffff", 2147483647},
        {"x12345678", 0x12345678},
        {"x123456789", 0},  // 9 hex digits
        {"0x", 0},
        {"x", 0},
        {"0xx1", 0},
        {"0x1G", 1},  // G ends the field
        {"", 0},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"9999999999", 0},
        {"12345678901", 1234567890},  // only 10 characters are collected
        {"00000000026", 2},
        {" 1 2 ", 12},
        {"-5", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // Code E0 keeps the fields in text order; F4 would move the second field into Extra. The
        // neighbours 1, 3 and 4 are fixed so the checks below also show that an odd or empty
        // second field does not shift the others.
        const std::string line = std::string("#CARTE0,1,") + c.field + ",3,4\r\n";
        LaserNode node{};
        // Fatal on failure, because a rejected line writes no record and the field checks would
        // then look at the zeros set above.
        ASSERT_TRUE(
            TLaserDecode::ParseCartLine(&node, reinterpret_cast<const uint8_t*>(line.data()), int32_t(line.size())));
        EXPECT_EQ(node.Stamp, c.stamp);
        EXPECT_EQ(node.Distance, 1);
        EXPECT_EQ(node.Size, 3);
        EXPECT_EQ(node.Extra, 4);
    }
}

TEST(ParseCartLine, RejectsAndBounds)
{
    // The shortest accepted line has 9 bytes: "#CARTE5,1" passes whole but fails when given as 8.
    // A comma must also have something after it, so "#CARTE5,," is a line with empty fields while
    // "#CARTE5abc," is rejected.
    const struct {
        const char* text;
        int32_t length;  // -1: whole text
        bool ok;
    } cases[] = {
        {"#CARTE5,1,2,3,4", -1, true},  {"#CARTE5,1", -1, true},       {"#CARTE5,1", 8, false},  // fewer than 9 bytes
        {"#CARTE5,,", -1, true},        {"#CARTE5abc,", -1, false},    {"#CARTG5,1,2,3,4", -1, false},
        {"#cartE5,1,2,3,4", -1, false}, {"#CARTE5,1,2,3,4", 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const int32_t length = c.length < 0 ? int32_t(std::strlen(c.text)) : c.length;
        LaserNode node;
        // Filled afresh for every row, so a write made for a rejected line shows up in the first
        // byte, where an accepted record holds type 0.
        std::memset(&node, kCanary, sizeof node);
        const bool ok = TLaserDecode::ParseCartLine(&node, reinterpret_cast<const uint8_t*>(c.text), length);
        EXPECT_EQ(ok, c.ok);
        if (!ok) {
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(&node)[0], kCanary) << "record written on failure";
        }
    }
    // The field scan stops at the length given, not at the text's end.
    const char* text = "#CARTE5,12345";
    LaserNode node{};
    // Ten bytes end the text after "#CARTE5,12", so the first field is 12 although more digits
    // follow in memory.
    ASSERT_TRUE(TLaserDecode::ParseCartLine(&node, reinterpret_cast<const uint8_t*>(text), 10));
    EXPECT_EQ(node.Distance, 12);
}

TEST(FrameHelpers, ChecksAndFrameEnd)
{
    // Set bits per byte after the first are 7, 1, 2 and 1. The sums 8, 10 and 11, taken modulo 8,
    // give check values 0, 2 and 3 for the three frame lengths.
    const uint8_t f5[] = {0x00, 0x7F, 0x01, 0x03, 0x80};
    EXPECT_EQ(TLaserDecode::GetCrcPackage3Byte(f5), (7 + 1) & 7);
    EXPECT_EQ(TLaserDecode::GetCrcPackage4Byte(f5), (7 + 1 + 2) & 7);
    EXPECT_EQ(TLaserDecode::GetCrcPackage5Byte(f5), (7 + 1 + 2 + 1) & 7);
    // The result is the index of the first byte with its top bit set, here 4. When no such byte
    // lies within the length the result is the length itself, as the next call shows, so callers
    // must compare it with the length before using it as an index.
    EXPECT_EQ(TLaserDecode::FindFrameEnd(f5, 5), 4);
    EXPECT_EQ(TLaserDecode::FindFrameEnd(f5, 4), 4);
    EXPECT_EQ(TLaserDecode::FindFrameEnd(f5 + 4, 1), 0);

    // A rejected frame leaves the record alone.
    LaserNode node;
    std::memset(&node, kCanary, sizeof node);
    // The bytes after the first hold three set bits but the check bits say 0, so the frame fails
    // on its check value and not on the distance limit.
    const uint8_t bad[] = {0x00, 0x01, 0x81};
    EXPECT_FALSE(TLaserDecode::DecodeFrame3(&node, bad, 30000));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&node)[5], kCanary);
}

// The run parser keeps a forward cache of commas; it must agree with
// parsing every line on its own, whatever the text.
TEST(ParseTextRun, AgreesWithLineByLineOnRandomText)
{
    // Commas and '#' are repeated to make them more frequent, since field and line boundaries are
    // where the two parsers could disagree.
    const std::string alphabet = "#CARTEF05Ax, ,,,\r\n9#";
    // A fixed seed gives the same texts on each run, so a failure can be reproduced.
    std::mt19937 rng(20240601);
    for (int round = 0; round < 3000; ++round) {
        const size_t length = rng() % 200;
        std::string text;
        while (text.size() < length) {
            // About one step in four adds a whole line start, because single random characters
            // would seldom spell one. Such a step adds 7 characters, so the text may end up to 6
            // past the drawn length.
            if (rng() % 4 == 0)
                text += "#CARTE" + std::string(1, "0F5A"[rng() % 4]);
            else
                text += alphabet[rng() % alphabet.size()];
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        LaserNode fast[64], slow[64];
        std::memset(fast, 0, sizeof fast);
        std::memset(slow, 0, sizeof slow);
        // Ranges over 0..63, which fits the 64-slot arrays and often makes both parsers stop at
        // the capacity before the text ends.
        const int32_t capacity = int32_t(rng() % 64);
        const int32_t a = TLaserDecode::ParseTextRun(fast, capacity, bytes, int32_t(text.size()));
        const int32_t b = LineByLine(slow, capacity, bytes, int32_t(text.size()));
        // The counts must agree before the loop below compares records up to that count.
        ASSERT_EQ(a, b) << text;
        for (int32_t i = 0; i < a; ++i) ASSERT_EQ(fast[i], slow[i]) << "record " << i << " of " << text;
    }
}

// Keeps every progress call in three parallel vectors, where the same index belongs to the same
// call. The text is copied into a string, so it stays valid after the call returns.
class RecordingProgress final : public IDecodeProgress {
public:
    std::vector<int32_t> positions;
    std::vector<int32_t> maximums;
    std::vector<std::string> texts;
    void SetProgress(const char* text, int32_t position, int32_t maximum) override
    {
        texts.emplace_back(text);
        positions.push_back(position);
        maximums.push_back(maximum);
    }
};

TEST(DecodeStream, ReportsEvery256KiBBoundary)
{
    // 32 MiB of 3-byte frames, all above the limit: the whole input is read
    // and nothing needs room in the output.
    const Bytes frame = Frame3(0, 100);
    // 32 MiB is not a multiple of 3: the loop below stops before the last two bytes, which stay
    // zero and form no frame.
    Bytes input(32u << 20);
    for (size_t i = 0; i + 3 <= input.size(); i += 3) std::memcpy(&input[i], frame.data(), 3);

    RecordingProgress progress;
    LaserNode node{};
    const TLaserDecode decoder(3);
    // Distance 100 exceeds the limit of 50, so no record is produced and a capacity of 1 never
    // ends the scan early.
    EXPECT_EQ(decoder.DecodeStream(&node, 1, input.data(), int32_t(input.size()), 50, &progress), 0);
    std::vector<int32_t> expected;
    // 32 MiB divided by 256 KiB is 128, the maximum passed to each call. Reports come at the 127
    // boundaries inside the input; the end of the input is not reported.
    for (int32_t i = 1; i <= 127; ++i) expected.push_back(i);
    EXPECT_EQ(progress.positions, expected);
    EXPECT_EQ(progress.maximums, std::vector<int32_t>(127, 128));
    // Fatal on failure, since front() on an empty vector is undefined.
    ASSERT_FALSE(progress.texts.empty());
    EXPECT_EQ(progress.texts.front(), "解析数据文件...");

    // Just under one unit: no report.
    RecordingProgress small;
    EXPECT_EQ(decoder.DecodeStream(&node, 1, input.data(), 262143, 50, &small), 0);
    EXPECT_TRUE(small.positions.empty());
}

// Where a stream that may go on can be cut: after its last frame, or after
// an event line that nothing to come can change, never inside a unit, and
// never holding back more than the limit.
TEST(DecodableLength, CutsAfterTheLastUnitNothingToComeCanChange)
{
    // These literals become strings through a null-terminated pointer, so a zero byte inside one
    // would cut it short; the samples avoid zero bytes.
    const std::string frame = "\x30\x01\x81";  // a valid 3-byte frame
    const std::string line = "#CARTE5,1,2,3,4\r\n";
    // Longer than the 256-byte holding limit used below, so these cases force a cut where shorter
    // text would simply wait.
    const std::string junk(300, 'x');
    const std::string rest13 = "0123456789abc";  // kTextRest bytes of text
    // The wanted value is how many leading bytes can be decoded now; the rest is held for later. A
    // 17-byte line with 13 bytes after it gives 17, with 12 bytes it gives 0. For 300 bytes of
    // junk the limit forces a cut at 287, which leaves 13 bytes, enough to keep a line start or
    // frame that has only begun to arrive.
    struct Case {
        const char* what;
        std::string bytes;
        size_t want;
    } cases[] = {
        {"a frame", frame, 3},
        {"a frame, then the start of the next", frame + "\x30\x01", 3},
        // With up to 4 bytes more before a terminator the line's text would
        // reach into them and they would not be read as a 4- or 5-byte frame.
        {"a complete line at the end waits", line, 0},
        {"a frame, a line, the start of a frame", frame + line + "\x30\x01", 3},
        {"a line followed by 12 bytes waits", line + rest13.substr(1), 0},
        {"a line followed by 13 bytes is decoded", line + rest13, line.size()},
        {"two lines, 13 bytes after the second", line + line + rest13, 2 * line.size()},
        {"two lines, the second at the end", line + line + "\x30\x01", line.size()},
        {"a line whose LF has not come", "#CARTE5,1,2,3,4\r", 0},
        {"a line ended by CR alone", "#CARTE5,1,2,3,4\r#CARTE5,1,2,3,4\r\n", 16},
        {"a line without its end", "#CARTE5,1,2,3,4", 0},
        {"a short line whose fields the next line completes", "#CARTE5,1\r\n" + line + rest13, 11 + line.size()},
        {"two short lines: the fields are still open", "#CARTE5,1\r\n#CARTE6,1\r\n" + rest13, 0},
        {"other short text may still be a frame's start", "#RS 12\r\n" + rest13, 0},
        {"a frame beginning with # and LF", frame + "#\n", 3},
        {"a frame after a line", line + frame, line.size() + 3},
        {"a frame, then a frame's first byte that reads as LF", frame + "\x0a", 3},
        {"a long rest without a line or #: 13 bytes stay", junk, junk.size() - 13},
        {"a long rest ending in a line start", junk + "#CARTE5,1", junk.size() + 9 - 13},
        {"a long rest with a line start further back", junk + "#CARTE5,1" + rest13, junk.size()},
        {"an open line held back too long", "#CARTE5,1\r\n" + junk + "\n" + "#CARTE" + rest13, 11 + junk.size() + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
        // The last argument is the most that may be held back. In the last row 331 bytes arrive
        // and the open first line would hold them all, so the cut falls at 312, just before the
        // final line start.
        EXPECT_EQ(TLaserDecode::DecodableLength(p, int32_t(c.bytes.size()), 256), int32_t(c.want));
    }
}

}  // namespace
