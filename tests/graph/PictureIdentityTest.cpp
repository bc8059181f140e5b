// The fast drawing paths paint exactly the pixels of the plain ones: one-pixel
// vertical lines gathered and painted row by row against lines painted at
// once, and trace panels painted in place on the target against panels
// painted off-screen and copied.

#include "graph/Canvas.h"
#include "graph/DrawOps.h"
#include "graph/GraphTestUtil.h"
#include "graph/TraceScenes.h"

#include <gtest/gtest.h>

#include <random>

using graphtest::Px;

namespace {

// "" when equal, else where the first difference lies.
std::string Difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (Px(a, x, y) != Px(b, x, y))
                return "first difference at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                       graphtest::Hex(Px(a, x, y)).toStdString() + " against " +
                       graphtest::Hex(Px(b, x, y)).toStdString();
    return "";
}

TEST(PictureIdentity, EverySceneMatchesThePlainPaths)
{
    for (const graphtest::TraceScene& scene : graphtest::TraceScenes()) {
        SCOPED_TRACE(scene.name.toStdString());
        const QImage fast = graphtest::RenderScene(scene);
        const QImage plain = graphtest::RenderScene(scene, [](TCanvas& target, TLaserGraph& graph) {
            GraphTestPeer::PlainCanvas(target);
            GraphTestPeer::PlainGraph(graph);
            if (graph.Bitmap) GraphTestPeer::PlainCanvas(*graph.Bitmap);
        });
        EXPECT_EQ(Difference(fast, plain), "");
    }
}

// Random drawing of every kind, with vertical lines crowding the same
// columns, crossing each other and the edges, between looks at the picture.
TEST(PictureIdentity, GatheredColumnsMatchLinesPaintedAtOnce)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        TCanvas gathered(97, 61, clBtnFace), plain(97, 61, clBtnFace);
        GraphTestPeer::PlainColumns(plain);
        GraphTestPeer::PlainDots(plain);
        TCanvas stamp(9, 7, clGreen);
        const TColor colors[] = {clBlack, clRed, clBlue, clYellow, clWhite};
        auto both = [&](const auto& draw) {
            draw(gathered);
            draw(plain);
        };
        for (int step = 0; step < 3000; ++step) {
            const int kind = static_cast<int>(rng() % 100);
            const int x = static_cast<int>(rng() % 111) - 7, y = static_cast<int>(rng() % 75) - 7;
            const int x2 = static_cast<int>(rng() % 111) - 7, y2 = static_cast<int>(rng() % 75) - 7;
            const TColor color = colors[rng() % 5];
            if (kind < 70) {  // vertical, one pixel
                both([&](TCanvas& c) {
                    c.Pen.Color = color;
                    c.MoveTo(x, y);
                    c.LineTo(x, y2);
                });
            } else if (kind < 78) {
                both([&](TCanvas& c) {
                    c.Pen.Color = color;
                    c.MoveTo(x, y);
                    c.LineTo(x2, y);
                });
            } else if (kind < 82) {
                both([&](TCanvas& c) {
                    c.Pen.Color = color;
                    c.MoveTo(x, y);
                    c.LineTo(x2, y2);
                });
            } else if (kind < 86) {
                both([&](TCanvas& c) { FillBox(c, x, y, x2 % 20, y2 % 15, color); });
            } else if (kind < 89) {
                both([&](TCanvas& c) {
                    c.Pen.Color = color;
                    DrawLine(c, x, y, x, y2, 3);
                });
            } else if (kind < 92) {
                both([&](TCanvas& c) { DrawTextBox(c, x, y, QStringLiteral("8,1.0"), color, clBtnFace); });
            } else if (kind < 95) {
                // Every dot size a painter call or the quick path draws, and one beyond.
                const int r = 1 + static_cast<int>(rng() % 9);
                both([&](TCanvas& c) { DrawDot(c, x, y, color, r); });
            } else if (kind < 98) {
                both([&](TCanvas& c) { c.Draw(x, y, stamp); });
            } else {
                ASSERT_EQ(Difference(gathered.Image(), plain.Image()), "") << "at step " << step;
            }
        }
        EXPECT_EQ(Difference(gathered.Image(), plain.Image()), "");
    }
}

