#pragma once
// Pixel helpers shared by the graph tests.

#include "graph/Canvas.h"
#include "graph/GraphImage.h"
#include "graph/Lasergraph.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

// The renderer's plain paths, the references its fast paths are tested
// against; the product itself never switches them.
struct GraphTestPeer {
    // One-pixel columns painted one by one, texts laid out as boxes.
    static void PlainCanvas(TCanvas& c)
    {
        c.BatchColumns = false;
        c.QuickText = false;
        c.QuickDots = false;
    }
    static void PlainColumns(TCanvas& c) { c.BatchColumns = false; }
    static void PlainDots(TCanvas& c) { c.QuickDots = false; }
    // Trace panels painted in the graph's own picture and copied, whole.
    static void PlainGraph(TLaserGraph& g)
    {
        g.PaintInPlace = false;
        g.IncrementalTrace = false;
        g.CachePolarGrid = false;
    }
    static void WholePanels(TLaserGraph& g) { g.IncrementalTrace = false; }
    static void DirectCopy(TGraphImage& image, bool direct) { image.DirectCopy = direct; }
};

namespace graphtest {

// Runs a test body with a fixed local time zone (POSIX form: "CST-8" is
// UTC+8, "UTC0" is UTC) and puts the old one back.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz)
    {
        if (const char* old = std::getenv("TZ")) {
            had_ = true;
            old_ = old;
        }
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

inline TColor Px(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }

// Number of pixels of `color` inside `r` (clipped to the image).
inline int Count(const QImage& img, QRect r, TColor color)
{
    r = r.intersected(img.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (Px(img, x, y) == color) ++n;
    return n;
}

// Number of pixels inside `r` that are not `color`.
inline int CountOther(const QImage& img, QRect r, TColor color)
{
    r = r.intersected(img.rect());
    return r.width() * r.height() - Count(img, r, color);
}

inline QString Hex(TColor c) { return QString::number(c, 16); }

inline LaserNode Sample(int distance, int channel = 0)
{
    LaserNode n{};
    n.Channel = static_cast<uint8_t>(channel);
    n.Aux = 7;
    n.Distance = distance;
    return n;
}

inline LaserNode Marker(int aux = 5768, int distance = 3)
{
    LaserNode n{};
    n.Aux = static_cast<int16_t>(aux);
    n.Distance = distance;
    return n;
}

// `count` records, scan markers (skipped by the trace) except where given.
inline std::vector<LaserNode> Records(int count, const std::map<int, LaserNode>& at)
{
    std::vector<LaserNode> v(count, Marker());
    for (const auto& [i, n] : at) v[i] = n;
    return v;
}

// A graph on its own target canvas, laid out for a panel of
// `width` x `height` pixels (one panel, mode 160 unless told).
struct GraphFixture {
    TCanvas target;
    TLaserGraph graph;
    int canvasW, canvasH;

    GraphFixture(int width, int height, int mode = 160, int panels = 1, int maxPanels = 2)
        : target(width + 50 + 20, height * panels + 20 * panels + 63 + 20, clWhite),
          graph(&target, maxPanels, mode),
          canvasW(width + 50),
          canvasH(height * panels + 20 * panels + 63)
    {
        graph.SetLayout(mode, panels, canvasW, canvasH);
    }
    // The last panel drawn, as it stands on the target (trace panels are
    // painted there in place).
    QImage Bitmap() { return Panel(graph.Panels - 1); }
    // Panel p on the target.
    QImage Panel(int p) { return target.Image().copy(graph.XOffset, graph.PanelTop[p], graph.Width, graph.Height); }
    void Redraw(std::vector<LaserNode>& v, int first = 0) { graph.Redraw(v.data(), first, static_cast<int>(v.size())); }
    void Redraw(std::vector<LaserNode>&& v, int first = 0) { Redraw(v, first); }
};

constexpr int kTick = -2;  // red zero-distance tick
constexpr int kEmpty = -1;  // nothing drawn

// What the trace shows in pixel column x: kEmpty, kTick or the top y of the
// black line. Rows above 30 (the caption) and the blue grid rows are not
// looked at; a mixture is reported as -100.
inline int ColumnShape(const QImage& bmp, int x)
{
    const int h = bmp.height();
    auto gridRow = [h](int y) { return (h - y) % 100 == 0; };
    int firstBlack = -1, redRows = 0, other = 0;
    for (int y = 30; y <= h - 2; ++y) {
        if (gridRow(y)) continue;
        const TColor c = Px(bmp, x, y);
        if (c == clBlack) {
            if (firstBlack < 0) firstBlack = y;
        } else if (firstBlack >= 0) {
            return -100;  // a gap below the top of a line
        } else if (c == clRed) {
            ++redRows;
        } else if (c != clBtnFace) {
            ++other;
        }
    }
    if (other) return -100;
    if (redRows) return (redRows == 5 && firstBlack < 0 && Px(bmp, x, h - 7) == clBtnFace) ? kTick : -100;
    if (firstBlack < 0) return kEmpty;
    if (firstBlack > 30) return firstBlack;
    // The line reaches the caption rows: find its real top.
    int top = 30;
    while (top > 1 && Px(bmp, x, top - 1) == clBlack) --top;
    return top;
}

// An event record as the decoder makes it from a "#CART" line.
inline LaserNode Event(int code, int distance = 0, int stamp = 0, int size = 0, int extra = 0)
{
    LaserNode n{};
    n.Aux = static_cast<int16_t>(code);
    n.Distance = distance;
    n.Stamp = stamp;
    n.Size = size;
    n.Extra = extra;
    return n;
}

// True when the picture holds exactly the text box DrawTextBox draws at
// (x, y) with these colours (the box's own pixels, clipped to the picture).
// Pixels of the picture in the colour `drawnOver` (when not 0) are not
// compared: lines drawn later across the box.
inline bool TextBoxAt(const QImage& img, int x, int y, const QString& text, TColor ink, TColor back,
                      TColor drawnOver = 0)
{
    TCanvas ref(img.width(), img.height(), back);
    DrawTextBox(ref, x, y, text, ink, back);
    const QRect box = QRect(x, y, 8 * GbkByteCount(text), 20).intersected(img.rect());
    if (box.isEmpty()) return false;
    const QImage& want = ref.Image();
    for (int py = box.top(); py <= box.bottom(); ++py)
        for (int px = box.left(); px <= box.right(); ++px) {
            const TColor got = Px(img, px, py);
            if (drawnOver != 0 && got == drawnOver) continue;
            if (got != Px(want, px, py)) return false;
        }
    return true;
}

// Pixels inside `r` that are neither the face colour nor the blue grid.
inline int Marks(const QImage& img, QRect r)
{
    r = r.intersected(img.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const TColor c = Px(img, x, y);
            if (c != clBtnFace && c != clBlue) ++n;
        }
    return n;
}

struct TextAt {
    int x, y;
    QString text;
};

// Checks what an event or marker drew at column x of a trace panel: a line
// of `color` from row `from` down to the bottom (none when from < 0; the
// grid rows and the text boxes over it are not looked at) and exactly the
// given black-on-face text boxes, with nothing else right of the column.
inline void ExpectColumnDrawing(const QImage& panel, int x, TColor color, int from, const std::vector<TextAt>& texts)
{
    const int w = panel.width(), h = panel.height();
    auto gridRow = [h](int y) { return (h - y) % 100 == 0; };
    auto covered = [&](int y) {
        for (const TextAt& t : texts)
            if (t.x <= x && x < t.x + 8 * GbkByteCount(t.text) && y >= t.y && y < t.y + 20) return true;
        return false;
    };
    if (from < 0) {
        EXPECT_EQ(Marks(panel, QRect(x, 1, 1, h - 2)), 0) << "a line where none belongs";
    } else {
        int y = std::max(from, 1);
        while (covered(y) || gridRow(y)) ++y;
        EXPECT_EQ(Px(panel, x, y), color) << "line at row " << y;
        EXPECT_EQ(Px(panel, x, h - 2), color) << "line at the bottom";
        if (from - 1 >= 1 && !covered(from - 1) && !gridRow(from - 1)) {
            EXPECT_NE(Px(panel, x, from - 1), color) << "line starts above row " << from;
        }
    }
    const QRect right(x + 1, 1, w - x - 3, h - 2);
    int expected = 0;
    for (const TextAt& t : texts) {
        EXPECT_TRUE(TextBoxAt(panel, t.x, t.y, t.text, clBlack, clBtnFace, clBlue))  // the grid crosses some
            << "text \"" << t.text.toStdString() << "\" at " << t.x << "," << t.y;
        expected += Marks(panel, QRect(t.x, t.y, 8 * GbkByteCount(t.text), 20).intersected(right));
    }
    EXPECT_EQ(Marks(panel, right), expected) << "stray drawing";
}

}  // namespace graphtest
