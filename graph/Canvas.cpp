#include "graph/Canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>

namespace {

// A font that holds the Chinese texts drawn on the graph; Qt falls back to
// another family through fontconfig when it is missing.
const char* const kFontFamily = "WenQuanYi Micro Hei";

QFont FontOfSize(int points)
{
    QFont f(QString::fromLatin1(kFontFamily));
    f.setPixelSize(std::max(1, TCanvas::PointsToPixels(points)));
    // Monochrome glyphs: the picture stays pixel-exact and text pixels carry
    // exactly the font colour.
    f.setStyleStrategy(QFont::NoAntialias);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// Row y of the gathered columns: pixel i takes color[i] when top[i] <= y <
// end[i]. Branch-free, four pixels at a time (GCC's and Clang's vector
// types, so any target gets its own vector code): both differences negative
// leaves the sign bit set, and the arithmetic shift spreads it over the word.
void PaintColumnsInRow(QRgb* row, const int* top, const int* end, const QRgb* color, int n, int y)
{
    using V = int32_t __attribute__((vector_size(16)));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        V t, e, c, r;
        std::memcpy(&t, top + i, sizeof t);
        std::memcpy(&e, end + i, sizeof e);
        std::memcpy(&c, color + i, sizeof c);
        std::memcpy(&r, row + i, sizeof r);
        const V inside = ((t - y - 1) & (y - e)) >> 31;
        r = (c & inside) | (r & ~inside);
        std::memcpy(row + i, &r, sizeof r);
    }
    for (; i < n; ++i) {
        const QRgb inside = static_cast<QRgb>(((top[i] - y - 1) & (y - end[i])) >> 31);
        row[i] = (color[i] & inside) | (row[i] & ~inside);
    }
}

// Printable characters only (no line break, tab or other control), each a
// glyph of the font itself (no other font fills in, which would change the
// line's height).
bool OneLineInFont(const QString& text, const QFontMetrics& metrics)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || c.isSurrogate() || u == 0x2028 || u == 0x2029) return false;
        if (!metrics.inFont(c)) return false;
    }
    return true;
}

// Sixteen pixels of one colour, as four whole 16-byte stores.
inline void Fill16(QRgb* p, QRgb value)
{
    using V = uint32_t __attribute__((vector_size(16)));
    const V v = {value, value, value, value};
    std::memcpy(p, &v, sizeof v);
    std::memcpy(p + 4, &v, sizeof v);
    std::memcpy(p + 8, &v, sizeof v);
    std::memcpy(p + 12, &v, sizeof v);
}

// Pixels 0 .. n - 1 of row y made anew from the columns: pixel i takes
// color[i] when top[i] <= y < end[i], else `back` (nothing is read).
void ComposeRow(QRgb* row, const int* top, const int* end, const QRgb* color, int n, int y, QRgb back)
{
    using V = int32_t __attribute__((vector_size(16)));
    const auto b32 = static_cast<int32_t>(back);
    const V b = {b32, b32, b32, b32};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        V t, e, c;
        std::memcpy(&t, top + i, sizeof t);
        std::memcpy(&e, end + i, sizeof e);
        std::memcpy(&c, color + i, sizeof c);
        const V inside = ((t - y - 1) & (y - e)) >> 31;
        const V r = (c & inside) | (b & ~inside);
        std::memcpy(row + i, &r, sizeof r);
    }
    for (; i < n; ++i) row[i] = top[i] <= y && y < end[i] ? color[i] : back;
}

}  // namespace

TCanvas::TCanvas() = default;

TCanvas::TCanvas(int width, int height, TColor fill) { SetSize(width, height, fill); }

TCanvas::~TCanvas() { EndPainting(); }

int TCanvas::PointsToPixels(int points)
{
    // Round half away from zero, like a 96 dpi screen's font mapping.
    const int num = points * 96;
    return num >= 0 ? (num + 36) / 72 : -((-num + 36) / 72);
}

bool TCanvas::SetSize(int width, int height, TColor fill)
{
    Release();
    if (width <= 0 || height <= 0) return false;
    QImage fresh(width, height, QImage::Format_RGB32);
    if (fresh.isNull()) return false;
    fresh.fill(fill);
    image_ = std::move(fresh);
    Changed(image_.rect());
    return true;
}

