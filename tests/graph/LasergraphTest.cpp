// The renderer: coordinate model, layout, zoom, hit test and the rendered
// distance trace (pixels of real pictures).

#include "graph/GraphTestUtil.h"
#include "graph/Lasergraph.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>
#include <vector>

using graphtest::Count;
using graphtest::CountOther;
using graphtest::Px;

namespace {

using graphtest::ColumnShape;
using graphtest::GraphFixture;
using graphtest::kEmpty;
using graphtest::kTick;
using graphtest::Marker;
using graphtest::Records;
using graphtest::Sample;

// ---- Construction and coordinate model ----------------------------------

TEST(LaserGraph, ConstructionSetsTheDocumentedState)
{
    TCanvas target(10, 10);
    TLaserGraph g(&target, 2, 160);
    EXPECT_EQ(g.Width, 1500);
    EXPECT_EQ(g.Height, 350);
    EXPECT_EQ(g.Panels, 1);
    EXPECT_EQ(g.MaxPanels, 2);
    EXPECT_EQ(g.Mode, 160);
    ASSERT_TRUE(g.Bitmap);
    EXPECT_EQ(g.Bitmap->Width(), 1500);
    EXPECT_EQ(g.Bitmap->Height(), 350);
    EXPECT_EQ(g.TimeZoom, 0);
    EXPECT_EQ(g.PanelTop[0], 20);
    // The second top is set even though only one panel is in use. A later one-panel layout leaves
    // it at 413.
    EXPECT_EQ(g.PanelTop[1], 413);
    EXPECT_EQ(g.XOffset, 0);
    EXPECT_EQ(g.Canvas, &target);
    // These are starting values, not the size of the 10 x 10 target. SetLayout replaces them.
    EXPECT_EQ(g.CanvasWidth, 1000);
    EXPECT_EQ(g.CanvasHeight, 1000);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(g.Baseline[p], 700);
        EXPECT_FLOAT_EQ(g.Scale[p], 1.0f);
    }
    EXPECT_EQ(g.BoxWidth, 200);
    EXPECT_EQ(g.BoxHeight, 200);
    EXPECT_EQ(g.HalfAngle, 45);
    EXPECT_EQ(g.InstallHeight, 400);
    EXPECT_EQ(g.TimeBase, 0);
    EXPECT_EQ(g.Seconds, 0);

    // MaxPanels: below 2 gives 1, above the four panel slots gives 4.
    EXPECT_EQ(TLaserGraph(&target, 1, 160).MaxPanels, 1);
    EXPECT_EQ(TLaserGraph(&target, 0, 160).MaxPanels, 1);
    EXPECT_EQ(TLaserGraph(&target, -3, 160).MaxPanels, 1);
    EXPECT_EQ(TLaserGraph(&target, 4, 160).MaxPanels, 4);
    EXPECT_EQ(TLaserGraph(&target, 9, 160).MaxPanels, 4);
}

// The count is Width times two to the power of the zoom: 1000 at zoom 3 gives 8000, and 1000 at
// zoom -6 gives 15.625, cut to 15. Only a result of 0 is replaced by 100, so 15 stays. Mode 161
// gives 10000 here instead of following the width.
TEST(LaserGraph, VisibleCountFollowsWidthAndTimeZoom)
{
    struct Case {
        int width, zoom, mode, expected;
    };
    const Case cases[] = {
        {1500, 0, 160, 1500},      {1000, 3, 160, 8000},   {1000, -6, 160, 15},
        {1500, 10, 160, 1536000},  {1500, -1, 160, 750},   {200, -8, 160, 100},  // 0 -> 100
        {1500, 5, 161, 10000},     {1500, 40, 160, INT_MAX},                      // saturates
        {1500, -40, 160, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " zoom " << c.zoom << " mode " << c.mode);
        TLaserGraph g(nullptr, 2, c.mode);
        g.Width = c.width;
        EXPECT_EQ(g.SetTimeZoom(c.zoom), c.expected);
        // The zoom itself is stored as given, even 40 or -40. Only the count derived from it is
        // limited.
        EXPECT_EQ(g.TimeZoom, c.zoom);
        EXPECT_EQ(g.GetVisibleCount(), c.expected);
    }
}

