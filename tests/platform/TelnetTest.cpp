/*
 * Checks the telnet client codec byte for byte: the line data it passes on, what it queues in
 * Output(), what it records in Report() and when it sets Fault(). Small builders assemble a
 * server's stream, the tests feed it to fresh clients, and the results are compared with values
 * written out by hand. Several streams are also cut at every position or fed one byte at a time,
 * because the decoder must carry its state from one Receive() call to the next. StartAndSend()
 * stands for a connection that has sent its opening, so that Output() then shows only what came
 * later.
 */
#include "platform/Telnet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using klb::ComPortReport;
using klb::LineSettings;
using klb::TelnetClient;
using namespace klb::telnet;

using Bytes = std::vector<uint8_t>;

// Joins the parts as they are, without escaping, so any 0xFF meant as data must already be doubled
// by the caller.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Cmd(uint8_t command, uint8_t option) { return {kIac, command, option}; }

// Every 0xFF doubled, written here without the codec so that a fault in its
// Escape() cannot hide in the fixtures.
Bytes Doubled(const Bytes& in)
{
    Bytes out;
    for (uint8_t b : in) {
        out.push_back(b);
        if (b == kIac) out.push_back(kIac);
    }
    return out;
}

// A subnegotiation as a server sends it: its content escaped and framed.
Bytes Subneg(const Bytes& content) { return Cat({{kIac, kSb}, Doubled(content), {kIac, kSe}}); }

// Framing around content that is written out already escaped, as expected
// on the wire.
Bytes Framed(const Bytes& wire) { return Cat({{kIac, kSb}, wire, {kIac, kSe}}); }

// The position must not exceed the stream's length. At 0 and at the very end one of the two calls
// is empty, which must change nothing. Receive() appends, so both calls share one buffer.
Bytes FeedSplit(TelnetClient& t, const Bytes& stream, std::size_t at)
{
    Bytes data;
    t.Receive(stream.data(), at, data);
    t.Receive(stream.data() + at, stream.size() - at, data);
    return data;
}

Bytes FeedBytewise(TelnetClient& t, const Bytes& stream)
{
    Bytes data;
    for (uint8_t b : stream) t.Receive(&b, 1, data);
    return data;
}

// A client that has sent its opening, as the line has after connecting.
void StartAndSend(TelnetClient& t)
{
    t.Start();
    t.Output().clear();
}

// Puts all nine fields into one text, so a single comparison covers the whole report and a
// mismatch prints both sides. An unknown parity is 0 and is shown as "-", which keeps a NUL
// character out of the text.
std::string Describe(const ComPortReport& r)
{
    std::ostringstream s;
    s << "accepted " << r.accepted << ", refused " << r.refused << ", baud " << r.baud << ", bits " << r.dataBits
      << ", parity " << (r.parity ? std::string(1, r.parity) : std::string("-")) << ", stop " << r.stopBits
      << ", line answers " << r.lineAnswers << ", control answers " << r.controlAnswers << ", purge answers "
      << r.purgeAnswers;
    return s.str();
}

// Four commands of three bytes, 12 in all. The tests compare Output() exactly, so the order counts
// as well.
const Bytes kOpening = Cat({Cmd(kWill, kOptComPort), Cmd(kWill, kOptBinary), Cmd(kDo, kOptBinary), Cmd(kDo, kOptSga)});

// --- The line's bytes ---------------------------------------------------

struct Payload {
    const char* name;
    Bytes bytes;
};

std::vector<Payload> RoundTripPayloads()
{
    Bytes ordered;
    for (int v = 0; v < 256; ++v) ordered.push_back(static_cast<uint8_t>(v));
    Bytes repeated;
    for (int v = 0; v < 256; ++v) repeated.insert(repeated.end(), 3, static_cast<uint8_t>(v));
    Bytes runs;  // runs of 0xFF of every length up to 5, between and at the ends
    // Each run is followed by its own length as a plain byte. A run of 3 travels as six 0xFF
    // bytes, so a decoder that loses count of the pairs gives a wrong run or takes the next byte
    // for a command.
    for (int len = 1; len <= 5; ++len) {
        runs.insert(runs.end(), static_cast<std::size_t>(len), kIac);
        runs.push_back(static_cast<uint8_t>(len));
    }
    // Ends the payload on 0xFF, so that the last pair has nothing after it to complete a mistaken
    // command.
    runs.insert(runs.end(), 4, kIac);
    return {{"every value in order", ordered},
            {"every value three times", repeated},
            {"runs of 0xFF", runs},
            {"only 0xFF", Bytes(7, kIac)},
            {"commands as data", Cat({Cmd(kDo, kOptComPort), {kIac, kSb, kOptComPort, 101, kIac, kSe}})}};
}

