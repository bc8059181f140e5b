// The drawing surface and the shared drawing helpers: the pixel rules the
// renderers' coordinates depend on.

#include "graph/Canvas.h"
#include "graph/DrawOps.h"
#include "graph/GraphTestUtil.h"

#include <gtest/gtest.h>

#include <vector>

using graphtest::Count;
using graphtest::CountOther;
using graphtest::Px;

namespace {

// painted and clear are only samples along the line and just beyond its ends; the pixel count in
// the test covers the rest of the canvas.
struct LineCase {
    const char* name;
    int x1, y1, x2, y2;
    std::vector<QPoint> painted;
    std::vector<QPoint> clear;
};

TEST(Canvas, LineToLeavesTheEndPointUnpainted)
{
    const std::vector<LineCase> cases = {
        {"down", 5, 2, 5, 7, {{5, 2}, {5, 4}, {5, 6}}, {{5, 1}, {5, 7}}},
        {"up", 5, 7, 5, 2, {{5, 7}, {5, 3}}, {{5, 2}, {5, 8}}},
        {"right", 2, 4, 9, 4, {{2, 4}, {8, 4}}, {{9, 4}, {1, 4}}},
        {"left", 9, 4, 2, 4, {{9, 4}, {3, 4}}, {{2, 4}}},
        {"diagonal", 1, 1, 6, 6, {{1, 1}, {3, 3}, {5, 5}}, {{6, 6}}},
        {"one pixel", 3, 3, 3, 4, {{3, 3}}, {{3, 4}}},
        {"no length", 3, 3, 3, 3, {}, {{3, 3}}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        TCanvas canvas(12, 12);
        canvas.Pen.Color = clRed;
        canvas.MoveTo(c.x1, c.y1);
        canvas.LineTo(c.x2, c.y2);
        // The pen moves to the end point although that pixel stays blank, so a following LineTo
        // starts there and paints it once.
        EXPECT_EQ(canvas.PenX(), c.x2);
        EXPECT_EQ(canvas.PenY(), c.y2);
        const QImage& img = canvas.Image();
        for (QPoint p : c.painted) EXPECT_EQ(Px(img, p.x(), p.y()), clRed) << p.x() << "," << p.y();
        for (QPoint p : c.clear) EXPECT_EQ(Px(img, p.x(), p.y()), clWhite) << p.x() << "," << p.y();
        // One pixel per step along the longer axis: 5 for the line down from y 2 to 7, 5 for the
        // diagonal, and 0 for the line without length.
        const int length = std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1));
        EXPECT_EQ(Count(img, img.rect(), clRed), length);
    }
}

TEST(Canvas, FrameTracesEveryEdgePixelOnce)
{
    TCanvas canvas(12, 10);
    canvas.Pen.Color = clBlack;
    DrawFrame(canvas, 1, 2, 6, 4);  // covers x 1..7, y 2..6
    const QImage& img = canvas.Image();
    // Two rows of 7 pixels with the corners, and two columns of 3 between them, 20 in all. A width
    // of 6 spans 7 pixels, because the frame includes both edges.
    EXPECT_EQ(Count(img, img.rect(), clBlack), 2 * 7 + 2 * 3);
    for (int x = 1; x <= 7; ++x) {
        EXPECT_EQ(Px(img, x, 2), clBlack);
        EXPECT_EQ(Px(img, x, 6), clBlack);
    }
    for (int y = 2; y <= 6; ++y) {
        EXPECT_EQ(Px(img, 1, y), clBlack);
        EXPECT_EQ(Px(img, 7, y), clBlack);
    }
    EXPECT_EQ(CountOther(img, QRect(2, 3, 5, 3), clWhite), 0);
}

TEST(Canvas, FillBoxCoversWidthByHeightAndRestoresTheBrush)
{
    TCanvas canvas(20, 20);
    // The brush gets a colour and style that differ from what the fill needs, so a missing restore
    // would be noticed.
    canvas.Brush.Color = clYellow;
    canvas.Brush.Style = TBrushStyle::bsClear;
    FillBox(canvas, 3, 4, 5, 6, clGreen);
    const QImage& img = canvas.Image();
    // Together the two counts show that all 30 pixels lie inside the box. Unlike the frame, a
    // width of 5 here covers exactly 5 pixels.
    EXPECT_EQ(Count(img, img.rect(), clGreen), 30);
    EXPECT_EQ(Count(img, QRect(3, 4, 5, 6), clGreen), 30);
    EXPECT_EQ(canvas.Brush.Color, clYellow);
    EXPECT_EQ(canvas.Brush.Style, TBrushStyle::bsClear);
    EXPECT_EQ(qRgb(0, 128, 0) | 0xFF000000u, clGreen);
}

