// The scan display modes: marker lines in the trace (162), the polar view
// (161) with its grid and rate readout, and the sector view (164), read back
// from real pictures; the rate readout runs on the scripted tick clock.

#include "graph/GraphTestUtil.h"
#include "graph/Lasergraph.h"
#include "platform/ScriptedServices.h"

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <vector>

using graphtest::Count;
using graphtest::ExpectColumnDrawing;
using graphtest::GraphFixture;
using graphtest::Marker;
using graphtest::Px;
using graphtest::Records;
using graphtest::Sample;
using graphtest::TextAt;
using graphtest::TextBoxAt;

namespace {

LaserNode Point(int angle, int distance)
{
    LaserNode n{};
    n.Aux = static_cast<int16_t>(angle);
    n.Distance = distance;
    return n;
}

// Records holding one complete revolution numbered `number`: a sample at
// index 0 (never a revolution start), the start marker, the records given,
// padding without echo up to ten records, and the next revolution's start.
std::vector<LaserNode> Revolution(int number, std::initializer_list<LaserNode> records, int next = -1)
{
    std::vector<LaserNode> v{Sample(1), Marker(5768, number)};
    v.insert(v.end(), records.begin(), records.end());
    while (v.size() < 9) v.push_back(Point(100, 0));
    v.push_back(Marker(5768, next >= 0 ? next : number + 1));
    return v;
}

// A red dot drawn by DrawDot at (x, y) with r = 2: red inside its 2 x 2
// box, none in the ring of pixels around it.
bool DotAt(const QImage& img, int x, int y)
{
    const int inside = Count(img, QRect(x - 2, y - 2, 2, 2), clRed);
    return inside >= 3 && Count(img, QRect(x - 4, y - 4, 8, 8), clRed) == inside;
}

// A graph in a full layout (161 or 164) on a target of w x h.
struct ScanFixture {
    TCanvas target;
    TLaserGraph graph;
    ScanFixture(int mode, int w, int h) : target(w, h, clWhite), graph(&target, 2, mode)
    {
        graph.SetLayout(mode, 1, w, h);
    }
    const QImage& Bitmap() { return graph.Bitmap->Image(); }
    void Redraw(std::vector<LaserNode> v) { graph.Redraw(v.data(), 0, static_cast<int>(v.size())); }
};

// A clock the test moves by hand, in place for the test's lifetime.
struct ScriptedClock {
    klb::FakeClock clock;
    klb::ScopedServices guard;
    ScriptedClock() : guard(WithClock(&clock)) {}
    static klb::ServiceSet WithClock(klb::IClock* c)
    {
        klb::ServiceSet s = klb::Services();
        s.clock = c;
        return s;
    }
};

// ---- Pure pieces ---------------------------------------------------------------

TEST(ScanModes, FindLastRevolutionTakesTheLastTwoStartsAboveIndexZero)
{
    struct Case {
        const char* name;
        std::vector<int> starts;  // indexes of start markers among 12 records
        int remembered;
        int start, end, rememberedAfter;
    };
    const Case cases[] = {
        {"two starts", {3, 8}, -1, 3, 8, 3},
        {"three starts: the last two", {2, 5, 11}, -1, 5, 11, 5},
        {"already drawn", {3, 8}, 3, 0, 0, 3},
        {"one start", {8}, -1, 0, 0, -1},
        {"index 0 is never a start", {0, 8}, -1, 0, 0, -1},
        {"index 1 is", {1, 8}, -1, 1, 8, 1},
        {"none", {}, -1, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LaserNode> v(12, Point(10, 100));
        for (int i : c.starts) v[i] = Marker(5768, i);  // the number is the index
        int remembered = c.remembered, end = -5;
        EXPECT_EQ(TLaserGraph::FindLastRevolution(v.data(), 12, remembered, end), c.start);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(remembered, c.rememberedAfter);
    }
    // Fewer than ten records: nothing, however the markers stand.
    std::vector<LaserNode> few{Sample(1), Marker(5768, 4), Point(0, 9), Marker(5768, 5)};
    int remembered = -1, end = -5;
    EXPECT_EQ(TLaserGraph::FindLastRevolution(few.data(), 4, remembered, end), 0);
    EXPECT_EQ(end, 0);
}

TEST(ScanModes, SnapToWholeSnapsWithinATenthBelowOrAbove)
{
    struct Case {
        double x, expected;
    };
    const Case cases[] = {
        {9.95, 10.0}, {10.05, 10.0}, {10.15, 10.15}, {10.0, 10.0}, {9.89, 9.89},
        {5.0, 5.0},   {0.0, 0.0},    {7.5, 7.5},     {2047.96, 2048.0}, {12.34, 12.34},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(TLaserGraph::SnapToWhole(c.x), c.expected) << c.x;
}

TEST(ScanModes, RingLabelsGiveTheRadiusInMetres)
{
    EXPECT_EQ(TLaserGraph::FormatRingLabel(2, 1.0).toStdString(), "1.00 m");
    EXPECT_EQ(TLaserGraph::FormatRingLabel(5, 1.0).toStdString(), "2.50 m");
    EXPECT_EQ(TLaserGraph::FormatRingLabel(2, 0.5).toStdString(), "2.00 m");
    EXPECT_EQ(TLaserGraph::FormatRingLabel(3, 8.225264).toStdString(), "0.18 m");
    EXPECT_TRUE(TLaserGraph::FormatRingLabel(2, 0.0).isEmpty());
}

// ---- Mode 162 ------------------------------------------------------------------

TEST(ScanModes, MarkersInTheTraceOfMode162)
{
    constexpr int x = 300;
    struct Case {
        const char* name;
        std::vector<LaserNode> before;  // markers drawn earlier in columns 100, 101, ...
        LaserNode marker;
        TColor color;
        int from;
        std::vector<TextAt> texts;
    };
    const std::vector<Case> cases = {
        {"period: 5.0 Hz", {}, Marker(5760, 400), clRed, 40, {{x, 60, QStringLiteral("5.0HZ")}}},
        {"period with seconds", {Marker(5769, 12)}, Marker(5760, 400), clRed, 40,
         {{x, 60, QStringLiteral("12秒 5.0HZ")}}},
        {"period without a value", {}, Marker(5760, 0), clRed, 40, {}},
        {"angle marker 1", {}, Marker(5761, 100), clGreen, 220, {{x, 240, QStringLiteral("1:12度")}}},
        {"angle marker 7", {}, Marker(5767, 2879), clGreen, 220, {{x, 240, QStringLiteral("7:359度")}}},
        {"revolution start", {}, Marker(5768, 33), clGreen, 120,
         {{x + 2, 140, QStringLiteral("33圈")}, {10, 30, QStringLiteral("33   ")}}},
        {"seconds", {}, Marker(5769, 12), 0, -1, {}},
        {"IO word", {}, Marker(5770, 2053), 0, -1, {{x + 2, 180, QStringLiteral("T1:2053")}}},
        {"angle marker 11", {}, Marker(5771, 80), clGreen, 220, {{x, 200, QStringLiteral("1:10度")}}},
        {"angle marker 24, second of its kind", {Marker(5771, 80)}, Marker(5784, 88), clGreen, 220,
         {{x, 240, QStringLiteral("14:11度")}}},
        {"beyond the markers", {}, Marker(5785, 5), 0, -1, {}},
        {"no marker", {}, Marker(32767, 5), 0, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphFixture f(700, 300, 162);
        std::vector<LaserNode> v(x + 1, Marker(5785));  // markers that draw nothing
        for (size_t k = 0; k < c.before.size(); ++k) v[100 + k] = c.before[k];
        v[x] = c.marker;
        f.Redraw(v);
        ExpectColumnDrawing(f.Bitmap(), x, c.color, c.from, c.texts);
    }

    // A marker does not take its column: the sample after it is drawn.
    GraphFixture f(700, 300, 162);
    f.graph.SetTimeZoom(1);
    std::vector<LaserNode> v(2 * x + 2, Marker(5785));
    v[2 * x] = Marker(5760, 400);
    v[2 * x + 1] = Sample(50);
    f.Redraw(v);
    EXPECT_EQ(Px(f.Bitmap(), x, 45), clRed);
    EXPECT_EQ(Px(f.Bitmap(), x, 260), clBlack);
    EXPECT_EQ(f.graph.Seconds, 0);
}

// ---- Mode 161 ------------------------------------------------------------------

TEST(ScanModes, PolarPointsLandAtTheirAngleAndDistance)
{
    struct Case {
        const char* name;
        int angle, distance;
        float scale;
        int x, y;
    };
    // 800 x 620 target: a picture of 800 x 600, centre (400, 300).
    const Case cases[] = {
        {"angle 0 points up", 0, 100, 1.0f, 400, 200},
        {"90 degrees: right of the centre", 1440, 100, 1.0f, 500, 299},  // cos of 3.1415926 / 2 > 0
        {"180 degrees: below", 2880, 100, 1.0f, 400, 399},
        {"270 degrees: left", 4320, 100, 1.0f, 300, 300},
        {"45 degrees: truncated toward zero", 720, 100, 1.0f, 470, 229},
        {"scale in double: 100 x 0.9f is 89.99..", 0, 100, 0.9f, 400, 211},
        {"beyond the rings", 1440, 390, 1.0f, 789, 299},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanFixture f(161, 800, 620);
        f.graph.Scale[0] = c.scale;
        f.Redraw(Revolution(5, {Point(c.angle, c.distance)}));
        EXPECT_TRUE(DotAt(f.Bitmap(), c.x, c.y));
        EXPECT_EQ(Count(f.Bitmap(), f.Bitmap().rect(), clRed), Count(f.Bitmap(), QRect(c.x - 2, c.y - 2, 2, 2), clRed))
            << "red elsewhere";
    }
}

TEST(ScanModes, PolarPointsOffThePictureAreLeftOut)
{
    ScanFixture f(161, 800, 620);
    f.graph.Scale[0] = 8.225264f;
    f.Redraw(Revolution(5, {Point(0, 4095), Point(1440, INT_MAX), Point(700, -5), Point(5000, 0),
                            Point(4320, 48)}));  // only the last one fits: 394 px left
    EXPECT_TRUE(DotAt(f.Bitmap(), 6, 300));
    EXPECT_EQ(Count(f.Bitmap(), f.Bitmap().rect(), clRed), Count(f.Bitmap(), QRect(4, 298, 2, 2), clRed));
}

TEST(ScanModes, PolarGridTitleAndCopy)
{
    ScanFixture f(161, 800, 620);
    f.Redraw(Revolution(5, {Point(100, 0)}));
    const QImage& bmp = f.Bitmap();
    // Rings of radius 100, 150, ... 300 (the largest that fits), each with
    // its label; inside between rings stays black.
    auto blueNear = [&](int x, int y) { return Count(bmp, QRect(x - 1, y - 1, 3, 3), clBlue) > 0; };
    for (int r = 100; r <= 300; r += 50) {
        EXPECT_TRUE(blueNear(400 + r / 2, 300 - static_cast<int>(r * 0.8660254))) << r;
        // (the ring itself crosses its label)
        EXPECT_TRUE(TextBoxAt(bmp, 410, 300 - r - 14, TLaserGraph::FormatRingLabel((r - 100) / 50 + 2, 1.0),
                              clWhite, clBlack, clBlue))
            << r;
    }
    EXPECT_EQ(Count(bmp, QRect(400 + 60, 300 - 104, 3, 3), clBlue), 0);
    EXPECT_EQ(Count(bmp, QRect(400 + 175, 300 - 304, 3, 3), clBlue), 0);  // no ring of 350
    // Spokes through the centre, R = 300, d = 212.
    EXPECT_EQ(Px(bmp, 400, 250), clBlue);
    EXPECT_EQ(Px(bmp, 350, 300), clBlue);
    EXPECT_TRUE(blueNear(450, 250));
    EXPECT_TRUE(blueNear(350, 250));
    // Angle labels at the spoke ends, moved as the view moves them.
    const std::vector<TextAt> angles = {
        {390, -14, QStringLiteral("0")},   {632, 88, QStringLiteral("45")},   {720, 300, QStringLiteral("90")},
        {632, 512, QStringLiteral("135")}, {148, 512, QStringLiteral("225")}, {60, 300, QStringLiteral("270")},
        {158, 68, QStringLiteral("315")},  // 180 lies below the picture
    };
    for (const TextAt& t : angles)
        EXPECT_TRUE(TextBoxAt(bmp, t.x, t.y, t.text, clWhite, clBlack, clBlue)) << t.text.toStdString();
    // Title: revolution number and record count; "5K" in big blue letters.
    EXPECT_TRUE(TextBoxAt(bmp, 20, 20, QStringLiteral("5,8"), clWhite, clBlack));
    TCanvas ref(800, 600, clBlack);
    DrawBigTextBox(ref, 700, 20, QStringLiteral("5K"), clBlue, clBlack, 20);
    EXPECT_EQ(bmp.copy(700, 20, 32, 40), ref.Image().copy(700, 20, 32, 40));
    // The picture goes to (0, 20) of the target.
    EXPECT_EQ(f.target.Image().copy(0, 20, 800, 600), bmp);
}

TEST(ScanModes, EachRevolutionIsDrawnOnce)
{
    ScanFixture f(161, 800, 620);
    auto scribble = [&] {
        f.graph.Bitmap->Pen.Color = clGreen;
        DrawLine(*f.graph.Bitmap, 5, 500, 50, 500, 1);
    };
    auto scribbled = [&] { return Px(f.Bitmap(), 20, 500) == clGreen; };

    // Nothing complete yet: the picture stays as it is.
    scribble();
    f.Redraw({Sample(1), Marker(5768, 1), Point(0, 50), Point(0, 50)});         // fewer than 10
    f.Redraw(std::vector<LaserNode>(20, Point(0, 50)));                         // no markers
    std::vector<LaserNode> oneStart(12, Point(0, 50));
    oneStart[0] = Marker(5768, 1);  // index 0 never counts
    oneStart[6] = Marker(5768, 2);
    f.Redraw(oneStart);
    EXPECT_TRUE(scribbled());

    f.Redraw(Revolution(7, {Point(0, 50)}));
    EXPECT_FALSE(scribbled());
    EXPECT_EQ(f.graph.PolarRevolution, 7);
    scribble();
    f.Redraw(Revolution(7, {Point(0, 80)}));  // the same revolution again
    EXPECT_TRUE(scribbled());
    EXPECT_EQ(f.target.Image().copy(0, 20, 800, 600), f.Bitmap());  // the old picture is copied again

    // A new revolution start: the one before it is drawn.
    std::vector<LaserNode> v = Revolution(7, {Point(0, 50)});
    v.push_back(Point(0, 60));
    v.push_back(Marker(5768, 9));
    f.Redraw(v);
    EXPECT_FALSE(scribbled());
    EXPECT_EQ(f.graph.PolarRevolution, 8);
}

TEST(ScanModes, RevolutionRateAfterTwentyOneCalls)
{
    ScriptedClock clock;
    ScanFixture f(161, 800, 620);
    const QRect readout(20, 40, 160, 20);
    for (int j = 1; j <= 42; ++j) {
        SCOPED_TRACE(j);
        clock.clock.now = 1000 + 100 * j;
        f.Redraw(Revolution(j, {Point(0, 50)}));
        if (j < 21) {
            // Not computed yet (RateMs 0): nothing shown.
            EXPECT_EQ(Count(f.Bitmap(), readout, clWhite), 0);
            EXPECT_EQ(f.graph.RateCalls, j);
        } else if (j < 42) {
            // First computation at the 21st call: 21 revolutions since number
            // 0 in the 3100 ms since tick 0; shown on every call until the next.
            EXPECT_TRUE(TextBoxAt(f.Bitmap(), 20, 40, QStringLiteral("6.77,21,3100"), clWhite, clBlack));
        } else {
            EXPECT_TRUE(TextBoxAt(f.Bitmap(), 20, 40, QStringLiteral("10.00,21,2100"), clWhite, clBlack));
            EXPECT_DOUBLE_EQ(f.graph.RateHz, 10.0);
        }
    }
}

TEST(ScanModes, RevolutionRateComputation)
{
    struct Case {
        const char* name;
        int lastRevolution;
        uint32_t lastTick, now;
        int revolution;
        const char* shown;  // nullptr: nothing
    };
    const Case cases[] = {
        {"counter wraps from 2040 to 10", 2040, 5000, 6800, 10, "10.00,18,1800"},
        {"snapped from 9.95", 0, 0, 2010, 20, "10.00,20,2010"},
        {"tick count wraps", 100, 0xFFFFFF00u, 0x100u, 105, "9.77,5,512"},
        {"same tick: 1 ms, not shown", 1, 777, 777, 2, nullptr},
        {"10 ms: not shown", 1, 0, 10, 2, nullptr},
        {"11 ms: shown", 1, 0, 11, 2, "90.91,1,11"},
        {"a minute: not shown", 1, 0, 60000, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClock clock;
        ScanFixture f(161, 800, 620);
        f.graph.RateCalls = 20;
        f.graph.RateLastRevolution = c.lastRevolution;
        f.graph.RateLastTick = c.lastTick;
        clock.clock.now = c.now;
        f.Redraw(Revolution(c.revolution, {Point(0, 50)}));
        EXPECT_EQ(f.graph.RateCalls, 0);
        EXPECT_EQ(f.graph.RateLastTick, c.now);
        EXPECT_EQ(f.graph.RateLastRevolution, c.revolution);
        if (c.shown)
            EXPECT_TRUE(TextBoxAt(f.Bitmap(), 20, 40, QString::fromLatin1(c.shown), clWhite, clBlack));
        else
            EXPECT_EQ(Count(f.Bitmap(), QRect(20, 40, 160, 20), clWhite), 0);
    }
}

// ---- Mode 164 ------------------------------------------------------------------

// 800 x 460 target: a picture of 800 x 440, so h = 400 and, with the
// mounting height of 400 cm, one pixel per centimetre; scanner at (400, 20).
TEST(ScanModes, SectorPointsAndLimits)
{
    struct Case {
        const char* name;
        int angle, distance;
        bool drawn;
        int x, y;
    };
    const Case cases[] = {
        {"angle 0 points down", 0, 100, true, 400, 120},
        {"720 is the left limit", 720, 100, true, 329, 90},
        {"721 is outside", 721, 100, false, 0, 0},
        {"5040 is the right limit", 5040, 100, true, 470, 90},
        {"5039 is outside", 5039, 100, false, 0, 0},
        {"near 360 degrees: right", 5700, 200, true, 413, 219},
        {"upwards is outside", 2880, 100, false, 0, 0},
        {"no echo", 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanFixture f(164, 800, 460);
        f.Redraw(Revolution(5, {Point(c.angle, c.distance)}));
        const int red = Count(f.Bitmap(), f.Bitmap().rect(), clRed);
        if (c.drawn) {
            EXPECT_TRUE(DotAt(f.Bitmap(), c.x, c.y));
            EXPECT_EQ(red, Count(f.Bitmap(), QRect(c.x - 2, c.y - 2, 2, 2), clRed));
        } else {
            EXPECT_EQ(red, 0);
        }
    }
}

TEST(ScanModes, SectorBackdropAndLabels)
{
    ScanFixture f(164, 800, 460);
    f.Redraw(Revolution(5, {}));
    const QImage& bmp = f.Bitmap();
    // Scanner at (400, 20), ground at 420; tan(45 deg) with the constant
    // 3.1415926 is just below 1, so the sector edges end at x = 1 and 799.
    EXPECT_EQ(Px(bmp, 400, 100), clBlue);  // straight down
    EXPECT_EQ(Px(bmp, 100, 420), clBlue);  // the ground line
    EXPECT_EQ(Px(bmp, 600, 420), clBlue);
    EXPECT_EQ(Px(bmp, 0, 420), clBlack);
    EXPECT_TRUE(Count(bmp, QRect(199, 219, 3, 3), clBlue) > 0);  // left edge halfway down
    // Reference box of 200 x 200 cm standing on the ground.
    EXPECT_EQ(Px(bmp, 300, 300), clBlue);
    EXPECT_EQ(Px(bmp, 500, 300), clBlue);
    EXPECT_EQ(Px(bmp, 350, 220), clBlue);
    EXPECT_EQ(Px(bmp, 350, 250), clBlack);
    const std::vector<TextAt> labels = {
        {410, 400, QStringLiteral("0度")},       {31, 400, QStringLiteral("45 度")},
        {729, 400, QStringLiteral("315 度")},    {410, 200, QStringLiteral("200")},
        {510, 320, QStringLiteral("200")},       {420, 20, QStringLiteral("安装高度 400")},
    };
    for (const TextAt& t : labels)
        EXPECT_TRUE(TextBoxAt(bmp, t.x, t.y, t.text, clWhite, clBlack)) << t.text.toStdString();
    // The picture goes to (0, 0) of the target.
    EXPECT_EQ(f.target.Image().copy(0, 0, 800, 440), bmp);
}

TEST(ScanModes, SectorIoLamp)
{
    struct Case {
        int word;
        QString text;
        TColor lamp;
    };
    const Case cases[] = {
        {0x805, QStringLiteral("IO：5"), clRed},
        {0x005, QStringLiteral("IO：5"), clGreen},
        {0xFFF, QStringLiteral("IO：1023"), clRed},
        {0x7FF, QStringLiteral("IO：1023"), clGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        ScanFixture f(164, 800, 460);
        f.Redraw(Revolution(5, {Marker(5770, c.word)}));
        EXPECT_TRUE(TextBoxAt(f.Bitmap(), 20, 20, c.text, clWhite, clBlack));
        EXPECT_EQ(Px(f.Bitmap(), 100, 150), c.lamp);
        EXPECT_EQ(Px(f.Bitmap(), 55, 105), clBlack);  // a round lamp in the box (50, 100) .. (150, 200)
        EXPECT_EQ(Px(f.Bitmap(), 150, 150), clBlack);
    }
    // Without an IO word no lamp.
    ScanFixture f(164, 800, 460);
    f.Redraw(Revolution(5, {}));
    EXPECT_EQ(Px(f.Bitmap(), 100, 150), clBlack);
}

TEST(ScanModes, SectorWithoutAMountingHeightKeepsTheDefaultScale)
{
    for (int install : {0, -50}) {
        SCOPED_TRACE(install);
        ScanFixture f(164, 800, 460);
        f.graph.InstallHeight = install;
        f.Redraw(Revolution(5, {Point(0, 100)}));
        EXPECT_TRUE(DotAt(f.Bitmap(), 400, 120));
        EXPECT_TRUE(TextBoxAt(f.Bitmap(), 420, 20, QString::asprintf("安装高度 %d", install), clWhite, clBlack));
    }
    // A half angle near 90 degrees and a huge box: nothing overflows.
    ScanFixture f(164, 800, 460);
    f.graph.HalfAngle = 90;
    f.graph.BoxWidth = INT_MAX;
    f.graph.BoxHeight = INT_MAX;
    f.Redraw(Revolution(5, {Point(1000, 100)}));
    EXPECT_TRUE(DotAt(f.Bitmap(), 311, 66));  // 62.5 degrees: inside this sector
}

}  // namespace