TEST(TelnetLineBytes, EscapeAppendsWithEvery0xFFDoubled)
{
    Bytes out{0x42};
    // Three of these five bytes are 0xFF, so Escape() adds eight bytes after the one already in
    // the buffer.
    const Bytes in{kIac, 0x00, kIac, kIac, 0xFE};
    TelnetClient::Escape(in.data(), in.size(), out);
    EXPECT_EQ(out, (Bytes{0x42, kIac, kIac, 0x00, kIac, kIac, kIac, kIac, 0xFE}));
}

TEST(TelnetLineBytes, EveryByteValueComesBackWhereverTheStreamIsCut)
{
    for (const auto& [name, payload] : RoundTripPayloads()) {
        SCOPED_TRACE(name);
        Bytes wire;
        TelnetClient::Escape(payload.data(), payload.size(), wire);
        ASSERT_EQ(wire, Doubled(payload));
        // The end is included, so the cuts run from before the first byte to after the last. Among
        // them are those between the two halves of a doubled 0xFF, where the first call ends on an
        // IAC whose meaning only the next call can settle.
        for (std::size_t at = 0; at <= wire.size(); ++at) {
            TelnetClient t;
            ASSERT_EQ(FeedSplit(t, wire, at), payload) << "cut at " << at;
            ASSERT_TRUE(t.Output().empty()) << "cut at " << at;
            ASSERT_EQ(t.Fault(), "");
        }
        TelnetClient t;
        EXPECT_EQ(FeedBytewise(t, wire), payload);
        EXPECT_TRUE(t.Output().empty());
    }
}

TEST(TelnetLineBytes, CommandsOfTwoBytesAndStrayBytesAfterIacAreDropped)
{
    std::vector<uint8_t> after;
    // Stops before 250, which opens a subnegotiation; the four commands after that carry an option
    // byte and so are not two bytes long.
    for (int c = 241; c <= 249; ++c) after.push_back(static_cast<uint8_t>(c));  // NOP .. GA
    after.push_back(kSe);  // SE outside a subnegotiation
    after.push_back('A');  // no command at all
    for (uint8_t c : after) {
        SCOPED_TRACE(static_cast<int>(c));
        TelnetClient t;
        // The byte is tried twice: after a plain IAC, and after three in a row, where the first
        // two are one data byte and only the third starts a command. Just 'a', 'b' and a single
        // 0xFF may come out.
        const Bytes stream{'a', kIac, c, 'b', kIac, kIac, kIac, c};
        Bytes data;
        t.Receive(stream.data(), stream.size(), data);
        EXPECT_EQ(data, (Bytes{'a', 'b', kIac}));
        EXPECT_TRUE(t.Output().empty());
        EXPECT_EQ(t.Fault(), "");
    }
}

// --- Negotiation -----------------------------------------------------------

TEST(TelnetNegotiation, StartSendsTheOpeningOnce)
{
    TelnetClient t;
    t.Start();
    EXPECT_EQ(t.Output(), kOpening);
    t.Start();  // asked for already: nothing again
    EXPECT_EQ(t.Output(), kOpening);
}

// What a serial server speaking COM-PORT-OPTION sends after our opening and
// our line request for 460800 8N1, with line bytes between its commands
// (among them CR, LF and NUL, which a binary line passes untouched).
const Bytes kTypicalServer = Cat({Cmd(kDo, kOptComPort),
                                  Cmd(kWill, kOptBinary),
                                  Text("ab"),
                                  Cmd(kDo, kOptBinary),
                                  Cmd(kWill, kOptSga),
                                  Subneg({kOptComPort, 101, 0x00, 0x07, 0x08, 0x00}),
                                  {kIac, kIac, '\r', 0x00},
                                  Subneg({kOptComPort, 102, 8}),
                                  {'\r', '\n'},
                                  Subneg({kOptComPort, 103, 1}),
                                  Text("c"),
                                  Subneg({kOptComPort, 104, 1}),
                                  Text("z")});
// The doubled 0xFF arrives as one byte, while the NUL after the CR stays, since nothing is
// translated on this line.
const Bytes kTypicalData{'a', 'b', kIac, '\r', 0x00, '\r', '\n', 'c', 'z'};