TEST(Canvas, DrawLineUsesThePenWidthThenResetsItToOne)
{
    TCanvas canvas(40, 20);
    canvas.Pen.Color = clBlue;
    DrawLine(canvas, 5, 10, 30, 10, 3);
    // A width set for one line must not carry over to the next one.
    EXPECT_EQ(canvas.Pen.Width, 1);
    const QImage& img = canvas.Image();
    // A 3-pixel band along the line, nothing beyond its end.
    int rows = 0;
    for (int y = 0; y < 20; ++y)
        if (Px(img, 15, y) == clBlue) ++rows;
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(Count(img, QRect(31, 0, 9, 20), clBlue), 0);
}

TEST(Canvas, DrawDotFillsItsBoundingBoxOnly)
{
    TCanvas canvas(30, 30);
    // The position given is the lower right corner of the dot's box, not its centre: with size 10
    // the dot covers 10 to 19 in both directions.
    DrawDot(canvas, 20, 20, clRed, 10);  // box (10, 10) .. (20, 20), right/bottom outside
    const QImage& img = canvas.Image();
    EXPECT_EQ(Px(img, 15, 15), clRed);
    EXPECT_EQ(Px(img, 15, 10), clRed);
    EXPECT_EQ(Px(img, 10, 15), clRed);
    EXPECT_EQ(Px(img, 19, 15), clRed);
    EXPECT_EQ(Px(img, 15, 19), clRed);
    EXPECT_EQ(Count(img, QRect(0, 0, 30, 10), clRed), 0);
    EXPECT_EQ(Count(img, QRect(20, 0, 10, 30), clRed), 0);
    EXPECT_EQ(Count(img, QRect(0, 20, 30, 10), clRed), 0);
    EXPECT_EQ(Px(img, 10, 10), clWhite);  // a round dot leaves the corners
    // Unlike FillBox, this helper leaves its colour in the pen and the brush, so callers have to
    // set their own again afterwards.
    EXPECT_EQ(canvas.Pen.Color, clRed);
    EXPECT_EQ(canvas.Brush.Color, clRed);
}

TEST(Canvas, DrawCopiesTheWholePictureToThePosition)
{
    TCanvas source(4, 3, clRed);
    source.Pen.Color = clBlue;
    source.MoveTo(0, 0);
    // The end point is not painted, so running to y 3 is what fills all three rows of the left
    // column.
    source.LineTo(0, 3);
    TCanvas target(10, 10);
    target.Draw(5, 6, source);
    const QImage& img = target.Image();
    // The 4 by 3 picture has 12 pixels, 3 blue and 9 red. The white count below shows that nothing
    // else on the target changed.
    EXPECT_EQ(Count(img, QRect(5, 6, 4, 3), clRed), 9);
    EXPECT_EQ(Count(img, QRect(5, 6, 1, 3), clBlue), 3);
    EXPECT_EQ(Count(img, img.rect(), clWhite), 100 - 12);
}

TEST(Canvas, GrowKeepsTheContentAndNeverShrinks)
{
    TCanvas canvas(10, 8, clBlack);
    FillBox(canvas, 2, 2, 1, 1, clRed);
    // Each side grows on its own: the width goes from 10 to 20, while the height stays 8 because 5
    // is smaller. Only the added area takes the given colour.
    ASSERT_TRUE(canvas.Grow(20, 5, clBtnFace));
    EXPECT_EQ(canvas.Width(), 20);
    EXPECT_EQ(canvas.Height(), 8);
    const QImage& img = canvas.Image();
    EXPECT_EQ(Px(img, 2, 2), clRed);
    EXPECT_EQ(Px(img, 9, 7), clBlack);
    EXPECT_EQ(Px(img, 10, 0), clBtnFace);
    // A request smaller than the canvas still succeeds and changes nothing.
    ASSERT_TRUE(canvas.Grow(5, 5));
    EXPECT_EQ(canvas.Width(), 20);
}

TEST(Canvas, AnEmptyCanvasIgnoresDrawing)
{
    TCanvas canvas;
    EXPECT_TRUE(canvas.IsEmpty());
    // A side of zero is refused and the canvas stays empty. The drawing calls that follow must
    // then do nothing and must not create an image.
    EXPECT_FALSE(canvas.SetSize(0, 10));
    FillBox(canvas, 0, 0, 5, 5, clRed);
    DrawTextBox(canvas, 0, 0, QStringLiteral("x"), clBlack, clWhite);
    canvas.LineTo(4, 4);
    EXPECT_TRUE(canvas.Image().isNull());
}

// ---- Text boxes --------------------------------------------------------

