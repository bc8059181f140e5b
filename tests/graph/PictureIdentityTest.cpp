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
            target.BatchColumns = false;
            graph.PaintInPlace = false;
            if (graph.Bitmap) graph.Bitmap->BatchColumns = false;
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
        plain.BatchColumns = false;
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
                both([&](TCanvas& c) { DrawDot(c, x, y, color, 3); });
            } else if (kind < 98) {
                both([&](TCanvas& c) { c.Draw(x, y, stamp); });
            } else {
                ASSERT_EQ(Difference(gathered.Image(), plain.Image()), "") << "at step " << step;
            }
        }
        EXPECT_EQ(Difference(gathered.Image(), plain.Image()), "");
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
