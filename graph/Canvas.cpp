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
#include <map>
#include <utility>

namespace {

// A font that holds the Chinese texts drawn on the graph; Qt falls back to
// another family through fontconfig when it is missing.
const char* const kFontFamily = "WenQuanYi Micro Hei";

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

}  // namespace

TCanvas::TCanvas() = default;

TCanvas::TCanvas(int width, int height, TColor fill) { SetSize(width, height, fill); }

TCanvas::~TCanvas() { EndPainting(); }

QFont TCanvas::TextFont(int points)
{
    QFont f(QString::fromLatin1(kFontFamily));
    f.setPixelSize(std::max(1, PointsToPixels(points)));
    // Monochrome glyphs: the picture stays pixel-exact and text pixels carry
    // exactly the font colour.
    f.setStyleStrategy(QFont::NoAntialias);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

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
    if (parent.image_.isNull() || area.isEmpty() || !parent.image_.rect().contains(area)) return false;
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
        p.setPen(QPen(QColor::fromRgb(Pen.Color), Pen.Width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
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

namespace {

// The pixels Qt's aliased painter sets for a one-colour ellipse of a small
// box, found once per box size by letting it draw one: a scan view draws
// thousands of such dots a picture, and setting a handful of pixels costs
// far less than a painter call each. Offsets from the box's corner.
constexpr int kDotMaxSide = 8;
const std::vector<QPoint>& DotPixels(int w, int h)
{
    static std::vector<QPoint> known[kDotMaxSide + 1][kDotMaxSide + 1];
    static bool made[kDotMaxSide + 1][kDotMaxSide + 1] = {};
    std::vector<QPoint>& pixels = known[w][h];
    if (made[w][h]) return pixels;
    constexpr int kMargin = 4;
    QImage probe(w + 2 * kMargin, h + 2 * kMargin, QImage::Format_RGB32);
    probe.fill(Qt::black);
    {
        QPainter p(&probe);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(QColor(Qt::white), 0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(QColor(Qt::white));
        p.drawEllipse(QRect(kMargin, kMargin, w - 1, h - 1));
    }
    for (int y = 0; y < probe.height(); ++y)
        for (int x = 0; x < probe.width(); ++x)
            if ((probe.pixel(x, y) & 0xFFFFFF) != 0) pixels.emplace_back(x - kMargin, y - kMargin);
    made[w][h] = true;
    return pixels;
}

}  // namespace

void TCanvas::Ellipse(int x1, int y1, int x2, int y2)
{
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    if (x2 - x1 < 1 || y2 - y1 < 1) return;
    const int reach = std::max(Pen.Width, 1);
    if (QuickDots && Pen.Width <= 1 && Brush.Style == TBrushStyle::bsSolid && Brush.Color == Pen.Color &&
        x2 - x1 <= kDotMaxSide && y2 - y1 <= kDotMaxSide) {
        if (image_.isNull()) return;
        FlushColumns();  // what was drawn before comes first
        Changed(QRect(x1, y1, x2 - x1, y2 - y1).adjusted(-reach, -reach, reach, reach));
        const QRgb color = QColor::fromRgb(Brush.Color).rgb();
        const int w = image_.width(), h = image_.height();
        for (const QPoint& d : DotPixels(x2 - x1, y2 - y1)) {
            const int x = x1 + d.x(), y = y1 + d.y();
            if (x >= 0 && x < w && y >= 0 && y < h) reinterpret_cast<QRgb*>(image_.scanLine(y))[x] = color;
        }
        return;
    }
    QPainter* p = Painter();
    if (!p) return;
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
        const QFont f = TextFont(Font.Size);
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