bool TCanvas::Grow(int width, int height, TColor fill)
{
    const int w = std::max(width, image_.width());
    const int h = std::max(height, image_.height());
    if (w == image_.width() && h == image_.height()) return true;
    if (w <= 0 || h <= 0) return false;
    Settle();
    QImage bigger(w, h, QImage::Format_RGB32);
    if (bigger.isNull()) return false;
    bigger.fill(fill);
    if (!image_.isNull()) {
        QPainter p(&bigger);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, image_);
    }
    image_ = std::move(bigger);
    Changed(image_.rect());
    return true;
}

bool TCanvas::ViewInto(TCanvas& parent, const QRect& area, bool markWhole)
{
    Release();
    if (&parent == this) return false;
    parent.Settle();
    if (parent.image_.isNull() || area.isEmpty() || !parent.image_.rect().contains(area))
        return false;
    const qsizetype stride = parent.image_.bytesPerLine();
    uchar* origin = parent.image_.bits() + area.y() * stride + qsizetype{area.x()} * 4;
    image_ = QImage(origin, area.width(), area.height(), stride, QImage::Format_RGB32);
    if (image_.isNull()) return false;
    if (markWhole) {
        parent.Changed(area);
    } else {
        viewParent_ = &parent;
        viewOrigin_ = area.topLeft();
    }
    return true;
}

void TCanvas::Release()
{
    Settle();
    image_ = QImage();
    viewParent_ = nullptr;
}

QRect TCanvas::TakeChanged()
{
    QRect r = changed_;
    for (const QRect& part : changedParts_) r |= part;
    r = r.intersected(image_.rect());
    changed_ = QRect();
    changedParts_.clear();
    return r;
}

void AddToFew(std::vector<QRect>& rects, const QRect& r, size_t most)
{
    if (rects.size() < most || rects.empty()) {
        rects.push_back(r);
        return;
    }
    size_t best = 0;
    int64_t bestGrowth = INT64_MAX;
    for (size_t k = 0; k < rects.size(); ++k) {
        const QRect& q = rects[k];
        const int64_t w = std::max(q.right(), r.right()) - std::min(q.left(), r.left()) + 1;
        const int64_t h = std::max(q.bottom(), r.bottom()) - std::min(q.top(), r.top()) + 1;
        const int64_t growth = w * h - int64_t{q.width()} * q.height();
        if (growth < bestGrowth) {
            bestGrowth = growth;
            best = k;
        }
    }
    rects[best] |= r;
}

std::vector<QRect> TCanvas::TakeChangedParts()
{
    std::vector<QRect> parts;
    parts.reserve(changedParts_.size() + 1);
    const QRect whole = image_.rect();
    if (!changed_.isEmpty()) parts.push_back(changed_.intersected(whole));
    for (const QRect& part : changedParts_) {
        const QRect r = part.intersected(whole);
        if (!r.isEmpty()) parts.push_back(r);
    }
    changed_ = QRect();
    changedParts_.clear();
    if (!parts.empty() && parts.front().isEmpty()) parts.erase(parts.begin());
    return parts;
}

void TCanvas::ChangedPart(const QRect& r)
{
    if (r.isEmpty()) return;
    if (viewParent_) {
        viewParent_->ChangedPart(r.translated(viewOrigin_));
        Touch(r);
        return;
    }
    Touch(r);
    // A few hundred rectangles are cheap to copy; beyond that a new part
    // joins the one it grows least.
    AddToFew(changedParts_, r, 256);
}

void TCanvas::Watch(int slot, const QRect& area)
{
    if (slot < 0 || slot >= static_cast<int>(std::size(watches_))) return;
    watches_[slot] = WatchSlot{area, false};
}

bool TCanvas::Untouched(int slot, const QRect& area) const
{
    if (slot < 0 || slot >= static_cast<int>(std::size(watches_))) return false;
    const WatchSlot& w = watches_[slot];
    return !w.touched && w.area == area && !image_.isNull();
}

void TColumns::Clear(int width)
{
    const size_t w = static_cast<size_t>(std::max(width, 0));
    top.assign(w, 0);
    end.assign(w, 0);
    color.assign(w, 0);
}