TEST(TelnetNegotiation, TypicalServerExchangeFillsTheReportWithoutAnswers)
{
    // Fields not named keep their defaults. The baud bytes 00 07 08 00 are 7 * 65536 + 8 * 256 =
    // 460800, and the answers 101 to 104 count one each, which makes four.
    const ComPortReport want{
        .accepted = true, .baud = 460800, .dataBits = 8, .parity = 'N', .stopBits = 1, .lineAnswers = 4};
    for (std::size_t at = 0; at <= kTypicalServer.size(); ++at) {
        TelnetClient t;
        // With the opening already out, the server's DO and WILL merely confirm what was asked
        // for, which is why no answer may follow.
        StartAndSend(t);
        ASSERT_EQ(FeedSplit(t, kTypicalServer, at), kTypicalData) << "cut at " << at;
        ASSERT_TRUE(t.Output().empty()) << "cut at " << at;
        ASSERT_EQ(Describe(t.Report()), Describe(want)) << "cut at " << at;
        ASSERT_EQ(t.Fault(), "");
    }
    TelnetClient t;
    StartAndSend(t);
    EXPECT_EQ(FeedBytewise(t, kTypicalServer), kTypicalData);
    EXPECT_TRUE(t.Output().empty());
    EXPECT_EQ(Describe(t.Report()), Describe(want));
}

// The same command can need different answers depending on the started field: a DO of an option we
// offered is a confirmation, while without the offer it is a request that has to be agreed to or
// refused.
struct AnswerCase {
    const char* name;
    bool started;  // our opening went out before the server's bytes
    Bytes server;
    Bytes answer;
};

// An answer goes out only when an option changes state or is refused; answering confirmations as
// well could keep both sides confirming each other forever. Direction matters too: the client lets
// the server suppress go-ahead but refuses to do so itself, and it offers COM-PORT but does not
// accept the server's offer of it. Binary is agreed to both ways.
TEST(TelnetNegotiation, AnswersOnlyWhatChangesOrRefuses)
{
    const AnswerCase cases[] = {
        {"unsupported DO refused", false, Cmd(kDo, 24), Cmd(kWont, 24)},
        {"unsupported DO refused after the opening", true, Cmd(kDo, kOptSga), Cmd(kWont, kOptSga)},
        {"unsupported WILL refused", true, Cmd(kWill, 1), Cmd(kDont, 1)},
        {"WILL COM-PORT from the server refused", true, Cmd(kWill, kOptComPort), Cmd(kDont, kOptComPort)},
        {"DO of what we asked to do: no answer", true, Cat({Cmd(kDo, kOptComPort), Cmd(kDo, kOptBinary)}), {}},
        {"WILL of what we asked for: no answer", true, Cat({Cmd(kWill, kOptBinary), Cmd(kWill, kOptSga)}), {}},
        {"unasked DO agreed once", false, Cat({Cmd(kDo, kOptComPort), Cmd(kDo, kOptComPort), Cmd(kDo, kOptBinary)}),
         Cat({Cmd(kWill, kOptComPort), Cmd(kWill, kOptBinary)})},
        {"unasked WILL agreed once", false, Cat({Cmd(kWill, kOptSga), Cmd(kWill, kOptSga)}), Cmd(kDo, kOptSga)},
        {"repeated confirmation: no answer", true, Cat({Cmd(kDo, kOptBinary), Cmd(kDo, kOptBinary)}), {}},
        {"DONT of what we asked: no answer", true, Cmd(kDont, kOptBinary), {}},
        {"WONT of what we asked for: no answer", true, Cmd(kWont, kOptSga), {}},
        {"DONT after agreeing: WONT once", true,
         Cat({Cmd(kDo, kOptBinary), Cmd(kDont, kOptBinary), Cmd(kDont, kOptBinary)}), Cmd(kWont, kOptBinary)},
        {"WONT after agreeing: DONT once", true, Cat({Cmd(kWill, kOptSga), Cmd(kWont, kOptSga), Cmd(kWont, kOptSga)}),
         Cmd(kDont, kOptSga)},
        {"off, on again: agreed anew", true, Cat({Cmd(kDo, kOptBinary), Cmd(kDont, kOptBinary), Cmd(kDo, kOptBinary)}),
         Cat({Cmd(kWont, kOptBinary), Cmd(kWill, kOptBinary)})},
        {"DONT and WONT of what is off: no answer",
         false,
         Cat({Cmd(kDont, 24), Cmd(kWont, 24), Cmd(kDont, kOptBinary)}),
         {}},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        TelnetClient t;
        if (c.started) StartAndSend(t);
        Bytes data;
        t.Receive(c.server.data(), c.server.size(), data);
        EXPECT_EQ(t.Output(), c.answer);
        EXPECT_TRUE(data.empty());
        EXPECT_EQ(t.Fault(), "");
    }
}

