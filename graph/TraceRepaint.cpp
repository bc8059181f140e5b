// The in-place update of a trace panel: a panel whose picture follows from
// its trace lines alone is brought up to date by rewriting only the pixels
// whose line changed, instead of painting the panel whole. The canvas
// watches the panel's area so that a repaint never builds on pixels
// something else drew over.

#include "graph/Canvas.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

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
