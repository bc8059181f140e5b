// The simulated sensor's command interpreter: what each command line does
// to its parameters, what it ignores, and the "#RS" reply it writes.

#include "tools/klbsim/SensorCommands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using klbsim::SensorCommands;
using klbsim::SensorParameters;

// Passes the bytes on exactly as given and adds no line end, so a caller can cut a command
// anywhere and must send the "\r" or "\n" itself.
void Feed(SensorCommands& s, const std::string& bytes)
{
    s.Receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Each case gets a fresh interpreter, and its whole parameter set is compared with the expected
// one, so a command that also disturbed some other value would fail here.
TEST(SensorCommands, EachCommandSetsItsValues)
{
    struct Case {
        const char* line;
        std::function<void(SensorParameters&)> change;
    };
    // Some cases sit on the edge of the accepted range: 0 for #PO, 10 and 2000 for #DT. #D34 takes
    // a start above its end and a negative end, blanks around the numbers are allowed, and #SU
    // counts as run although it changes no parameter.
    const Case cases[] = {
        {"#BR 9600", [](SensorParameters& p) { p.baud = 9600; }},
        {"#BR 921600", [](SensorParameters& p) { p.baud = 921600; }},
        {"#PO 16", [](SensorParameters& p) { p.average = 16; }},
        {"#PO 0", [](SensorParameters& p) { p.average = 0; }},
        {"#D12 45,1200", [](SensorParameters& p) {
             p.nearest = 45;
             p.farthest = 1200;
         }},
        {"#D34 300,-100", [](SensorParameters& p) {
             p.intervalStart = 300;
             p.intervalEnd = -100;
         }},
        {"#D56 3,2", [](SensorParameters& p) {
             p.do1Mode = 3;
             p.do2Mode = 2;
         }},
        {"#DT 10", [](SensorParameters& p) { p.pulseTime = 10; }},
        {"#DT 2000", [](SensorParameters& p) { p.pulseTime = 2000; }},
        {"#D12  7 , 8 ", [](SensorParameters& p) {
             p.nearest = 7;
             p.farthest = 8;
         }},
        {"#SU", [](SensorParameters&) {}},
    };
    for (const Case& c : cases) {
        SensorCommands s;
        // The expectation starts from the interpreter's own start values, so a case names just
        // what its command changes and holds even if those defaults move.
        SensorParameters expected = s.Parameters();
        c.change(expected);
        Feed(s, std::string(c.line) + "\r\n");
        EXPECT_EQ(s.Parameters(), expected) << c.line;
        EXPECT_EQ(s.CommandsRun(), 1u) << c.line;
        EXPECT_FALSE(s.ReplyPending()) << c.line << ": only #RS is answered";
    }
}

TEST(SensorCommands, BadOrUnknownLinesChangeNothing)
{
    const char* lines[] = {
        "#BR 12345",      // no standard rate
        "#BR",            // no number
        "#BR 9600x",      // trailing garbage
        "#PO -1",         // averaging below 0
        "#PO 2,3",        // one number too many
        "#D12 45",        // one number too few
        "#D12 45;1200",   // no comma
        "#D56 4,0",       // modes are 0 to 3
        "#D56 0,-1",
        "#DT 9",          // 10 to 2000 ms
        "#DT 2001",
        "#DT 99999999999",  // out of range
        "#st",            // lower case is no command
        "#ST",            // unknown
        "#RSX",
        "#SU 1",
        "hello",
        "",
    };
    for (const char* line : lines) {
        // A new interpreter per line keeps a wrongly accepted line from hiding behind the state
        // left by an earlier one.
        SensorCommands s;
        const SensorParameters before = s.Parameters();
        Feed(s, std::string(line) + "\r\n");
        EXPECT_EQ(s.Parameters(), before) << line;
        // The counter takes in accepted commands only; a rejected line, even an empty one, leaves
        // it at 0.
        EXPECT_EQ(s.CommandsRun(), 0u) << line;
        EXPECT_FALSE(s.ReplyPending()) << line;
    }
}

TEST(SensorCommands, LinesArriveInPiecesWithAnyLineEnd)
{
    SensorCommands s;
    Feed(s, "#D");
    Feed(s, "T 50");
    EXPECT_EQ(s.CommandsRun(), 0u) << "not run before its line ends";
    Feed(s, "\r");
    // The leading "\n" completes the "\r" sent just before and must not count as a command. #PO
    // and #BR end in "\n" and "\r" alone, while #RS stays unfinished.
    Feed(s, "\n#PO 4\n#BR 19200\r#RS");
    EXPECT_EQ(s.Parameters().pulseTime, 50);
    EXPECT_EQ(s.Parameters().average, 4);
    EXPECT_EQ(s.Parameters().baud, 19200);
    EXPECT_FALSE(s.ReplyPending());
    Feed(s, "\r\n");
    // The four are #DT, #PO, #BR and #RS; the empty lines between "\r" and "\n" add nothing.
    EXPECT_EQ(s.CommandsRun(), 4u);
    EXPECT_TRUE(s.ReplyPending());

    // An overlong line is dropped whole, and the next one still counts.
    Feed(s, std::string(SensorCommands::kLineMax, ' ') + "#PO 8\r\n#PO 9\r\n");
    EXPECT_EQ(s.Parameters().average, 9);
}

TEST(SensorCommands, SettingsReplyHasOneLinePerKey)
{
    SensorCommands s(klbsim::StartParameters(klbsim::StreamFormat::Frame5, 115200));
    Feed(s, "#D12 45,1200\r\n#D56 2,1\r\n#RS\r\n");
    // 115200 and 5 come from the constructor arguments, 45,1200 from #D12 and 2,1 from #D56. The
    // remaining numbers are start values that no command touched.
    EXPECT_EQ(s.TakeReply(),
              "#RSBA,115200\r\n#RSAV,2\r\n#RSOT,5\r\n#RSDT,100\r\n#RSDIS,45,1200\r\n#RSDO1,100,300\r\n"
              "#RSDO2,2,1\r\n");
    EXPECT_FALSE(s.ReplyPending()) << "taken once";

    // Two reads give two replies, in order.
    Feed(s, "#RS\r\n#DT 700\r\n#RS\r\n");
    const std::string both = s.TakeReply();
    // Equal first and last positions mean the old value is not repeated in the second reply. The
    // first reply still says 100 although #DT 700 ran before TakeReply, so its text is fixed when
    // #RS runs.
    EXPECT_EQ(both.find("#RSDT,100\r\n"), both.rfind("#RSDT,100\r\n"));
    EXPECT_LT(both.find("#RSDT,100\r\n"), both.find("#RSDT,700\r\n"));

    EXPECT_EQ(klbsim::StartParameters(klbsim::StreamFormat::Frame3, 9600).outputType, 3);
    EXPECT_EQ(klbsim::StartParameters(klbsim::StreamFormat::Frame4, 9600).outputType, 4);
    // Mix has no output type of its own and reports 3, as Frame3 does.
    EXPECT_EQ(klbsim::StartParameters(klbsim::StreamFormat::Mix, 9600).outputType, 3);
    EXPECT_EQ(klbsim::StartParameters(klbsim::StreamFormat::Mix, 9600).baud, 9600);
}

}  // namespace