// The server's two requests are agreed to first, so Start() adds only the two binary requests. All
// four commands of the opening are still sent once each, in another order.
TEST(TelnetNegotiation, StartAfterTheServerAskedDoesNotAskAgain)
{
    TelnetClient t;
    const Bytes server = Cat({Cmd(kDo, kOptComPort), Cmd(kWill, kOptSga)});
    Bytes data;
    t.Receive(server.data(), server.size(), data);
    t.Start();
    EXPECT_EQ(t.Output(),
              Cat({Cmd(kWill, kOptComPort), Cmd(kDo, kOptSga), Cmd(kWill, kOptBinary), Cmd(kDo, kOptBinary)}));
}

struct RefusalCase {
    const char* name;
    Bytes server;
    bool accepted;
    bool refused;
    Bytes answer;
};

// The latest command decides, and it clears the opposite flag. A DONT that turns down our offer
// needs no answer, one that withdraws an agreed option is confirmed with WONT, and a DO after a
// refusal is agreed to anew with WILL.
TEST(TelnetNegotiation, ComPortAcceptanceAndRefusal)
{
    const RefusalCase cases[] = {
        {"accepted", Cmd(kDo, kOptComPort), true, false, {}},
        {"refused outright", Cmd(kDont, kOptComPort), false, true, {}},
        {"accepted, then withdrawn", Cat({Cmd(kDo, kOptComPort), Cmd(kDont, kOptComPort)}), false, true,
         Cmd(kWont, kOptComPort)},
        {"refused, then asked for", Cat({Cmd(kDont, kOptComPort), Cmd(kDo, kOptComPort)}), true, false,
         Cmd(kWill, kOptComPort)},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TelnetClient t;
        StartAndSend(t);
        Bytes data;
        t.Receive(c.server.data(), c.server.size(), data);
        EXPECT_EQ(t.Report().accepted, c.accepted);
        EXPECT_EQ(t.Report().refused, c.refused);
        EXPECT_EQ(t.Output(), c.answer);
    }
}

// --- COM-PORT answers -----------------------------------------------------

struct ReportCase {
    const char* name;
    Bytes content;  // between IAC SB and IAC SE, unescaped
    ComPortReport want;
};

// An answer that is too short or has an unknown value leaves the report as it was and is not
// counted. Extra bytes after a complete value are ignored, so 102 with 5, 9, 9 still reads as 5
// data bits. Parity codes 1 to 5 become N, O, E, M and S. A baud of 0x80000000 is one more than an
// int can hold, so it is kept as the largest int instead of turning negative.
TEST(TelnetComPort, ServerAnswersUpdateTheReport)
{
    constexpr int kIntMax = std::numeric_limits<int>::max();
    const ReportCase cases[] = {
        {"baud", {kOptComPort, 101, 0x00, 0x07, 0x08, 0x00}, {.baud = 460800, .lineAnswers = 1}},
        {"baud with 0xFF bytes", {kOptComPort, 101, 0x00, 0x01, 0xFF, 0xFF}, {.baud = 131071, .lineAnswers = 1}},
        {"baud INT32_MAX", {kOptComPort, 101, 0x7F, 0xFF, 0xFF, 0xFF}, {.baud = kIntMax, .lineAnswers = 1}},
        {"baud above INT32_MAX kept as INT32_MAX",
         {kOptComPort, 101, 0x80, 0x00, 0x00, 0x00},
         {.baud = kIntMax, .lineAnswers = 1}},
        {"baud all ones kept as INT32_MAX",
         {kOptComPort, 101, 0xFF, 0xFF, 0xFF, 0xFF},
         {.baud = kIntMax, .lineAnswers = 1}},
        {"baud too short", {kOptComPort, 101, 0x00, 0x07, 0x08}, {}},
        {"data size", {kOptComPort, 102, 7}, {.dataBits = 7, .lineAnswers = 1}},
        {"data size with bytes after it", {kOptComPort, 102, 5, 9, 9}, {.dataBits = 5, .lineAnswers = 1}},
        {"data size without value", {kOptComPort, 102}, {}},
        {"parity none", {kOptComPort, 103, 1}, {.parity = 'N', .lineAnswers = 1}},
        {"parity odd", {kOptComPort, 103, 2}, {.parity = 'O', .lineAnswers = 1}},
        {"parity even", {kOptComPort, 103, 3}, {.parity = 'E', .lineAnswers = 1}},
        {"parity mark", {kOptComPort, 103, 4}, {.parity = 'M', .lineAnswers = 1}},
        {"parity space", {kOptComPort, 103, 5}, {.parity = 'S', .lineAnswers = 1}},
        {"parity 0 unreadable", {kOptComPort, 103, 0}, {}},
        {"parity 6 unreadable", {kOptComPort, 103, 6}, {}},
        {"stop 1", {kOptComPort, 104, 1}, {.stopBits = 1, .lineAnswers = 1}},
        {"stop 2", {kOptComPort, 104, 2}, {.stopBits = 2, .lineAnswers = 1}},
        {"stop 1.5", {kOptComPort, 104, 3}, {.stopBits = 3, .lineAnswers = 1}},
        {"stop 0 unreadable", {kOptComPort, 104, 0}, {}},
        {"stop 4 unreadable", {kOptComPort, 104, 4}, {}},
        {"set-control answer", {kOptComPort, 105, 1}, {.controlAnswers = 1}},
        {"purge answer", {kOptComPort, 112, 3}, {.purgeAnswers = 1}},
        {"line state notice", {kOptComPort, 106, 0x60}, {}},
        {"modem state notice", {kOptComPort, 107, 0x30}, {}},
        {"a client's request is no answer", {kOptComPort, 1, 0x00, 0x07, 0x08, 0x00}, {}},
        {"another option", {24, 101, 0x00, 0x07, 0x08, 0x00}, {}},
        {"option only", {kOptComPort}, {}},
        {"empty", {}, {}},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        TelnetClient t;
        StartAndSend(t);
        // The markers on both sides show whether any of the content leaks into the line data and
        // whether decoding goes back to plain bytes right after the end.
        const Bytes stream = Cat({Text("<"), Subneg(c.content), Text(">")});
        Bytes data;
        t.Receive(stream.data(), stream.size(), data);
        EXPECT_EQ(data, Text("<>"));
        EXPECT_EQ(Describe(t.Report()), Describe(c.want));
        EXPECT_TRUE(t.Output().empty());
        EXPECT_EQ(t.Fault(), "");
    }
}

