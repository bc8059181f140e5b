#pragma once
// A small drawing surface of our own: a QImage plus the state of a classic
// canvas (pen, brush, font, current position), so the renderers read as a
// plain sequence of drawing calls. Everything is drawn without antialiasing,
// text included, so pictures are pixel-exact and testable.
//
// Pixel rules (the renderers' coordinates rely on them):
// - LineTo draws from the current position up to, but NOT including, the end
//   point, then makes the end point the current position. A line from (x, a)
//   to (x, b) therefore covers |b - a| pixels, and a closed outline drawn
//   with four LineTo calls paints each corner exactly once.
// - Rectangles (FillRect, Ellipse, TextRect) take corners (x1, y1) and
//   (x2, y2) and cover x1 .. x2 - 1 and y1 .. y2 - 1: the right and bottom
//   edges are outside.
// - Pen width 1 (or less) gives one-pixel lines; wider pens are centred on
//   the line and end flat at the end point.
// - A canvas whose picture could not be allocated is empty: every drawing
//   call on it does nothing.
//
// One-pixel vertical lines (the area under a trace is thousands of them) are
// gathered and painted row by row when the next other drawing call, or a
// look at the picture, comes: the same pixels, touched in memory order
// instead of one cache line per pixel.

#include <QImage>
#include <QRgb>
#include <QString>

#include <QRect>

#include <memory>
#include <vector>

class QFont;
class QPainter;

// Colours are 0xAARRGGBB values (always opaque).
using TColor = QRgb;

inline constexpr TColor clBlack = 0xFF000000u;
inline constexpr TColor clWhite = 0xFFFFFFFFu;
inline constexpr TColor clRed = 0xFFFF0000u;
inline constexpr TColor clGreen = 0xFF008000u;  // dark green, RGB 0,128,0
inline constexpr TColor clBlue = 0xFF0000FFu;
inline constexpr TColor clYellow = 0xFFFFFF00u;
inline constexpr TColor clBtnFace = 0xFFF0F0F0u;  // the window face grey, fixed here

enum class TBrushStyle { bsSolid, bsClear };

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
};

struct TFont {
    TColor Color = clBlack;
    int Size = 9;  // points at 96 dots per inch: 9 pt = 12 pixels
};

// One vertical line per pixel column x of a picture: rows top[x] ..
// end[x] - 1 in color[x] (none where end[x] <= top[x]).
struct TColumns {
    std::vector<int> top, end;
    std::vector<QRgb> color;
    // `width` columns, none drawn.
    void Clear(int width);
};

// Adds r to rects, which holds at most `most` of them: once full, r joins
// the rectangle whose area it grows least.
void AddToFew(std::vector<QRect>& rects, const QRect& r, size_t most);

class TCanvas {
public:
    // An empty canvas; give it a picture with SetSize.
    TCanvas();
    // A canvas with a picture of width x height filled with `fill`.
    TCanvas(int width, int height, TColor fill = clWhite);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // Replaces the picture by a new one of width x height filled with `fill`.
    // Returns false, leaving the canvas empty, when the size is not positive
    // or the picture cannot be allocated.
    bool SetSize(int width, int height, TColor fill = clWhite);
    // Enlarges the picture to at least width x height, keeping its content at
    // (0, 0); the new area is filled with `fill`. Never shrinks. Returns
    // false (picture unchanged) when the larger picture cannot be allocated.
    bool Grow(int width, int height, TColor fill = clBtnFace);

    // Makes this canvas draw straight into the rectangle `area` of `parent`'s
    // picture, which must hold it wholly: nothing is copied, and the parent
    // counts the area as changed. Returns false (this canvas empty) when the
    // area does not fit. The parent must not be resized, nor drawn on where
    // the view lies, until Release.
    // With markWhole false the parent counts only what the view really
    // changes, as the view draws.
    bool ViewInto(TCanvas& parent, const QRect& area, bool markWhole = true);
    // Finishes all drawing and drops the picture (a view lets go of its
    // parent's memory); the canvas is empty afterwards.
    void Release();

    // The rectangle holding every pixel changed since the last call (drawing,
    // resizing, views handed out); empty when nothing changed.
    QRect TakeChanged();
    // The same as rectangles that may overlap, tighter when changes lie
    // apart (see RepaintColumns): their union holds every changed pixel.
    std::vector<QRect> TakeChangedParts();

    // Watches `area` under `slot` (0 .. 3): Untouched tells whether nothing
    // has been drawn on it since (views handed out and resizing count).
    void Watch(int slot, const QRect& area);
    bool Untouched(int slot, const QRect& area) const;

