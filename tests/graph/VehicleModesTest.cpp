// The vehicle display modes 128..132: event lines, labels and their rows,
// read back from the rendered panels of a real graph.

#include "graph/GraphTestUtil.h"
#include "graph/Lasergraph.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

using graphtest::Count;
using graphtest::Event;
using graphtest::GraphFixture;
using graphtest::Marker;
using graphtest::Px;
using graphtest::Records;
using graphtest::ScopedTz;
using graphtest::TextBoxAt;

namespace {

// 2024-03-01 02:03:04 counted as seconds since 1970 of UTC+8 time.
constexpr int kStamp = 1709258584;
constexpr int kX = 250;      // column of the event under test
// Size of one panel, not of the canvas: graphs with two panels must still report a Height of kH.
// Rows in the expectations count within a single panel.
constexpr int kW = 700, kH = 300;

using Texts = std::vector<std::pair<int, QString>>;  // row, text

// The event drawn at column kX of a panel: its line and its texts at (kX, row).
void ExpectEvent(const QImage& panel, TColor color, int from, const Texts& texts)
{
    // The table gives only rows, so the column is filled in here. A from of -1 with no texts turns
    // the call into a check that nothing was drawn.
    std::vector<graphtest::TextAt> at;
    for (const auto& [row, text] : texts) at.push_back({kX, row, text});
    graphtest::ExpectColumnDrawing(panel, kX, color, from, at);
}

// One event seen in one panel. Codes that draw in a single panel mostly come as a pair of cases,
// so that drawing in the wrong panel fails too: 129 F0 expects nothing in panel 0 and a line from
// row 20 in panel 1.
struct EventCase {
    const char* name;
    int mode;
    int panel;  // 0-based panel looked at (two panels are laid out)
    // The arguments of Event run code, number, stamp, size, extra.
    LaserNode event;
    // Cases with from -1 pass 0, as there is no line whose colour could matter.
    TColor color;
    int from;  // -1: nothing drawn in that panel
    Texts texts;
    // With 0 the date text is left out; compare the two 132 F4 cases, which differ only in this
    // value. With 86400 and a time of 3723 the sum is one day plus 01:02:03, shown as 2009-07-07
    // 01:02:03.
    int timeBase = 0;
};

// The size field holds the height in its upper 16 bits and the length in the lower 16. E7 reads
// the lower half as two bytes instead, so (2 << 8) | 3 shows as axles 2 and 3.
constexpr int kLabelSize = (150 << 16) | 420;  // height 150, length 420
// Height -5 (arithmetic shift) and length 3.
constexpr int kNegativeSize = static_cast<int>(0xFFFB0003u);
// The type is bits 8 to 15 of the extra field: 0x500 gives 5. Here the bits around it are all set,
// so a shift without a mask to one byte would give a negative number instead of 128.
constexpr int kNegativeTypeExtra = static_cast<int>(0xFFFF80FFu);  // type 0x80

TEST(VehicleModes, EventLinesAndTextsByCodeModeAndPanel)
{
    // F1 and FC dates pass through the local time zone, so it is pinned to UTC+8 (POSIX writes the
    // sign reversed). Otherwise the expected dates would depend on the machine.
    const ScopedTz tz("CST-8");
    // Type 0 is the record's own TypeCode, not taken from Extra. The 132 F4 cases show this: their
    // Extra of 3723 is a time, and its second byte would read as type 14.
    const QString label = QStringLiteral("编号 33 高度 150 长度 420 类型 0 ");
    // Hours, minutes and seconds come without padding, and the 7 after the point is the event's
    // size. F1 differs: it pads and shows the same stamp as 2:03:04.
    const QString stamped = QStringLiteral("%1 2:3:4.7");
    // Some neighbouring cases mark a limit: F1 is drawn at size 1000 but not at 1001, and an Extra
    // of 0 drops only its base value text.
    const std::vector<EventCase> cases = {
        {"128 FF", 128, 0, Event(0xFF, 12, 100), clRed, 20, {{60, QStringLiteral("编号:12")}}},
        {"128 FF with a time base", 128, 1, Event(0xFF, 12, 3723), clRed, 20,
         {{60, QStringLiteral("编号:12")}, {80, QStringLiteral("2009-07-07 01:02:03")}}, 86400},
        {"128 F0", 128, 1, Event(0xF0, 5, 250), clGreen, 120, {{160, QStringLiteral("5,250毫秒")}}},
        {"128 ignores F4", 128, 0, Event(0xF4, 33, 0, kLabelSize), 0, -1, {}},

        {"129 F0 panel 0", 129, 0, Event(0xF0, 1, 7, 9), 0, -1, {}},
        {"129 F0 panel 1", 129, 1, Event(0xF0, 1, 7, 9), clGreen, 20, {{60, QStringLiteral("7:9")}}},
        {"129 F2 panel 0", 129, 0, Event(0xF2), 0, -1, {}},
        {"129 F2 panel 1", 129, 1, Event(0xF2), clGreen, 120, {}},
        {"129 F3 panel 0", 129, 0, Event(0xF3, 1, 7, 9), clGreen, 120, {{140, QStringLiteral("7:9")}}},
        {"129 F3 panel 1", 129, 1, Event(0xF3, 1, 7, 9), 0, -1, {}},
        {"129 F4 panel 0", 129, 0, Event(0xF4, 33, 0, kLabelSize), clGreen, 20, {{140, label}}},
        {"129 F4 panel 1", 129, 1, Event(0xF4, 33, 0, kLabelSize), 0, -1, {}},
        {"129 F5: shifts keep the sign", 129, 0, Event(0xF5, 33, 0, kNegativeSize, kNegativeTypeExtra),
         clGreen, 20, {{120, QStringLiteral("高度 -5 长度 3 类型 128 ")}}},
        {"129 F5 panel 1", 129, 1, Event(0xF5, 33, 0, kLabelSize, 0x500), 0, -1, {}},
        {"129 F1 size 1000", 129, 0, Event(0xF1, 17, kStamp, 1000, 702), clRed, 20,
         {{60, QStringLiteral("台数 17 2024-03-01 ")},
          {40, QStringLiteral("2:03:04 ")},
          {20, QStringLiteral("基准值 1000 702 ")}}},
        {"129 F1 size 1001", 129, 0, Event(0xF1, 17, kStamp, 1001, 702), 0, -1, {}},
        {"129 F1 without base values", 129, 0, Event(0xF1, 17, kStamp, 700, 0), clRed, 20,
         {{60, QStringLiteral("台数 17 2024-03-01 ")}, {40, QStringLiteral("2:03:04 ")}}},
        {"129 F1 panel 1", 129, 1, Event(0xF1, 17, kStamp, 700, 702), 0, -1, {}},
        {"129 ignores E1", 129, 0, Event(0xE1), 0, -1, {}},

        {"130 E0 panel 1", 130, 1, Event(0xE0, 4, 2), clGreen, 120, {{160, QStringLiteral("4 后轴 2")}}},
        {"130 E0 panel 0", 130, 0, Event(0xE0, 4, 2), 0, -1, {}},
        {"130 E2 panel 1", 130, 1, Event(0xE2, 4, 3), clGreen, 120, {{160, QStringLiteral("4 后轴 3")}}},
        {"130 E1 panel 0", 130, 0, Event(0xE1), clRed, 20, {{60, QStringLiteral("分车")}}},
        {"130 E1 panel 1", 130, 1, Event(0xE1), 0, -1, {}},
        {"130 E3 panel 0", 130, 0, Event(0xE3), clRed, 120, {}},
        {"130 E7 panel 0", 130, 0, Event(0xE7, 33, 0, (150 << 16) | (2 << 8) | 3, 0x500), clGreen, 20,
         {{40, QStringLiteral("编号 33 高度 150 轴  2 , 3 类型 5 ")}}},
        {"130 E7 panel 1", 130, 1, Event(0xE7, 33, 0, 0, 0x500), 0, -1, {}},
        {"130 F8 panel 0", 130, 0, Event(0xF8, 0, kStamp, 7), clGreen, 20, {{60, stamped.arg("F8")}}},
        {"130 F8 panel 1", 130, 1, Event(0xF8, 0, kStamp, 7), clGreen, 20, {{60, stamped.arg("F8")}}},
        {"130 F9 panel 0", 130, 0, Event(0xF9, 0, kStamp, 7), clRed, 20, {{60, stamped.arg("F9")}}},
        {"130 F9 panel 1", 130, 1, Event(0xF9, 0, kStamp, 7), 0, -1, {}},
        {"130 FD panel 0", 130, 0, Event(0xFD, 0, kStamp, 7), clRed, 20, {{60, stamped.arg("FD")}}},
        {"130 FA panel 1", 130, 1, Event(0xFA, 0, kStamp, 7), clRed, 20, {{60, stamped.arg("FA")}}},
        {"130 FA panel 0", 130, 0, Event(0xFA, 0, kStamp, 7), 0, -1, {}},
        {"130 FB panel 1", 130, 1, Event(0xFB, 0, kStamp, 7), clRed, 20, {{60, stamped.arg("FB")}}},
        {"130 FC panel 0", 130, 0, Event(0xFC, 21, kStamp), clRed, 20,
         {{20, QStringLiteral(" 2024年3月1日")}, {40, QStringLiteral("FC 第 21 台车 2:3:4")}}},
        {"130 FC panel 1", 130, 1, Event(0xFC, 21, kStamp), 0, -1, {}},
        {"130 Aux 165", 130, 0, Event(165), clYellow, 20, {}},
        {"130 Aux 165 panel 1", 130, 1, Event(165), 0, -1, {}},
        {"130 Aux 170", 130, 0, Event(170), 0, -1, {}},
        {"130 shares F3 with 129", 130, 0, Event(0xF3, 1, 7, 9), clGreen, 120, {{140, QStringLiteral("7:9")}}},
        {"130 ignores F6", 130, 1, Event(0xF6), 0, -1, {}},
        {"131 E1", 131, 0, Event(0xE1), clRed, 20, {{60, QStringLiteral("分车")}}},
        {"131 F0 panel 1", 131, 1, Event(0xF0, 1, 7, 9), clGreen, 20, {{60, QStringLiteral("7:9")}}},

        {"132 F3 panel 0", 132, 0, Event(0xF3, 1, 7, 9), clGreen, 120, {{140, QStringLiteral("7:9")}}},
        {"132 F3 panel 1", 132, 1, Event(0xF3, 1, 7, 9), 0, -1, {}},
        {"132 F4 with a time base", 132, 0, Event(0xF4, 33, 0, kLabelSize, 3723), clGreen, 20,
         {{140, label}, {40, QStringLiteral("2009-07-07 01:02:03")}}, 86400},
        {"132 F4 without", 132, 0, Event(0xF4, 33, 0, kLabelSize, 3723), clGreen, 20, {{140, label}}},
        {"132 F0 panel 1", 132, 1, Event(0xF0, 1, 7, 9), clGreen, 20, {{60, QStringLiteral("7:9")}}},
        {"132 F0 panel 0", 132, 0, Event(0xF0, 1, 7, 9), 0, -1, {}},
        {"132 F2 panel 1", 132, 1, Event(0xF2), clGreen, 120, {}},
        {"132 F7 panel 1", 132, 1, Event(0xF7, 1, 7, 9), clRed, 40, {{60, QStringLiteral("7:9")}}},
        {"132 F7 panel 0", 132, 0, Event(0xF7, 1, 7, 9), 0, -1, {}},
        {"132 F6 panel 1", 132, 1, Event(0xF6), clRed, 200, {}},
        {"132 F6 panel 0", 132, 0, Event(0xF6), 0, -1, {}},
        {"132 ignores FF", 132, 0, Event(0xFF, 12, 100), 0, -1, {}},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new graph for each case, because the label rows persist between redraws: on a shared
        // graph the second F4 label would land on row 120 instead of 140.
        GraphFixture f(kW, kH, c.mode, 2);
        // The expected rows hold for this height only. A failure here ends the whole test, not
        // just this case.
        ASSERT_EQ(f.graph.Height, kH);
        f.graph.TimeBase = c.timeBase;
        // The set is just long enough for index kX to exist, so the event is its last record. The
        // test relies on record index and column being equal.
        f.Redraw(Records(kX + 1, {{kX, c.event}}));
        ExpectEvent(f.Panel(c.panel), c.color, c.from, c.texts);
    }
}

TEST(VehicleModes, TimeBaseEventSetsTheBaseAndTicksPanelZero)
{
    GraphFixture f(kW, kH, 130, 2);
    f.graph.TimeBase = 5;
    f.Redraw(Records(kX + 1, {{kX, Event(0xFE, 0, 0)}}));
    EXPECT_EQ(f.graph.TimeBase, 5);  // a stamp of 0 leaves it
    // The tick starts 50 rows above the panel's bottom, at row 250 here, and is drawn even though
    // the zero stamp left the base alone.
    ExpectEvent(f.Panel(0), clRed, kH - 50, {});
    ExpectEvent(f.Panel(1), 0, -1, {});

    f.Redraw(Records(kX + 1, {{kX, Event(0xFE, 0, 86400)}}));
    EXPECT_EQ(f.graph.TimeBase, 86400);
    // A negative stamp is ignored like 0, so the base from the redraw before must survive.
    f.Redraw(Records(kX + 1, {{kX, Event(0xFE, 0, -3)}}));
    EXPECT_EQ(f.graph.TimeBase, 86400);

    // The base is taken in record order: an FF after it shows the date.
    f.graph.SetLayout(128, 1, kW + 50, kH + 83);
    // Without this reset the base would still be 86400 from above, and the date would appear even
    // if the FE at column 100 were ignored.
    f.graph.TimeBase = 0;
    f.Redraw(Records(kX + 1, {{100, Event(0xFE, 0, 86400)}, {kX, Event(0xFF, 12, 3723)}}));
    EXPECT_TRUE(TextBoxAt(f.Panel(0), kX, 80, QStringLiteral("2009-07-07 01:02:03"), clBlack, clBtnFace));

    // Panels of 50 rows or less get no tick.
    GraphFixture low(kW, 50, 130, 2);
    ASSERT_EQ(low.graph.Height, 50);
    low.Redraw(Records(kX + 1, {{kX, Event(0xFE, 0, 7)}}));
    // The base is taken even where the panel is too low for a tick.
    EXPECT_EQ(low.graph.TimeBase, 7);
    // Checks rows 1 to 48 of the column, leaving out the panel's first and last row.
    EXPECT_EQ(Count(low.Panel(0), QRect(kX, 1, 1, 48), clRed), 0);
}

TEST(VehicleModes, TypeIsStoredByF5AndE7AndShownByF4)
{
    GraphFixture f(kW, kH, 130, 1);
    LaserNode f4 = Event(0xF4, 33, 0, kLabelSize);
    // F4 must show this stored 9, not the 7 or 128 that the F5 and E7 events before it carry.
    f4.TypeCode = 9;
    std::vector<LaserNode> v = Records(600, {{100, Event(0xF5, 1, 0, kLabelSize, 0x0700)},
                                             {200, Event(0xE7, 2, 0, kLabelSize, kNegativeTypeExtra)},
                                             {300, Event(0xF3, 1, 0, 0, 0x0700)},
                                             {kX + 200, f4}});
    // Redraw writes the types into the caller's records, so the vector needs a name to be read
    // afterwards.
    f.Redraw(v);
    EXPECT_EQ(v[100].TypeCode, 7);
    EXPECT_EQ(v[200].TypeCode, 0x80);
    EXPECT_EQ(v[300].TypeCode, 0);  // other codes leave it
    EXPECT_TRUE(TextBoxAt(f.Panel(0), kX + 200, 140, QStringLiteral("编号 33 高度 150 长度 420 类型 9 "), clBlack,
                          clBtnFace));
}

TEST(VehicleModes, LabelRowsAlternatePerModeAndPersistAcrossRedraws)
{
    GraphFixture f(1100, kH, 130, 1);
    // Reads the panel anew at each call, so it sees the latest redraw.
    auto f4At = [&](int x, int row) {
        return TextBoxAt(f.Panel(0), x, row, QStringLiteral("编号 1 高度 0 长度 0 类型 0 "), clBlack, clBtnFace);
    };
    auto e7At = [&](int x, int row) {
        return TextBoxAt(f.Panel(0), x, row, QStringLiteral("编号 2 高度 0 轴  0 , 0 类型 0 "), clBlack, clBtnFace);
    };
    // Two of each kind, each kind on its own rows (each line right of the
    // boxes before it, so no line crosses a label).
    f.Redraw(Records(1000, {{10, Event(0xF4, 1)}, {270, Event(0xE7, 2)}, {530, Event(0xF4, 1)},
                            {790, Event(0xE7, 2)}}));
    EXPECT_TRUE(f4At(10, 140));
    EXPECT_TRUE(e7At(270, 40));
    // The E7 in between did not move this row: F4 alternates 140 and 120, E7 40 and 60, each on
    // its own. Two labels of each kind bring both back to their start.
    EXPECT_TRUE(f4At(530, 120));
    EXPECT_TRUE(e7At(790, 60));

    // One label per redraw: the row carries over from the last one drawn.
    const std::vector<LaserNode> one = Records(500, {{300, Event(0xF4, 1)}});
    // Each redraw gets a fresh copy, since Redraw may write to its records.
    std::vector<LaserNode> v = one;
    f.Redraw(v);
    EXPECT_TRUE(f4At(300, 140));
    v = one;
    f.Redraw(v);
    EXPECT_TRUE(f4At(300, 120));

    // Mode 131 has rows of its own (its first label at 140); back in 130
    // the row goes on from where it was.
    f.graph.SetLayout(131, 1, f.canvasW, f.canvasH);
    v = one;
    f.Redraw(v);
    EXPECT_TRUE(f4At(300, 140));
    f.graph.SetLayout(130, 1, f.canvasW, f.canvasH);
    v = one;
    f.Redraw(v);
    // This tells separate rows from a shared one. Mode 130 last drew at 120, so its next label
    // belongs at 140; had the 131 label flipped the same row, this one would be at 120.
    EXPECT_TRUE(f4At(300, 140));
    v = one;
    f.Redraw(v);
    EXPECT_TRUE(f4At(300, 120));

    // A label not drawn (panel 1 in 129) does not flip the row.
    GraphFixture two(kW, kH, 129, 2);
    two.Redraw(Records(500, {{300, Event(0xF4, 1)}}));
    EXPECT_TRUE(TextBoxAt(two.Panel(0), 300, 140, QStringLiteral("编号 1 高度 0 长度 0 类型 0 "), clBlack,
                          clBtnFace));
    // The field holds the row of the last label drawn. A flip on behalf of panel 1 would have left
    // 120 here.
    EXPECT_EQ(two.graph.VehicleRowF4[0], 140);
}

TEST(VehicleModes, EventDateFollowsTheLocalTimeConversion)
{
    // Worked through: kStamp less 8 hours is 2024-02-29 18:03:04 UTC. Local time at UTC+8 brings
    // it back to 1 March, while UTC0 stays on 29 February. The time of day is kStamp modulo 86400,
    // 7384 seconds or 2:03:04, in both zones.
    struct Case {
        const char* tz;
        QString date;
    };
    // The date is the local date of Stamp - 8 h taken as UTC; the time of
    // day comes from the stamp alone.
    const Case cases[] = {
        {"CST-8", QStringLiteral("台数 17 2024-03-01 ")},
        {"UTC0", QStringLiteral("台数 17 2024-02-29 ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        // Must be in force before Redraw, where the date text is made.
        const ScopedTz tz(c.tz);
        GraphFixture f(kW, kH, 129, 1);
        // Size 700 is within the limit for F1 to be drawn, and the Extra of 0 leaves out the base
        // value text.
        f.Redraw(Records(kX + 1, {{kX, Event(0xF1, 17, kStamp, 700, 0)}}));
        ExpectEvent(f.Panel(0), clRed, 20, {{60, c.date}, {40, QStringLiteral("2:03:04 ")}});
    }
}

TEST(VehicleModes, FormatEventTimeCountsDaysFromJuly2009)
{
    struct Case {
        int timeBase, t;
        const char* text;
    };
    // Division truncates toward zero, so negative sums keep the sign in each part. INT_MAX + 1
    // wraps to -2147483648, which is -24855 days and -11648 seconds, or -3 hours, -14 minutes and
    // -8 seconds. Signed overflow is undefined in C++, so the sum has to wrap by defined means for
    // this case to hold.
    const Case cases[] = {
        {0, 0, "2009-07-06 00:00:00"},
        {86400, 3723, "2009-07-07 01:02:03"},
        {0, 365 * 86400 + 86399, "2010-07-06 23:59:59"},
        {100, -100, "2009-07-06 00:00:00"},
        {0, -1, "2009-07-06 00:00:-1"},  // integer arithmetic on a negative time
        {INT_MAX, 1, "1941-06-18 -3:-14:-8"},  // the sum wraps at 32 bits
    };
    for (const Case& c : cases) {
        // No target is needed, as nothing is drawn: the text depends on TimeBase and the argument.
        TLaserGraph g(nullptr, 2, 130);
        g.TimeBase = c.timeBase;
        EXPECT_EQ(g.FormatEventTime(c.t).toStdString(), c.text) << c.timeBase << " + " << c.t;
    }
}

}  // namespace