bool TCanvas::RepaintColumns(const TColumns& before, const TColumns& after, TColor back, TColor frame,
                             const std::vector<uint8_t>& keepRow, const QRect& keepBox)
{
    Settle();
    if (image_.isNull()) return false;
    const int w = image_.width(), h = image_.height();
    if (before.top.size() < static_cast<size_t>(w) || after.top.size() < static_cast<size_t>(w) ||
        keepRow.size() < static_cast<size_t>(h))
        return false;

    // Rows of column x whose pixel may differ: where one line covers and the
    // other does not, or both lines when the colour changed. At most two
    // spans a column.
    Spans_.resize(static_cast<size_t>(w));
    int64_t pixels = 0;
    for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(x);
        ColumnSpans& sp = Spans_[i];
        sp.count = 0;
        int ot = std::max(before.top[i], 0), oe = std::min(before.end[i], h);
        int nt = std::max(after.top[i], 0), ne = std::min(after.end[i], h);
        if (oe <= ot) ot = oe = 0;
        if (ne <= nt) nt = ne = 0;
        const bool sameColor = before.color[i] == after.color[i];
        if (ot == nt && oe == ne && (sameColor || ne == 0)) continue;
        auto add = [&sp](int a, int b) {
            if (b <= a) return;
            if (sp.count == 1 && a <= sp.b[0] && sp.a[0] <= b) {  // overlapping: one span
                sp.a[0] = std::min(sp.a[0], a);
                sp.b[0] = std::max(sp.b[0], b);
                return;
            }
            sp.a[sp.count] = a;
            sp.b[sp.count] = b;
            ++sp.count;
        };
        if (!sameColor || oe == 0 || ne == 0) {
            add(ot, oe);
            add(nt, ne);
        } else {
            add(std::min(ot, nt), std::max(ot, nt));
            add(std::min(oe, ne), std::max(oe, ne));
        }
        for (int s = 0; s < sp.count; ++s) pixels += sp.b[s] - sp.a[s];
    }
    uchar* const bits = image_.bits();
    const qsizetype stride = image_.bytesPerLine();
    // Many changes (a vehicle coming): the rows they span are made anew row
    // by row, in memory order, as one rectangle; the kept rows and box are
    // skipped. Past three quarters of the picture, painting it whole is as
    // cheap.
    if (pixels > int64_t{w} * h / 16) {
        int x0 = w, x1 = -1, y0 = h, y1 = 0;
        for (int x = 0; x < w; ++x) {
            const ColumnSpans& sp = Spans_[static_cast<size_t>(x)];
            for (int k = 0; k < sp.count; ++k) {
                x0 = std::min(x0, x);
                x1 = x;
                y0 = std::min(y0, sp.a[k]);
                y1 = std::max(y1, sp.b[k]);
            }
        }
        const QRect band(x0, y0, x1 - x0 + 1, y1 - y0);
        if (int64_t{band.width()} * band.height() > int64_t{w} * h * 3 / 4) return false;
        const int* const top = after.top.data();
        const int* const end = after.end.data();
        const QRgb* const color = after.color.data();
        // Strips of 16 columns (a cache line of pixels): in a row a strip is
        // mostly the background (above all its lines) or one colour (below
        // all their tops, when they share it), a plain fill; only the rows
        // where its lines start are worked out pixel by pixel.
        constexpr int kStrip = 16;
        const int firstStrip = x0 / kStrip, lastStrip = x1 / kStrip;
        Strips_.resize(static_cast<size_t>(lastStrip - firstStrip + 1));
        for (int k = firstStrip; k <= lastStrip; ++k) {
            StripRows& st = Strips_[static_cast<size_t>(k - firstStrip)];
            st = {INT_MAX, 0, 0, INT_MAX};
            const int sx = k * kStrip, sn = std::min(kStrip, w - sx);
            bool solid = sn == kStrip;
            for (int x = sx; x < sx + sn; ++x) {
                if (end[x] <= top[x]) {
                    solid = false;
                    continue;
                }
                st.anyTop = std::min(st.anyTop, top[x]);
                st.anyEnd = std::max(st.anyEnd, end[x]);
                st.allTop = std::max(st.allTop, top[x]);
                st.allEnd = std::min(st.allEnd, end[x]);
                if (color[x] != color[sx]) solid = false;
            }
            if (!solid) st.allTop = st.allEnd = 0;
        }
        auto compose = [&](QRgb* row, int from, int to, int y, QRgb base) {
            for (int x = from; x < to;) {
                const int k = x / kStrip;
                const int stripEnd = std::min((k + 1) * kStrip, to);
                const StripRows& st = Strips_[static_cast<size_t>(k - firstStrip)];
                const bool plain = y < st.anyTop || y >= st.anyEnd;
                const bool filled = !plain && y >= st.allTop && y < st.allEnd;
                if ((plain || filled) && x % kStrip == 0 && stripEnd - x == kStrip)
                    Fill16(row + x, plain ? base : color[x]);
                else if (plain)
                    std::fill(row + x, row + stripEnd, base);
                else
                    ComposeRow(row + x, top + x, end + x, color + x, stripEnd - x, y, base);
                x = stripEnd;
            }
        };
        for (int y = y0; y < y1; ++y) {
            if (keepRow[static_cast<size_t>(y)]) continue;
            QRgb* const row = reinterpret_cast<QRgb*>(bits + y * stride);
            const QRgb base = (y == 0 || y == h - 1) ? frame : back;
            // Left and right of the kept box, when the row crosses it.
            int from[2] = {x0, 0}, to[2] = {x1 + 1, 0};
            int pieces = 1;
            if (y >= keepBox.top() && y <= keepBox.bottom() && keepBox.left() <= x1 && keepBox.right() >= x0) {
                to[0] = std::max(x0, keepBox.left());
                from[1] = std::min(x1 + 1, keepBox.right() + 1);
                to[1] = x1 + 1;
                pieces = 2;
            }
            for (int k = 0; k < pieces; ++k) {
                if (to[k] <= from[k]) continue;
                compose(row, from[k], to[k], y, base);
                for (const int side : {0, w - 1})
                    if (side >= from[k] && side < to[k] && !(top[side] <= y && y < end[side])) row[side] = frame;
            }
        }
        ChangedPart(band);
        return true;
    }
    // Changed spans of neighbouring columns make one rectangle while it stays
    // mostly changed pixels (the trace's edge moving a little); a column
    // unlike its neighbours (a drop-out) makes one of its own.
    QRect run;
    int64_t runPixels = 0;
    auto count = [&](int x, int a, int b) {
        const QRect part(x, a, 1, b - a);
        // A few unchanged columns between two changed ones do not split them.
        if (!run.isEmpty() && x - run.right() <= 8) {
            const QRect both = run | part;
            const int64_t area = int64_t{both.width()} * both.height();
            if (area <= 2 * (runPixels + (b - a)) + 64) {
                run = both;
                runPixels += b - a;
                return;
            }
        }
        ChangedPart(run);
        run = part;
        runPixels = b - a;
    };
    for (int x = 0; x < w; ++x) {
        const ColumnSpans& sp = Spans_[static_cast<size_t>(x)];
        if (sp.count == 0) continue;
        const size_t i = static_cast<size_t>(x);
        const int nt = std::max(after.top[i], 0), ne = std::min(after.end[i], h);
        const QRgb nc = after.color[i];
        const QRgb off = (x == 0 || x == w - 1) ? frame : back;  // where the line is not
        const bool inBox = x >= keepBox.left() && x <= keepBox.right();
        uchar* const column = bits + qsizetype{x} * 4;
        // Rows from..to - 1 of this column become v, the kept rows left out.
        auto put = [&](int from, int to, QRgb v) {
            for (int y = from; y < to; ++y)
                if (!keepRow[static_cast<size_t>(y)]) std::memcpy(column + y * stride, &v, sizeof v);
        };
        auto paint = [&](int from, int to) {
            put(from, std::min(to, nt), off);
            put(std::max(from, nt), std::min(to, ne), nc);
            put(std::max(from, ne), to, off);
            // The frame's top and bottom rows where the line does not cover them.
            for (const int y : {0, h - 1})
                if (y >= from && y < to && !(nt <= y && y < ne) && !keepRow[static_cast<size_t>(y)])
                    std::memcpy(column + y * stride, &frame, sizeof frame);
        };
        for (int s = 0; s < sp.count; ++s) {
            const int a = sp.a[s], b = sp.b[s];
            if (inBox) {
                paint(a, std::min(b, keepBox.top()));
                paint(std::max(a, keepBox.bottom() + 1), b);
            } else {
                paint(a, b);
            }
            count(x, a, b);
        }
    }
    ChangedPart(run);
    return true;
}