// One step in divides the scale by 0.9 and one step out multiplies it by 0.9. Twenty steps in from
// 1.0 give 1 / 0.9^20, about 8.2253, which is the upper limit.
TEST(LaserGraph, DistanceZoomStaysWithinItsLimits)
{
    TLaserGraph g(nullptr, 2, 160);
    for (int i = 0; i < 20; ++i) g.ZoomInDistance(0);
    EXPECT_FLOAT_EQ(g.Scale[0], 8.225264f);
    for (int i = 0; i < 3; ++i) {
        g.ZoomInDistance(0);
        EXPECT_FLOAT_EQ(g.Scale[0], 8.225264f);
    }
    EXPECT_FLOAT_EQ(g.Scale[1], 1.0f);  // other panels untouched

    // Just above the lower limit one step goes below it, the next one sets
    // the limit value, which then stays.
    g.Scale[1] = 0.0097f;
    // The limit is compared with the scale before the step: 0.0097 is still above 0.009697737, so
    // it is multiplied once more and lands at 0.00873, below the limit.
    g.ZoomOutDistance(1);
    EXPECT_FLOAT_EQ(g.Scale[1], 0.00873f);
    g.ZoomOutDistance(1);
    EXPECT_FLOAT_EQ(g.Scale[1], 0.009697737f);
    g.ZoomOutDistance(1);
    EXPECT_FLOAT_EQ(g.Scale[1], 0.009697737f);
    g.ZoomInDistance(1);
    // A scale resting on the limit must still leave it with a single step in the other direction.
    EXPECT_NEAR(g.Scale[1], 0.009697737 / 0.9, 1e-8);

    // Panels outside the four slots are ignored.
    g.ZoomInDistance(4);
    g.ZoomOutDistance(-1);
    EXPECT_FLOAT_EQ(g.Scale[2], 1.0f);
}