    bool IsEmpty() const { return image_.isNull(); }
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }

    // The picture, with every drawing call so far applied.
    const QImage& Image();

    TPen Pen;
    TBrush Brush;
    TFont Font;

    // Draws the way `other` draws (see BatchColumns and QuickText below).
    void UsePathsOf(const TCanvas& other)
    {
        BatchColumns = other.BatchColumns;
        QuickText = other.QuickText;
        QuickDots = other.QuickDots;
    }

    int PenX() const { return penX_; }
    int PenY() const { return penY_; }

    void MoveTo(int x, int y);
    void LineTo(int x, int y);  // end point excluded, see above
    // Fills with the brush colour (nothing for a clear brush).
    void FillRect(int x1, int y1, int x2, int y2);
    // Outline with the pen, inside with the brush (unless clear).
    void Ellipse(int x1, int y1, int x2, int y2);
    // Text in the font colour, left and top aligned in the box and clipped to
    // it; "\n" starts a new line. The background is left as it is.
    void TextRect(int x1, int y1, int x2, int y2, const QString& text);
    // Copies the whole picture of `source` with its top-left corner at (x, y).
    void Draw(int x, int y, TCanvas& source);

    // Turns a picture whose columns were drawn as `before` into one with
    // `after`, writing only the pixels that differ: the picture is taken to
    // be `back` inside a one-pixel frame of `frame` with the columns drawn
    // over it, except for the rows where keepRow[y] is set and the
    // rectangle keepBox, which were drawn over the columns and are left as
    // they are. What changes is counted as a few rectangles (or, when much
    // changed, the rows it spans are made anew as one). False, and nothing
    // drawn, when so much differs that painting the whole picture is as
    // cheap.
    bool RepaintColumns(const TColumns& before, const TColumns& after, TColor back, TColor frame,
                        const std::vector<uint8_t>& keepRow, const QRect& keepBox);

    // Pixel size of a font of `points` (rounded, as a 96 dpi screen does).
    static int PointsToPixels(int points);
    // The font texts of `points` are drawn in (what a text's width is
    // measured with).
    static QFont TextFont(int points);

private:
    friend struct GraphTestPeer;  // switches to the plain paths

    // False paints each one-pixel vertical line at once, one pixel per row:
    // the plain form, kept as the reference the gathered form is tested
    // against.
    bool BatchColumns = true;
    // False lays out every text as a box of lines, the plain form; true
    // draws a text of one line straight from its baseline, the same pixels.
    bool QuickText = true;
    // False draws every ellipse with the painter; true sets the pixels of a
    // small one-colour dot straight (the same pixels).
    bool QuickDots = true;
    QPainter* Painter();  // begun on demand; nullptr when empty
    void EndPainting();
    void ApplyPen(QPainter& p);
    void ThinLine(int x0, int y0, int x1, int y1);
    // Gathers rows top .. end - 1 of column x (inside the picture).
    void QueueColumn(int x, int top, int end, QRgb color);
    // Paints the gathered columns.
    void FlushColumns();
    // Pending columns painted, painter ended: the picture is complete.
    void Settle();
    void Changed(const QRect& r)
    {
        if (viewParent_)
            viewParent_->Changed(r.translated(viewOrigin_));
        else
            changed_ |= r;
        Touch(r);
    }
    // A part changed, counted on its own (a view passes it to its parent).
    void ChangedPart(const QRect& r);
    void Touch(const QRect& r)
    {
        for (WatchSlot& w : watches_)
            if (!w.touched && w.area.intersects(r)) w.touched = true;
    }

    QImage image_;
    std::unique_ptr<QPainter> painter_;
    int penX_ = 0;
    int penY_ = 0;
    QRect changed_;
    std::vector<QRect> changedParts_;  // besides changed_
    TCanvas* viewParent_ = nullptr;  // a view that counts only what it changes
    QPoint viewOrigin_;
    struct WatchSlot {
        QRect area;
        bool touched = true;
    };
    WatchSlot watches_[4];
    struct ColumnSpans {
        int a[2], b[2];
        int count = 0;
    };
    std::vector<ColumnSpans> Spans_;  // RepaintColumns' rows to write, by column
    struct StripRows {
        int anyTop, anyEnd;  // rows some line of the strip covers
        int allTop, allEnd;  // rows all its lines cover in one colour (none when allTop >= allEnd)
    };
    std::vector<StripRows> Strips_;  // RepaintColumns' strips of 16 columns

    // Gathered columns: rows colTop_[x] .. colEnd_[x] - 1 of column x get
    // colColor_[x]; colTop_ == colEnd_ == 0 for none. Columns colMinX_ ..
    // colMaxX_ bound them (none while colMinX_ > colMaxX_).
    std::vector<int> colTop_, colEnd_;
    std::vector<QRgb> colColor_;
    int colMinX_ = 1, colMaxX_ = 0;
};