const QImage& TCanvas::Image()
{
    Settle();
    return image_;
}

void TCanvas::Settle()
{
    FlushColumns();
    EndPainting();
}

void TCanvas::QueueColumn(int x, int top, int end, QRgb color)
{
    const size_t width = static_cast<size_t>(image_.width());
    if (colTop_.size() < width) {
        colTop_.resize(width, 0);
        colEnd_.resize(width, 0);
        colColor_.resize(width, 0);
    }
    if (colEnd_[x] != 0) FlushColumns();  // the column is taken: what came first goes first
    colTop_[x] = top;
    colEnd_[x] = end;
    colColor_[x] = color;
    if (colMinX_ > colMaxX_) {
        colMinX_ = colMaxX_ = x;
    } else {
        colMinX_ = std::min(colMinX_, x);
        colMaxX_ = std::max(colMaxX_, x);
    }
}

void TCanvas::FlushColumns()
{
    if (colMinX_ > colMaxX_) return;
    uchar* const bits = image_.bits();
    const qsizetype stride = image_.bytesPerLine();
    // Strip by strip of 16 columns (a cache line of pixels): every line is
    // touched once, and rows that all 16 columns cover in one colour are a
    // plain fill.
    constexpr int kStrip = 16;
    for (int sx = colMinX_; sx <= colMaxX_; sx += kStrip) {
        const int n = std::min(kStrip, colMaxX_ + 1 - sx);
        const int* const top = colTop_.data() + sx;
        const int* const end = colEnd_.data() + sx;
        const QRgb* const color = colColor_.data() + sx;
        int anyTop = INT_MAX, anyEnd = 0, allTop = 0, allEnd = INT_MAX;
        bool solid = n == kStrip;
        for (int i = 0; i < n; ++i) {
            if (end[i] == 0) {
                solid = false;
                continue;
            }
            anyTop = std::min(anyTop, top[i]);
            anyEnd = std::max(anyEnd, end[i]);
            allTop = std::max(allTop, top[i]);
            allEnd = std::min(allEnd, end[i]);
            if (color[i] != color[0]) solid = false;
        }
        if (!solid) allTop = allEnd = anyEnd;  // no row is one plain fill
        for (int y = anyTop; y < anyEnd; ++y) {
            QRgb* const row = reinterpret_cast<QRgb*>(bits + y * stride) + sx;
            if (y >= allTop && y < allEnd)
                std::fill_n(row, kStrip, color[0]);
            else
                PaintColumnsInRow(row, top, end, color, n, y);
        }
    }
    const int n = colMaxX_ - colMinX_ + 1;
    std::fill_n(colTop_.data() + colMinX_, n, 0);
    std::fill_n(colEnd_.data() + colMinX_, n, 0);
    colMinX_ = 1;
    colMaxX_ = 0;
}