TEST(TelnetComPort, SubnegotiationCutAnywhereAcrossCalls)
{
    const Bytes stream = Cat({Text("x"),
                              Subneg({kOptComPort, 101, 0x00, 0x01, 0xFF, 0xFF}),
                              Text("y"),
                              Subneg({kOptComPort, 103, 3}),
                              {kIac, kIac}});
    const Bytes wantData{'x', 'y', kIac};
    // The clients here are never started and get no DO, so accepted stays false; the answers are
    // recorded all the same.
    const ComPortReport want{.baud = 131071, .parity = 'E', .lineAnswers = 2};
    for (std::size_t at = 0; at <= stream.size(); ++at) {
        TelnetClient t;
        ASSERT_EQ(FeedSplit(t, stream, at), wantData) << "cut at " << at;
        ASSERT_EQ(Describe(t.Report()), Describe(want)) << "cut at " << at;
    }
    TelnetClient t;
    EXPECT_EQ(FeedBytewise(t, stream), wantData);
    EXPECT_EQ(Describe(t.Report()), Describe(want));
}

TEST(TelnetComPort, SubnegotiationBrokenOffByACommandIsDropped)
{
    TelnetClient t;
    // The first subnegotiation is broken off by a DO, which is itself obeyed and refused. The
    // second is broken off by a new IAC SB, which has to start with empty content: were the old
    // bytes 101 and 0x00 still in front, the data size of 8 would not be read.
    const Bytes stream = Cat({{kIac, kSb, kOptComPort, 101, 0x00},
                              Cmd(kDo, 24),
                              Text("a"),
                              {kIac, kSb, kOptComPort, 101, 0x00},
                              Subneg({kOptComPort, 102, 8}),
                              Text("b")});
    Bytes data;
    t.Receive(stream.data(), stream.size(), data);
    EXPECT_EQ(data, Text("ab"));
    EXPECT_EQ(t.Output(), Cmd(kWont, 24));
    EXPECT_EQ(Describe(t.Report()), Describe({.dataBits = 8, .lineAnswers = 1}));
}

// --- A hostile server ------------------------------------------------------