struct TextBoxCase {
    const char* name;
    QString text;
    // Length of the text in GBK, where an ASCII character takes one byte and a Chinese one two:
    // three Chinese characters, a colon and three digits make 6 + 4 = 10.
    int bytes;
};

TEST(DrawTextBox, BoxIsEightPixelsPerGbkByteAndTwentyHigh)
{
    const std::vector<TextBoxCase> cases = {
        {"ascii", QStringLiteral("5.400  "), 7},
        {"chinese", QStringLiteral("中文"), 4},
        {"mixed", QStringLiteral("基准值:700"), 10},
    };
    for (const TextBoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GbkByteCount(c.text), c.bytes);
        TCanvas canvas(200, 60, clWhite);
        canvas.Font.Color = clBlue;
        canvas.Brush.Color = clYellow;
        canvas.Brush.Style = TBrushStyle::bsClear;
        DrawTextBox(canvas, 10, 5, c.text, clBlack, clGreen);
        const QImage& img = canvas.Image();
        // Ten bytes, for instance, give a box 80 pixels wide.
        const QRect box(10, 5, 8 * c.bytes, 20);
        // Inside only background and text colour; the text is there.
        EXPECT_EQ(Count(img, box, clGreen) + Count(img, box, clBlack), box.width() * box.height());
        EXPECT_GT(Count(img, box, clBlack), 10);
        // Outside untouched.
        EXPECT_EQ(Count(img, img.rect(), clWhite), 200 * 60 - box.width() * box.height());
        // Brush and font colour restored.
        EXPECT_EQ(canvas.Font.Color, clBlue);
        EXPECT_EQ(canvas.Brush.Color, clYellow);
        EXPECT_EQ(canvas.Brush.Style, TBrushStyle::bsClear);
    }
}

TEST(DrawTextBox, ChineseCharactersRenderAsDistinctGlyphs)
{
    // Without a CJK font both would come out as the same empty box.
    auto glyph = [](const QString& s) {
        // Exactly the box of one two-byte character, 2 * 8 by 20 pixels.
        TCanvas canvas(16, 20, clWhite);
        DrawTextBox(canvas, 0, 0, s, clBlack, clWhite);
        // The copy gives the caller an image of its own, independent of the canvas that ends with
        // this call.
        return canvas.Image().copy();
    };
    const QImage a = glyph(QStringLiteral("中")), b = glyph(QStringLiteral("值"));
    EXPECT_GT(Count(a, a.rect(), clBlack), 15);
    EXPECT_NE(a, b);
}

TEST(DrawTextBox, TextIsClippedToTheBox)
{
    TCanvas canvas(100, 40, clWhite);
    canvas.Font.Color = clRed;
    // The text is too wide for 20 pixels and its second line falls below the 8 rows, so both
    // directions are clipped.
    canvas.TextRect(0, 0, 20, 8, QStringLiteral("WWWWWWWWWW\nWWWW"));
    const QImage& img = canvas.Image();
    EXPECT_GT(Count(img, QRect(0, 0, 20, 8), clRed), 0);
    EXPECT_EQ(Count(img, QRect(20, 0, 80, 40), clRed), 0);
    EXPECT_EQ(Count(img, QRect(0, 8, 100, 32), clRed), 0);
}

TEST(DrawBigTextBox, BoxIsSixteenPixelsPerByteAndFortyHighAndRestoresTheSize)
{
    TCanvas canvas(120, 60, clWhite);
    canvas.Font.Size = 9;
    DrawBigTextBox(canvas, 4, 6, QStringLiteral("5K"), clBlue, clBlack, 20);
    EXPECT_EQ(canvas.Font.Size, 9);
    const QImage& img = canvas.Image();
    const QRect box(4, 6, 32, 40);
    // The two colours add up to the whole box, which leaves no room for blended pixels at the
    // glyph edges.
    EXPECT_EQ(Count(img, box, clBlack) + Count(img, box, clBlue), 32 * 40);
    EXPECT_EQ(Count(img, img.rect(), clWhite), 120 * 60 - 32 * 40);
    // The larger font: the glyphs reach more than 14 rows down.
    int lowest = -1;
    for (int y = box.top(); y <= box.bottom(); ++y)
        if (Count(img, QRect(box.left(), y, box.width(), 1), clBlue) > 0) lowest = y;
    int highest = box.bottom();
    // Walking upwards, the last row that matches is the topmost one with text.
    for (int y = box.bottom(); y >= box.top(); --y)
        if (Count(img, QRect(box.left(), y, box.width(), 1), clBlue) > 0) highest = y;
    // If no text were drawn, lowest would stay -1 and the difference would be negative, so this
    // fails then as well.
    EXPECT_GT(lowest - highest, 14);
}

}  // namespace