QPainter* TCanvas::Painter()
{
    FlushColumns();  // what was drawn before comes first
    if (painter_) return painter_.get();
    if (image_.isNull()) return nullptr;
    auto p = std::make_unique<QPainter>();
    if (!p->begin(&image_)) return nullptr;
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setRenderHint(QPainter::TextAntialiasing, false);
    painter_ = std::move(p);
    return painter_.get();
}

void TCanvas::EndPainting()
{
    if (painter_) {
        painter_->end();
        painter_.reset();
    }
}

void TCanvas::ApplyPen(QPainter& p)
{
    // Width 0 is Qt's cosmetic one-pixel pen.
    if (Pen.Width <= 1)
        p.setPen(QPen(QColor::fromRgb(Pen.Color), 0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    else
        p.setPen(QPen(QColor::fromRgb(Pen.Color), Pen.Width, Qt::SolidLine, Qt::FlatCap,
                      Qt::MiterJoin));
}

void TCanvas::ThinLine(int x0, int y0, int x1, int y1)
{
    const QRgb color = Pen.Color;
    const int w = image_.width(), h = image_.height();
    if (x0 == x1) {
        // Vertical: rows from y0 towards y1, y1 itself excluded.
        if (x0 < 0 || x0 >= w) return;
        int top = y0 < y1 ? y0 : y1 + 1;
        int bottom = y0 < y1 ? y1 - 1 : y0;
        top = std::max(top, 0);
        bottom = std::min(bottom, h - 1);
        if (top > bottom) return;
        Changed(QRect(x0, top, 1, bottom - top + 1));
        if (BatchColumns) {
            QueueColumn(x0, top, bottom + 1, color);
            return;
        }
        FlushColumns();
        uchar* bits = image_.bits();
        const qsizetype stride = image_.bytesPerLine();
        for (int y = top; y <= bottom; ++y) reinterpret_cast<QRgb*>(bits + y * stride)[x0] = color;
        return;
    }
    if (y0 == y1) {
        if (y0 < 0 || y0 >= h) return;
        int left = x0 < x1 ? x0 : x1 + 1;
        int right = x0 < x1 ? x1 - 1 : x0;
        left = std::max(left, 0);
        right = std::min(right, w - 1);
        if (left > right) return;
        FlushColumns();
        Changed(QRect(left, y0, right - left + 1, 1));
        QRgb* row = reinterpret_cast<QRgb*>(image_.scanLine(y0));
        std::fill(row + left, row + right + 1, color);
        return;
    }
    // Any other direction: Qt's cosmetic line paints both end points, so the
    // end pixel is put back afterwards.
    QPainter* p = Painter();
    if (!p) return;
    const bool endInside = image_.rect().contains(x1, y1);
    const QRgb saved = endInside ? image_.pixel(x1, y1) : 0;
    Changed(QRect(QPoint(std::min(x0, x1), std::min(y0, y1)), QPoint(std::max(x0, x1), std::max(y0, y1))));
    ApplyPen(*p);
    p->drawLine(x0, y0, x1, y1);
    if (endInside) image_.setPixel(x1, y1, saved);
}

void TCanvas::MoveTo(int x, int y)
{
    penX_ = x;
    penY_ = y;
}

void TCanvas::LineTo(int x, int y)
{
    const int x0 = penX_, y0 = penY_;
    penX_ = x;
    penY_ = y;
    if (x0 == x && y0 == y) return;  // a line of no length paints nothing
    if (image_.isNull()) return;
    if (Pen.Width <= 1) {
        // Painted straight into the picture: the painter (if active) draws
        // into the same memory, so the two can be mixed freely.
        ThinLine(x0, y0, x, y);
        return;
    }
    QPainter* p = Painter();
    if (!p) return;
    const int reach = Pen.Width;  // a wide pen reaches half its width beside the line
    Changed(QRect(QPoint(std::min(x0, x), std::min(y0, y)), QPoint(std::max(x0, x), std::max(y0, y)))
                .adjusted(-reach, -reach, reach, reach));
    ApplyPen(*p);
    p->drawLine(x0, y0, x, y);
}

void TCanvas::FillRect(int x1, int y1, int x2, int y2)
{
    if (Brush.Style == TBrushStyle::bsClear || x2 <= x1 || y2 <= y1) return;
    QPainter* p = Painter();
    if (!p) return;
    Changed(QRect(x1, y1, x2 - x1, y2 - y1));
    p->fillRect(QRect(x1, y1, x2 - x1, y2 - y1), QColor::fromRgb(Brush.Color));
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2)
{
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    if (x2 - x1 < 1 || y2 - y1 < 1) return;
    QPainter* p = Painter();
    if (!p) return;
    const int reach = std::max(Pen.Width, 1);
    Changed(QRect(x1, y1, x2 - x1, y2 - y1).adjusted(-reach, -reach, reach, reach));
    ApplyPen(*p);
    if (Brush.Style == TBrushStyle::bsClear)
        p->setBrush(Qt::NoBrush);
    else
        p->setBrush(QColor::fromRgb(Brush.Color));
    // An aliased outline of QRect(x, y, w, h) covers x .. x + w.
    p->drawEllipse(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
    p->setBrush(Qt::NoBrush);
}

void TCanvas::TextRect(int x1, int y1, int x2, int y2, const QString& text)
{
    if (x2 <= x1 || y2 <= y1 || text.isEmpty()) return;
    QPainter* p = Painter();
    if (!p) return;
    // Fonts are made once per size: the graph draws a score of texts a tick.
    struct SizedFont {
        QFont font;
        QFontMetrics metrics;
    };
    static std::map<int, SizedFont> fonts;
    auto font = fonts.find(Font.Size);
    if (font == fonts.end()) {
        const QFont f = FontOfSize(Font.Size);
        font = fonts.emplace(Font.Size, SizedFont{f, QFontMetrics(f)}).first;
    }
    const SizedFont& sized = font->second;
    p->setFont(sized.font);
    p->setPen(QColor::fromRgb(Font.Color));
    const QRect box(x1, y1, x2 - x1, y2 - y1);
    Changed(box);
    p->save();
    p->setClipRect(box);
    // A text of one line in the font's own glyphs is drawn from its baseline:
    // the same pixels as the box layout, without laying out lines.
    if (QuickText && OneLineInFont(text, sized.metrics))
        p->drawText(QPoint(x1, y1 + sized.metrics.ascent()), text);
    else
        p->drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
    p->restore();
}

void TCanvas::Draw(int x, int y, TCanvas& source)
{
    if (&source == this) return;
    const QImage& picture = source.Image();
    if (picture.isNull()) return;
    QPainter* p = Painter();
    if (!p) return;
    Changed(QRect(QPoint(x, y), picture.size()));
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->drawImage(x, y, picture);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
}