TEST(TelnetHostile, EndlessNegotiationFaultsAndNothingIsDecodedAfter)
{
    // A fixed seed gives the same options in each run, so a failure can be repeated.
    std::mt19937 random(2217);
    Bytes flood;
    for (uint32_t k = 0; k < TelnetClient::kMaxNegotiations; ++k) {
        // WILL and DO take turns, so both directions of negotiation use up the one limit. The
        // option is the low eight bits of the random number, so any value can come up, 0xFF
        // included.
        const uint8_t command = k % 2 ? kDo : kWill;
        flood.insert(flood.end(), {kIac, command, static_cast<uint8_t>(random())});
    }
    TelnetClient t;
    StartAndSend(t);
    Bytes data;
    // Cut into pieces of five bytes, so that commands straddle the calls.
    for (std::size_t at = 0; at < flood.size(); at += 5)
        t.Receive(flood.data() + at, std::min<std::size_t>(5, flood.size() - at), data);
    EXPECT_EQ(t.Fault(), "") << "the limit itself is still allowed";
    // Each command draws at most one answer of three bytes.
    EXPECT_LE(t.Output().size(), 3 * TelnetClient::kMaxNegotiations);

    // The DO is the command that goes over the limit. The bytes before it in the same call are
    // still delivered, while the text, the data size and the doubled 0xFF after it are lost, so
    // the fault takes effect in the middle of a call.
    const Bytes more = Cat({Text("ok"), Cmd(kDo, 99), Text("lost"), Subneg({kOptComPort, 102, 8}), {kIac, kIac}});
    t.Receive(more.data(), more.size(), data);
    EXPECT_EQ(t.Fault(), "endless option negotiation");
    EXPECT_EQ(data, Text("ok"));
    EXPECT_EQ(t.Report().dataBits, 0);

    // Taken after the fault, to show that a later call with data, a valid DO and a valid baud
    // answer changes neither the waiting output nor the report.
    const Bytes output = t.Output();
    const std::string report = Describe(t.Report());
    const Bytes after = Cat({Text("still lost"), Cmd(kDo, kOptBinary), Subneg({kOptComPort, 101, 0, 0, 0x25, 0x80})});
    t.Receive(after.data(), after.size(), data);
    EXPECT_EQ(data, Text("ok"));
    EXPECT_EQ(t.Output(), output);
    EXPECT_EQ(Describe(t.Report()), report);
}

// The limit is a rate against the line's bytes: an agreed option repeated
// now and then over a long connection is harmless, the same commands packed
// densely are not.
TEST(TelnetHostile, NegotiationLimitIsARateNotALifetimeCount)
{
    struct Case {
        const char* what;
        std::size_t lineBytesBetween;  // the line's bytes before each command
        uint32_t commands;
        bool faults;
    };
    // Commands that come with kNegotiationBytes of line data each may go on to five times the
    // limit. Packed about ten times as densely, with 100 bytes between them, they fault before
    // twice the limit is reached.
    const Case cases[] = {
        {"WILL SGA once per 4 KiB, for 20 MB", 4096, 5 * TelnetClient::kMaxNegotiations, false},
        {"WILL SGA once per KiB, for 5 MB", TelnetClient::kNegotiationBytes, 5 * TelnetClient::kMaxNegotiations, false},
        {"WILL SGA after every 100 bytes", 100, 2 * TelnetClient::kMaxNegotiations, true},
        {"WILL SGA back to back", 0, 2 * TelnetClient::kMaxNegotiations, true},
    };
    for (const Case& c : cases) {
        TelnetClient t;
        StartAndSend(t);
        // Once this has been granted, repeating it changes nothing and draws no answer. Output()
        // therefore stays empty, and the fault can come only from the count of commands.
        const Bytes agreed = Cmd(kWill, kOptSga);
        Bytes data;
        t.Receive(agreed.data(), agreed.size(), data);  // the grant of our DO SGA
        // The filler is not 0xFF, so each of its bytes is one byte of line data.
        const Bytes piece = Cat({Bytes(c.lineBytesBetween, 0x5A), agreed});
        for (uint32_t k = 0; k < c.commands && t.Fault().empty(); ++k) t.Receive(piece.data(), piece.size(), data);
        EXPECT_EQ(t.Fault(), c.faults ? "endless option negotiation" : "") << c.what;
        EXPECT_TRUE(t.Output().empty()) << c.what << ": an agreed option is not answered";
        if (!c.faults) {
            // Holds only for a loop that ran to its end; in the other cases it stops at the first
            // fault.
            EXPECT_EQ(data.size(), c.commands * c.lineBytesBetween) << c.what;
        }
    }
}