// A live display moving on tick by tick: the panels brought up to date line
// by line must equal panels painted whole at every tick, through drop-outs,
// jumps, a distance zoom and a time zoom (new captions), a vehicle event
// arriving, and drawing on the picture between ticks. What the update
// reports as changed must hold every pixel that changed.
TEST(PictureIdentity, PanelsUpdatedLineByLineMatchPanelsPaintedWhole)
{
    for (const int panels : {1, 2}) {
        SCOPED_TRACE(panels);
        std::vector<LaserNode> records = graphtest::WaveRecords(60000, 11, false);
        records[41000].Aux = 0xF0;  // a vehicle event, seen by the vehicle mode only
        for (int i = 2000; i < 2600; ++i) records[i].Distance = 0;  // no echo for a while
        for (int i = 3500; i < 4200; ++i) records[i].Distance -= 150;  // something passing
        TCanvas updated(700, 420, clWhite), whole(700, 420, clWhite);
        TLaserGraph fast(&updated, 2, 160), plain(&whole, 2, 160);
        GraphTestPeer::WholePanels(plain);
        const int mode = panels == 2 ? 128 : 160;
        fast.SetLayout(mode, panels, 700, 420);
        plain.SetLayout(mode, panels, 700, 420);
        QImage before = updated.Image().copy();
        updated.TakeChanged();
        int newest = 650;
        for (int tick = 0; tick < 60; ++tick) {
            SCOPED_TRACE(tick);
            if (tick == 20)
                for (TLaserGraph* g : {&fast, &plain}) g->ZoomInDistance(0);
            if (tick == 30)
                for (TLaserGraph* g : {&fast, &plain}) g->SetTimeZoom(2);
            if (tick == 40)  // a box drawn over part of the first panel
                for (TCanvas* c : {&updated, &whole}) FillBox(*c, 100, 50, 30, 40, clYellow);
            if (tick == 50)
                for (TLaserGraph* g : {&fast, &plain}) g->SetTimeZoom(0);
            newest += 37 * (tick % 5) + 11;
            const int n = std::min(fast.GetVisibleCount(), newest);
            fast.Redraw(records.data() + newest - n, newest - n, n);
            plain.Redraw(records.data() + newest - n, newest - n, n);
            const QImage now = updated.Image().copy();
            ASSERT_EQ(Difference(now, whole.Image()), "");
            QRegion changed;
            for (const QRect& r : updated.TakeChangedParts()) changed += r;
            int outside = 0;
            for (int y = 0; y < now.height(); ++y)
                for (int x = 0; x < now.width(); ++x)
                    if (Px(now, x, y) != Px(before, x, y) && !changed.contains(QPoint(x, y))) ++outside;
            ASSERT_EQ(outside, 0) << "changed pixels outside the reported region";
            before = now;
        }
    }
}

TEST(PictureIdentity, ViewDrawsStraightIntoItsPlaceOnTheParent)
{
    TCanvas parent(60, 40, clWhite);
    EXPECT_FALSE(parent.TakeChanged().isEmpty());  // a new picture is all new
    EXPECT_TRUE(parent.TakeChanged().isEmpty());

    TCanvas view;
    EXPECT_FALSE(view.ViewInto(parent, QRect(50, 10, 11, 5)));  // reaches past the right edge
    EXPECT_TRUE(view.IsEmpty());
    ASSERT_TRUE(view.ViewInto(parent, QRect(10, 5, 20, 10)));
    EXPECT_EQ(parent.TakeChanged(), QRect(10, 5, 20, 10));
    EXPECT_EQ(view.Width(), 20);
    EXPECT_EQ(view.Height(), 10);
    view.Pen.Color = clRed;
    view.MoveTo(3, -5);
    view.LineTo(3, 50);  // clipped to the view's rows
    FillBox(view, 15, 2, 40, 3, clBlue);  // clipped to the view's columns
    view.Release();
    EXPECT_TRUE(view.IsEmpty());

    TCanvas expected(60, 40, clWhite);
    FillBox(expected, 13, 5, 1, 10, clRed);
    FillBox(expected, 25, 7, 5, 3, clBlue);
    EXPECT_EQ(Difference(parent.Image(), expected.Image()), "");

    // Drawing on the parent marks what it changed, the union of it.
    parent.TakeChanged();
    FillBox(parent, 2, 3, 4, 5, clGreen);
    parent.Pen.Color = clBlack;
    parent.MoveTo(40, 30);
    parent.LineTo(40, 20);
    EXPECT_EQ(parent.TakeChanged(), QRect(QPoint(2, 3), QPoint(40, 30)));
}

}  // namespace

// The scan views plot thousands of dots: set straight, they must be the
// pixels the painter gives, inside the picture and across its edges.
TEST(PictureIdentity, ScanViewsMatchThePlainPaths)
{
    std::vector<LaserNode> records(1);
    auto add = [&](int aux, int distance) {
        LaserNode n{};
        n.Aux = static_cast<int16_t>(aux);
        n.Distance = distance;
        records.push_back(n);
    };
    add(5768, 1);
    for (int a = 0; a < 5760; ++a) add(a, 50 + (a * 7919) % 900);  // near the centre to past every edge
    add(5770, 0x805);
    add(5768, 2);
    std::vector<LaserNode> next = records;  // the following revolution, a little nearer
    for (LaserNode& n : next) {
        if (n.Aux < 5760) n.Distance = n.Distance * 3 / 4;
        if (n.Aux == 5768) n.Distance += 1;
    }
    next[1].Aux = -40;  // no angle a scanner sends; drawn all the same
    next[1].Distance = 300;
    for (const int mode : {161, 164}) {
        SCOPED_TRACE(mode);
        // Revolution after revolution, with a change of scale between: the
        // grid copied from its cache each time but the first after a change.
        auto draw = [&](bool plain) {
            TCanvas target(640, 420, clBtnFace);
            TLaserGraph graph(&target, 2, mode);
            graph.SetLayout(mode, 1, 640, 420);
            if (plain) {
                GraphTestPeer::PlainCanvas(target);
                GraphTestPeer::PlainCanvas(*graph.Bitmap);
                GraphTestPeer::PlainGraph(graph);
            }
            std::vector<QImage> pictures;
            for (int k = 0; k < 4; ++k) {
                if (k == 2) graph.ZoomInDistance(0);
                std::vector<LaserNode>& v = k % 2 ? next : records;
                graph.Redraw(v.data(), 0, static_cast<int>(v.size()));
                pictures.push_back(target.Image().copy());
            }
            return pictures;
        };
        const auto fast = draw(false), plain = draw(true);
        for (size_t k = 0; k < fast.size(); ++k) EXPECT_EQ(Difference(fast[k], plain[k]), "") << "picture " << k;
    }
}