// The result counts panels from 1, and 0 means no panel. Edges don't belong to a panel: the first
// one starts at (30, 20) with size 1000 x 248, so hits run from 31 to 1029 across and from 21 to
// 267 down.
TEST(LaserGraph, HitPanelFindsThePanelUnderThePoint)
{
    TCanvas target(1100, 700);
    TLaserGraph g(&target, 2, 160);
    // The height is (600 - 63 - 2 * 20) / 2 = 248.5, cut to 248. The second top is 20 + 248 + 20 =
    // 288.
    g.SetLayout(160, 2, 1050, 600);  // Width 1000, Height 248, tops 20 and 288
    ASSERT_EQ(g.Height, 248);
    ASSERT_EQ(g.PanelTop[1], 288);
    struct Case {
        int x, y, expected;
    };
    const Case cases[] = {
        {30, 100, 0},   {31, 100, 1},   {1029, 100, 1}, {1030, 100, 0}, {100, 20, 0},
        {100, 21, 1},   {100, 267, 1},  {100, 268, 0},  {100, 288, 0},  {100, 289, 2},
        {100, 535, 2},  {100, 536, 0},  {-5, 300, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(g.HitPanel(c.x, c.y), c.expected) << c.x << "," << c.y;
    EXPECT_EQ(g.GetXOffset(), 30);
}

// ---- Layout ----------------------------------------------------------------

TEST(LaserGraph, SetLayoutLimitsPanelsAndSizes)
{
    struct Case {
        const char* name;
        int maxPanels, mode, panels, w, h;
        int expPanels, expWidth, expHeight, expTop1, expXOffset;
    };
    // Trace layouts take 50 off the width, but keep at least 200, and 63 plus 20 per panel off the
    // height. On the tiny canvas 100 rows remain for the panels together, so two get 50 each.
    // Modes 161 and 164 use one panel over the full width and h - 20 rows, without an x offset.
    // Mode 163 keeps the size set at construction.
    const Case cases[] = {
        {"main window", 2, 160, 1, 1550, 433, 1, 1500, 350, 413, 30},
        {"two of five", 2, 160, 5, 1050, 600, 2, 1000, 248, 288, 30},
        {"zero panels", 2, 160, 0, 1050, 600, 1, 1000, 517, 413, 30},
        {"negative panels", 2, 160, -3, 1050, 600, 1, 1000, 517, 413, 30},
        {"tiny canvas", 2, 160, 1, 150, 80, 1, 200, 100, 413, 30},
        {"tiny, two panels", 2, 160, 2, 150, 80, 2, 200, 50, 90, 30},
        {"vehicle mode", 2, 130, 2, 1050, 600, 2, 1000, 248, 288, 30},
        {"full layout 161", 2, 161, 2, 800, 600, 1, 800, 580, 413, 0},
        {"full layout 164", 2, 164, 1, 800, 600, 1, 800, 580, 413, 0},
        {"163 keeps the layout", 2, 163, 2, 800, 600, 2, 1500, 350, 413, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCanvas target(1100, 700, clWhite);
        TLaserGraph g(&target, c.maxPanels, 160);
        g.SetLayout(c.mode, c.panels, c.w, c.h);
        EXPECT_EQ(g.Mode, c.mode);
        EXPECT_EQ(g.CanvasWidth, c.w);
        EXPECT_EQ(g.CanvasHeight, c.h);
        EXPECT_EQ(g.Panels, c.expPanels);
        EXPECT_EQ(g.Width, c.expWidth);
        EXPECT_EQ(g.Height, c.expHeight);
        EXPECT_EQ(g.PanelTop[0], 20);
        EXPECT_EQ(g.PanelTop[1], c.expTop1);
        EXPECT_EQ(g.XOffset, c.expXOffset);
        ASSERT_TRUE(g.Bitmap);
        // The bitmap must follow the panel size in each mode, since a panel picture is made in it
        // and then copied to the target.
        EXPECT_EQ(g.Bitmap->Width(), g.Width);
        EXPECT_EQ(g.Bitmap->Height(), g.Height);
    }
}

TEST(LaserGraph, TraceLayoutPaintsBackgroundAndAxesOnTheTarget)
{
    TCanvas target(1200, 600, clWhite);
    TLaserGraph g(&target, 2, 160);
    // SetLayout paints the background and axes itself, so no Redraw is needed before looking at
    // the target.
    g.SetLayout(160, 1, 1050, 500);  // Width 1000
    const QImage& img = target.Image();
    EXPECT_EQ(Px(img, 5, 5), clBtnFace);
    EXPECT_EQ(Px(img, 1049, 499), clBtnFace);
    EXPECT_EQ(Px(img, 1050, 100), clWhite);  // outside the given size
    EXPECT_EQ(Px(img, 100, 500), clWhite);
    EXPECT_EQ(Px(img, 500, 480), clBlack);  // x axis at H - 20
    EXPECT_EQ(Px(img, 10, 200), clBlack);   // y axis at x = 10
    EXPECT_EQ(Px(img, 1040, 480), clBtnFace);  // x axis ends near W - 20
    // Ticks at x = 30, 130, ... 1030 reach up to H - 26.
    for (int x = 30; x <= 1030; x += 100) EXPECT_EQ(Px(img, x, 475), clBlack) << x;
    // Column 80 lies midway between the ticks at 30 and 130, which shows that the black pixels
    // above are separate ticks and not a line.
    EXPECT_EQ(Px(img, 80, 475), clBtnFace);
    EXPECT_EQ(Px(img, 80, 470), clBtnFace);
}

// ---- The rendered trace -----------------------------------------------------

TEST(LaserGraph, TraceDrawsFirstRecordOfEachColumn)
{
    struct Case {
        const char* name;
        int zoom;
        std::map<int, LaserNode> records;
        std::map<int, int> columns;  // column -> shape; all others empty
    };
    // With a zoom of 0 or more, record i falls in column i >> zoom; below 0 it falls in i <<
    // -zoom, so record 3 at zoom -6 lands in column 192. The first sample decides the column: 50
    // in record 40 gives top 100 - 50 = 50, and the larger 90 and 95 after it change nothing.
    // Markers are skipped, so record 49 decides column 6.
    const std::vector<Case> cases = {
        {"zoom -6: 64 pixels per record",
         -6,
         {{1, Sample(60)}, {2, Sample(70)}, {3, Sample(0)}},
         {{64, 40}, {128, 30}, {192, kTick}}},
        {"zoom 3: eight records per column",
         3,
         {{40, Sample(50)}, {41, Sample(90)}, {47, Sample(95)},           // column 5
          {48, Marker()}, {49, Sample(60)}, {50, Sample(80)},             // column 6
          {64, Sample(0)}, {65, Sample(90)},                              // column 8
          {72, Sample(90)}, {73, Sample(0)},                              // column 9
          {87, Sample(20)},                                               // column 10
          {88, Marker(5760)}, {89, Marker(5785)}, {90, Marker(32767)}},   // 11: markers only
         {{5, 50}, {6, 40}, {8, kTick}, {9, 10}, {10, 80}}},
        {"zoom 0: a record per column",
         0,
         {{100, Sample(99999)}, {101, Sample(5)}, {102, Marker(5759 + 1)}, {103, Sample(-7)}},
         {{100, 1}, {101, 94}, {103, 94}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphFixture f(200, 100);
        f.graph.SetTimeZoom(c.zoom);
        // The list must reach past the last given record, because Records writes by index. At zoom
        // -6 only 200 >> 6 = 3 records count as visible, but record 3 is needed as well.
        f.Redraw(Records(std::max(f.graph.GetVisibleCount(), c.records.rbegin()->first + 1),
                         c.records));
        const QImage& bmp = f.Bitmap();
        // Columns 0 and 199 hold the frame and are left out.
        for (int x = 1; x <= 198; ++x) {
            const auto it = c.columns.find(x);
            EXPECT_EQ(ColumnShape(bmp, x), it == c.columns.end() ? kEmpty : it->second) << "column " << x;
        }
    }
}

TEST(LaserGraph, TraceLineTopIsClampedAndScaled)
{
    struct Case {
        const char* name;
        int mode;
        float scale;
        int distance;
        int top;  // or kTick
    };
    // The top is the panel height minus the scaled value, kept between row 1 and row 94, which is
    // height - 6. Modes from the 130 row measure from Baseline: 700 - 650 = 50 gives top 50, while
    // 700 - 800 is negative and ends at 94. The distance 0 is tested before any of this and gives
    // the tick. At the largest scale 2000000000 becomes about 1.6e10, beyond the int range, and
    // must still end at row 1.
    const Case cases[] = {
        {"plain", 160, 1.0f, 50, 50},
        {"near the top", 160, 1.0f, 95, 5},
        {"touches the top", 160, 1.0f, 99, 1},
        {"at the top", 160, 1.0f, 100, 1},
        {"far", 160, 1.0f, 100000, 1},
        {"far at the largest scale", 160, 8.225264f, 2000000000, 1},
        {"near the bottom", 160, 1.0f, 6, 94},
        {"below the bottom limit", 160, 1.0f, 3, 94},
        {"negative", 160, 1.0f, -5, 94},
        {"half scale truncates", 160, 0.5f, 101, 50},
        {"zero", 160, 1.0f, 0, kTick},
        {"base: height above the road", 130, 1.0f, 650, 50},
        {"base: below the road", 130, 1.0f, 800, 94},
        {"base: at the road", 130, 1.0f, 700, 94},
        {"base: zero distance still a tick", 130, 1.0f, 0, kTick},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphFixture f(200, 100, c.mode);
        f.graph.Scale[0] = c.scale;
        // At zoom 0 record 170 is column 170, well to the right of the short caption that starts
        // at x = 10.
        f.Redraw(Records(200, {{170, Sample(c.distance)}}));
        const QImage& bmp = f.Bitmap();
        EXPECT_EQ(ColumnShape(bmp, 170), c.top);
        if (c.top == 1) {
            EXPECT_EQ(Px(bmp, 170, 1), clBlack);
        }
        // For a top of 1 the row above is the panel's edge and not face colour, so this check
        // applies only to lower tops.
        if (c.top > 1) {
            EXPECT_EQ(Px(bmp, 170, c.top - 1), clBtnFace);
        }
        // The tick is red in rows 94 to 98, so only a line is black just above the frame.
        if (c.top != kTick) {
            EXPECT_EQ(Px(bmp, 170, 98), clBlack);
        }
        EXPECT_EQ(Px(bmp, 170, 99), clBlack);  // the frame's bottom edge
    }
}

// Scale is a float but the height is computed in double: 10 x 0.9f is
// 8.99999976, which truncates to 8 (a float product would round to 9.0).
TEST(LaserGraph, HeightIsTheDoubleProductTruncated)
{
    struct Case {
        int mode, distance, height;  // height above the bottom: trunc(v * Scale)
    };
    // 250 x 0.9f is a little under 225 and gives 224, and 100 gives 89 for the same reason. 101
    // gives 90.9, so 90 either way. With 300 rows the smallest height, 8, stays clear of the lower
    // limit at 6 rows above the bottom.
    const Case cases[] = {
        {160, 10, 8},  {160, 20, 17}, {160, 250, 224}, {160, 100, 89}, {160, 101, 90},
        {130, 690, 8},  // vehicle mode: v = Baseline 700 - 690 = 10
        {130, 450, 224},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " d " << c.distance);
        GraphFixture f(200, 300, c.mode);
        f.graph.ZoomOutDistance(0);
        // The expected heights depend on the scale being exactly the float 0.9f, so nearly equal
        // isn't enough here.
        ASSERT_EQ(f.graph.Scale[0], 0.9f);
        f.Redraw(Records(200, {{170, Sample(c.distance)}}));
        EXPECT_EQ(ColumnShape(f.Bitmap(), 170), 300 - c.height);
    }
}

TEST(LaserGraph, TraceHasFrameBlueGridAndCaption)
{
    struct Case {
        int mode;
        QString caption;
    };
    // The caption holds the time zoom and the scale with three decimals, here 1 / 0.9 = 1.111.
    // Mode 131 puts the baseline in front.
    const Case cases[] = {
        {160, QStringLiteral("2,1.111")},
        {162, QStringLiteral("2,1.111")},
        {131, QStringLiteral("基准值:700,2,1.111")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        GraphFixture f(300, 250, c.mode);
        f.graph.SetTimeZoom(2);
        f.graph.ZoomInDistance(0);
        f.Redraw(Records(1200, {{400, Sample(200)}}));  // column 100, top 50
        const QImage& bmp = f.Bitmap();
        ASSERT_EQ(bmp.height(), 250);
        // Grid rows 150 and 50 run across the whole bitmap, over the trace.
        for (int x = 0; x < 300; ++x) {
            EXPECT_EQ(Px(bmp, x, 150), clBlue) << x;
            EXPECT_EQ(Px(bmp, x, 50), clBlue) << x;
        }
        // The same column is blue at row 50 and black right below it, so the grid is drawn after
        // the trace.
        EXPECT_EQ(Px(bmp, 100, 51), clBlack);
        // Frame on the other edges.
        EXPECT_EQ(Px(bmp, 0, 100), clBlack);
        EXPECT_EQ(Px(bmp, 299, 100), clBlack);
        EXPECT_EQ(Px(bmp, 200, 0), clBlack);
        EXPECT_EQ(Px(bmp, 200, 249), clBlack);
        // The caption box at (10, 10) matches the text box drawn on its own.
        TCanvas ref(300, 250, clBtnFace);
        DrawTextBox(ref, 10, 10, c.caption, clBlack, clBtnFace);
        // A text box is 8 pixels wide per GBK byte and a Chinese character takes two bytes: the
        // caption of mode 131 has 18 bytes and so 144 pixels. The grid rows 50 and 150 miss the
        // box.
        const int boxW = 8 * GbkByteCount(c.caption);
        EXPECT_EQ(bmp.copy(10, 10, boxW, 20), ref.Image().copy(10, 10, boxW, 20));
    }
}

// Skipping straight to the next column must give the picture of the
// record-by-record rule, markers (skipped without taking a column) included.
TEST(LaserGraph, ColumnSkippingMatchesTheRecordByRecordRule)
{
    // The fixed seed gives the same records in each run, so a mismatch can be repeated.
    std::mt19937 rng(12345);
    for (int zoom : {1, 2, 3, 6, 10}) {
        SCOPED_TRACE(zoom);
        GraphFixture f(200, 250);
        f.graph.SetTimeZoom(zoom);
        const int perColumn = 1 << zoom;
        // At zoom 3 this is 200 * 8 - 4 = 1596 records, which leaves column 199 with four of its
        // eight. Skipping to the next column must not read past the end there.
        const int n = f.graph.GetVisibleCount() - perColumn / 2;  // last column partly held
        std::vector<LaserNode> v(n);
        for (int i = 0; i < n; ++i) {
            const int kind = static_cast<int>(rng() % 8);
            const int column = i / perColumn;
            if (column % 7 == 3 || kind < 3)
                v[i] = Marker(5760 + static_cast<int>(rng() % 40));  // whole column 3, 10, ... markers
            else if (kind == 3)
                v[i] = Sample(0);
            else
                v[i] = Sample(static_cast<int>(rng() % 240) - 20);  // tops below the caption
        }
        // A column whose marker run hides the first sample deep inside.
        for (int i = 5 * perColumn; i < 6 * perColumn - 1; ++i) v[i] = Marker(6000);

        f.graph.Redraw(v.data(), 0, n);
        const QImage& bmp = f.Bitmap();

        // The loop below is the plain rule that the drawn picture is measured against: it visits
        // each record and takes no shortcut between columns.
        std::vector<int> expected(200, kEmpty);
        int lastColumn = -1;
        for (int i = 0; i < n; ++i) {
            const int x = i >> zoom;
            if (x > 200) break;
            // Markers are dropped before the column is noted as taken. With the order reversed, a
            // marker at the start of a column would hide the samples behind it.
            if (v[i].Aux > 5759) continue;
            if (x == lastColumn) continue;
            lastColumn = x;
            if (x >= 200) continue;
            const int d = v[i].Distance;
            if (d == 0) {
                expected[x] = kTick;
            } else {
                // The scale is 1, so the height is the distance itself. Row 244 is the lower
                // limit, 250 - 6, which negative distances get as well.
                int y = d <= 0 ? 244 : 250 - d;
                if (y >= 244) y = 244;
                if (y < 1) y = 1;
                // A distance of 100 gives row 150, which is blue, so ColumnShape finds the first
                // black at 151.
                if ((250 - y) % 100 == 0) ++y;  // a top on a grid row shows one row lower
                expected[x] = y;
            }
        }
        int mismatches = 0;
        for (int x = 1; x <= 198; ++x)
            if (ColumnShape(bmp, x) != expected[x] && ++mismatches < 5)
                ADD_FAILURE() << "column " << x << ": " << ColumnShape(bmp, x) << " expected "
                              << expected[x];
        // Only the first four mismatches are described above, but the count takes in all of them.
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(LaserGraph, VehicleModesDrawEachPanelsChannelAndLetEventsShareAColumn)
{
    GraphFixture f(200, 100, 130, 2);
    ASSERT_EQ(f.graph.Panels, 2);
    f.graph.SetTimeZoom(1);
    // At zoom 1 records 340 and 341 share column 170. The event comes first but must not take the
    // column, or the sample after it would be lost.
    LaserNode event = Marker(0xF6, 5);  // an event mode 130 draws nothing for
    std::vector<LaserNode> v = Records(400, {
        {340, event}, {341, Sample(650, 0)},  // column 170: event, then a sample
        {360, Sample(660, 1)},                // column 180: channel 1
    });
    // Panel 0 is drawn first, then panel 1 into the same bitmap: look at the
    // target where both were copied.
    f.graph.Redraw(v.data(), 0, 400);
    QImage target = f.target.Image().copy();
    auto panel = [&](int p) { return target.copy(30, f.graph.PanelTop[p], 200, 100); };
    const QImage p0 = panel(0), p1 = panel(1);
    // Panel p shows the samples of channel p only: 700 - 650 = 50 puts the top at 50 in the first
    // panel, and 700 - 660 = 40 puts it at 60 in the second.
    EXPECT_EQ(ColumnShape(p0, 170), 50);
    EXPECT_EQ(ColumnShape(p0, 180), kEmpty);
    EXPECT_EQ(ColumnShape(p1, 170), kEmpty);
    EXPECT_EQ(ColumnShape(p1, 180), 60);
}

// ---- Redraw on the target ---------------------------------------------------

TEST(LaserGraph, RedrawCopiesEachPanelToItsPlace)
{
    GraphFixture f(200, 100, 160, 2);
    ASSERT_EQ(f.graph.PanelTop[1], 140);
    // In mode 160 both panels show this sample, although its channel is 0. Record 150 lands at x =
    // 30 + 150 = 180 on the target.
    f.Redraw(Records(200, {{150, Sample(0)}}));
    const QImage& img = f.target.Image();
    for (int top : {20, 140}) {
        EXPECT_EQ(Px(img, 30, top + 1), clBlack);  // row 0 is a grid row at this height
        EXPECT_EQ(Px(img, 229, top + 99), clBlack);
        // The panel covers x = 30 to 229, so 29 and 230 are the first columns outside it.
        EXPECT_EQ(Px(img, 29, top + 50), clBtnFace);
        EXPECT_EQ(Px(img, 230, top + 50), clBtnFace);
        EXPECT_EQ(Px(img, 180, top + 97), clRed);
    }
}

TEST(LaserGraph, TimeLabelsCountThousandsOfRecordsFromTheArrayStart)
{
    struct Case {
        int first, zoom, k;
        QString text;
    };
    // The label at k pixels into the panel is the record number there divided by 1000: 5000 + 100
    // * 4 = 5400 at zoom 2, 5000 + 100 / 4 = 5025 at zoom -2, and 200 * 1024 = 204800 at zoom 10.
    // The two trailing spaces are part of the text and widen the box.
    const Case cases[] = {
        {5000, 2, 100, QStringLiteral("5.400  ")},
        {5000, 2, 0, QStringLiteral("5.000  ")},
        {5000, -2, 100, QStringLiteral("5.025  ")},
        {0, 10, 200, QStringLiteral("204.800  ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        GraphFixture f(300, 100);
        f.graph.SetTimeZoom(c.zoom);
        // Ten markers are enough, because the labels come from the first index and the zoom and
        // not from the records.
        f.Redraw(Records(10, {}), c.first);
        TCanvas ref(f.target.Width(), f.target.Height(), clBtnFace);
        DrawTextBox(ref, 30 + c.k + 2, f.canvasH - 50, c.text, clBlack, clBtnFace);
        const QRect box(30 + c.k + 2, f.canvasH - 50, 8 * GbkByteCount(c.text), 20);
        EXPECT_EQ(f.target.Image().copy(box), ref.Image().copy(box));
    }
    // Labels stop after the panel width: the last one sits at x = Width + 30.
    TCanvas target(600, 200, clWhite);
    TLaserGraph g(&target, 2, 160);
    // The panel is 350 - 50 = 300 wide, so the last label belongs to x = 330 and its text starts
    // at 332, in row 183 - 50 = 133. Its box ends before x = 400, where the target must be free of
    // black.
    g.SetLayout(160, 1, 350, 183);
    std::vector<LaserNode> v = Records(10, {});
    g.Redraw(v.data(), 0, 10);
    const QImage& img = target.Image();
    EXPECT_GT(Count(img, QRect(332, 133, 40, 20), clBlack), 0);
    EXPECT_EQ(Count(img, QRect(400, 0, 200, 200), clBlack), 0);
}

TEST(LaserGraph, FailedBitmapIsReportedOnTheTargetAndRecovered)
{
    TCanvas target(600, 400, clWhite);
    TLaserGraph g(&target, 2, 160);
    // Far too wide for a picture: the bitmap cannot be had.
    g.SetLayout(160, 1, 100000000, 300);
    ASSERT_FALSE(g.Bitmap);
    std::vector<LaserNode> v = Records(50, {{10, Sample(99)}});
    // There is no bitmap to draw the trace in, so Redraw has to put the message straight on the
    // target.
    g.Redraw(v.data(), 0, 50);

    TCanvas ref(600, 400, clBtnFace);
    DrawTextBox(ref, 40, 30, QString::fromLatin1("Err:allocate bitmap buffer failed!"), clBlack,
                clBtnFace);
    // The message has 34 characters of 8 pixels each.
    const QRect text(40, 30, 8 * 34, 20);
    EXPECT_EQ(target.Image().copy(text), ref.Image().copy(text));
    // The failed panel starts at (30, 20) and is 300 - 83 = 217 rows high. If the pixels that
    // differ from the face colour are as many as the black ones of the text, nothing else was
    // drawn there.
    EXPECT_EQ(CountOther(target.Image(), QRect(30, 20, 570, 217), clBtnFace),
              Count(target.Image(), text, clBlack));

    // The next sensible layout brings the bitmap back.
    g.SetLayout(160, 1, 400, 300);
    ASSERT_TRUE(g.Bitmap);
    g.Redraw(v.data(), 0, 50);
    EXPECT_EQ(ColumnShape(target.Image().copy(g.XOffset, g.PanelTop[0], g.Width, g.Height), 10),
              g.Height - 99);
}

TEST(LaserGraph, RedrawToleratesNoRecordsAndNoTarget)
{
    GraphFixture f(200, 100);
    // A null array counts as no records, even when the count given with it is positive.
    f.graph.Redraw(nullptr, 0, 50);
    f.graph.Redraw(nullptr, 0, -1);
    std::vector<LaserNode> v = Records(10, {{5, Sample(10)}});
    // With a negative count the records must not be read, although the array is valid: column 5
    // stays empty while the frame is still drawn.
    f.graph.Redraw(v.data(), 0, -5);
    EXPECT_EQ(ColumnShape(f.Bitmap(), 5), kEmpty);
    EXPECT_EQ(Px(f.Bitmap(), 0, 50), clBlack);

    TLaserGraph lone(nullptr, 2, 160);
    lone.SetLayout(160, 1, 300, 200);
    lone.Redraw(v.data(), 0, 10);
    // Without a target the trace still goes into the graph's own bitmap. The height is 200 - 83 =
    // 117, so the top is 107.
    EXPECT_EQ(ColumnShape(lone.Bitmap->Image(), 5), lone.Height - 10);
    // Nothing is compared after this. The polar view only has to return normally when it has no
    // canvas to draw on.
    lone.SetLayout(161, 1, 300, 200);
    lone.Redraw(v.data(), 0, 10);
}

// Records passed over leave the time base and the seconds count that
// drawing them leaves, and draw nothing.
TEST(LaserGraph, PassOverLeavesWhatDrawingLeaves)
{
    using graphtest::Event;
    // Time bases (one without a stamp, which sets none) and seconds markers
    // among samples; 0xFE is also a scanner's angle, 5769 also an event code.
    const std::vector<LaserNode> records = {
        Sample(300), Event(0xFE, 0, 86400), Marker(5769, 70), Sample(200), Marker(0xFE, 5),
        Event(0xFE, 0, 0),    Marker(5769, 0), Marker(5769, 12), Sample(100),
    };
    struct Case {
        const char* name;
        int mode, timeBase, seconds;  // as drawing leaves them
    };
    // In the vehicle modes 0xFE sets the time base from its stamp, and the later one with stamp 0
    // leaves 86400 in place. In mode 162 the same number is an ordinary angle, but the 5769
    // markers set the seconds, ending with 12. Modes 160 and 161 take neither.
    const Case cases[] = {
        {"vehicle mode", 130, 86400, 0}, {"another vehicle mode", 128, 86400, 0}, {"scan markers", 162, 0, 12},
        {"distance trace", 160, 0, 0},   {"polar view", 161, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both graphs start from the same layout, one to draw the records and one to pass over
        // them, so the values after the calls can be compared directly.
        GraphFixture drawn(300, 200, c.mode), passed(300, 200, c.mode);
        std::vector<LaserNode> v = records;
        drawn.Redraw(v);
        EXPECT_EQ(drawn.graph.TimeBase, c.timeBase);
        EXPECT_EQ(drawn.graph.Seconds, c.seconds);
        // This is taken after the layout, so it already holds the background and axes, and
        // PassOver must leave them exactly as they are.
        const QImage before = passed.target.Image();
        passed.graph.PassOver(records.data(), static_cast<int>(records.size()));
        EXPECT_EQ(passed.graph.TimeBase, c.timeBase);
        EXPECT_EQ(passed.graph.Seconds, c.seconds);
        EXPECT_EQ(passed.target.Image(), before);
    }
}

}  // namespace