TEST(TelnetHostile, AnswersLeftUnsentFault)
{
    Bytes flood;
    // Option 24 is not supported, so each DO costs a WONT of three bytes, the most that a command
    // can add to the output.
    for (uint32_t k = 0; k < TelnetClient::kMaxNegotiations; ++k) flood.insert(flood.end(), {kIac, kDo, 24});

    // Sent as they come, the refusals of a full flood fit the bound.
    TelnetClient sent;
    StartAndSend(sent);
    Bytes data;
    sent.Receive(flood.data(), flood.size(), data);
    EXPECT_EQ(sent.Fault(), "");

    // On top of requests of our own that nobody sent, they do not.
    TelnetClient unsent;
    unsent.Start();
    // Each request takes seven bytes with its framing, so 1400 bytes wait here on top of the 12 of
    // the opening before the flood begins.
    for (int k = 0; k < 200; ++k) unsent.RequestControl(0);
    unsent.Receive(flood.data(), flood.size(), data);
    EXPECT_EQ(unsent.Fault(), "negotiation answers pile up unsent");
    // Leaves room for the one answer of three bytes that crosses the bound.
    EXPECT_LE(unsent.Output().size(), TelnetClient::kMaxPendingOutput + 3);
    // The flood has no line data, so the buffer shared by both clients must still be empty.
    EXPECT_TRUE(data.empty());
}

TEST(TelnetHostile, SubnegotiationWithoutEndFaultsAndStops)
{
    struct Filler {
        const char* name;
        uint8_t byte;  // 0xFF goes doubled: 10 MB of IAC IAC pairs
    };
    for (const Filler& f : {Filler{"plain bytes", 'x'}, Filler{"escaped 0xFF", kIac}}) {
        SCOPED_TRACE(f.name);
        Bytes stream{kIac, kSb, kOptComPort, 101};
        // Fills up to 10 MiB in total, the four bytes of the opening included. The remaining count
        // is even, so the 0xFF filler consists of whole pairs, each of which decodes to one byte
        // of content.
        stream.resize(10u << 20, f.byte);
        TelnetClient t;
        Bytes data;
        t.Receive(stream.data(), stream.size(), data);
        EXPECT_EQ(t.Fault(), "subnegotiation without end");
        EXPECT_TRUE(data.empty());

        // An end that comes after the fault must not bring the subnegotiation back or let the text
        // behind it through.
        const Bytes end = Cat({{kIac, kSe}, Text("after")});
        t.Receive(end.data(), end.size(), data);
        EXPECT_TRUE(data.empty());
        EXPECT_EQ(Describe(t.Report()), Describe({}));
    }
}

// The limit applies to the content after unescaping, with the option and the answer code counted
// in. Padded with 0xFF, content of exactly the limit takes 3 + 2 * (limit - 3) bytes between its
// frames, nearly twice the limit, and must still be accepted.
TEST(TelnetHostile, SubnegotiationLimitCountsDecodedBytes)
{
    const std::size_t limit = TelnetClient::kMaxSubnegotiation;
    struct LimitCase {
        const char* name;
        std::size_t size;
        uint8_t padding;
        bool faults;
    };
    const LimitCase cases[] = {
        {"at the limit", limit, 0x00, false},
        {"at the limit with escaped 0xFF", limit, kIac, false},
        {"one over", limit + 1, 0x00, true},
        {"one over with escaped 0xFF", limit + 1, kIac, true},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes content{kOptComPort, 102, 7};
        // Only the first three bytes carry the answer, a data size of 7; the padding after it is
        // ignored unless it pushes the content over the limit.
        content.resize(c.size, c.padding);
        const Bytes stream = Cat({Subneg(content), Text("z")});
        TelnetClient t;
        Bytes data;
        t.Receive(stream.data(), stream.size(), data);
        EXPECT_EQ(t.Fault(), c.faults ? "subnegotiation without end" : "");
        // A fault also drops the text that follows in the same call, and the data size is not
        // recorded.
        EXPECT_EQ(data, c.faults ? Bytes{} : Text("z"));
        EXPECT_EQ(t.Report().dataBits, c.faults ? 0 : 7);
    }
}

// --- Requests ---------------------------------------------------------------

struct RequestCase {
    const char* name;
    std::function<void(TelnetClient&)> act;
    Bytes wire;
};

// The requests are queued at once, even on a client that was never started. A line request is four
// subnegotiations in fixed order: baud, data size, parity, stop bits. The baud is four bytes,
// highest first, so 9600 is 00 00 25 80. Parity letters count in either case, and a stop count
// left out is sent as 1. A field out of range goes out as 0 rather than being cut to fit, and the
// others are still sent.
TEST(TelnetRequests, ByteLayouts)
{
    const RequestCase cases[] = {
        {"line 9600 8N1", [](TelnetClient& t) { t.RequestLine({.baud = 9600, .parity = 'N', .dataBits = 8}); },
         Cat({Framed({kOptComPort, 1, 0x00, 0x00, 0x25, 0x80}), Framed({kOptComPort, 2, 8}),
              Framed({kOptComPort, 3, 1}), Framed({kOptComPort, 4, 1})})},
        {"line 131071 7e2: 0xFF of the baud doubled, lower-case parity",
         [](TelnetClient& t) { t.RequestLine({.baud = 131071, .parity = 'e', .dataBits = 7, .stopBits = 2}); },
         Cat({Framed({kOptComPort, 1, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}), Framed({kOptComPort, 2, 7}),
              Framed({kOptComPort, 3, 3}), Framed({kOptComPort, 4, 2})})},
        {"line 460800 5o1", [](TelnetClient& t) { t.RequestLine({.baud = 460800, .parity = 'o', .dataBits = 5}); },
         Cat({Framed({kOptComPort, 1, 0x00, 0x07, 0x08, 0x00}), Framed({kOptComPort, 2, 5}),
              Framed({kOptComPort, 3, 2}), Framed({kOptComPort, 4, 1})})},
        {"line 300 6M2",
         [](TelnetClient& t) { t.RequestLine({.baud = 300, .parity = 'M', .dataBits = 6, .stopBits = 2}); },
         Cat({Framed({kOptComPort, 1, 0x00, 0x00, 0x01, 0x2C}), Framed({kOptComPort, 2, 6}),
              Framed({kOptComPort, 3, 4}), Framed({kOptComPort, 4, 2})})},
        {"line INT32_MAX 8s1",
         [](TelnetClient& t) {
             // The value is 7F FF FF FF. Its three 0xFF bytes are doubled, so the four bytes take
             // seven on the wire.
             t.RequestLine({.baud = std::numeric_limits<int>::max(), .parity = 's', .dataBits = 8});
         },
         Cat({Framed({kOptComPort, 1, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), Framed({kOptComPort, 2, 8}),
              Framed({kOptComPort, 3, 5}), Framed({kOptComPort, 4, 1})})},
        {"fields out of range ask for the current values",
         [](TelnetClient& t) { t.RequestLine({.baud = -9600, .parity = 'X', .dataBits = 9, .stopBits = 3}); },
         Cat({Framed({kOptComPort, 1, 0x00, 0x00, 0x00, 0x00}), Framed({kOptComPort, 2, 0}),
              Framed({kOptComPort, 3, 0}), Framed({kOptComPort, 4, 0})})},
        {"purge both", [](TelnetClient& t) { t.RequestPurge(3); }, Framed({kOptComPort, 12, 3})},
        {"purge 0xFF doubled", [](TelnetClient& t) { t.RequestPurge(0xFF); }, Framed({kOptComPort, 12, 0xFF, 0xFF})},
        {"control", [](TelnetClient& t) { t.RequestControl(1); }, Framed({kOptComPort, 5, 1})},
        {"control 0xFF doubled", [](TelnetClient& t) { t.RequestControl(0xFF); }, Framed({kOptComPort, 5, 0xFF, 0xFF})},
        {"requests follow what waits",
         [](TelnetClient& t) {
             // Nothing is sent in between, so the purge has to be added behind the opening and
             // must not replace it.
             t.Start();
             t.RequestPurge(1);
         },
         Cat({kOpening, Framed({kOptComPort, 12, 1})})},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        TelnetClient t;
        c.act(t);
        EXPECT_EQ(t.Output(), c.wire);
    }
}

// Two bytes decide: IAC followed by WILL, WONT, DO or DONT, even when the option byte has not
// arrived yet. A single IAC is too little, and a doubled one may just as well be data. The empty
// case makes sure that nothing is read when the length is 0.
TEST(TelnetOpening, LooksLikeTelnetOpening)
{
    const struct {
        Bytes first;
        bool telnet;
    } cases[] = {
        {{}, false},
        {{kIac}, false},
        {{kIac, kWill}, true},
        {{kIac, kWont}, true},
        {{kIac, kDo, kOptComPort, 'x'}, true},
        {{kIac, kDont}, true},
        {{kIac, kSb}, false},
        {{kIac, kIac}, false},
        {{kIac, 249}, false},  // GA
        {{kWill, kIac}, false},
        {{'O', 'K'}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(klb::LooksLikeTelnetOpening(c.first.data(), c.first.size()), c.telnet)
            << ::testing::PrintToString(c.first);
    }
}

}  // namespace
