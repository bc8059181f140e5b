#include "graph/Canvas.h"

#include <QFont>
#include <QPainter>
#include <QPen>

#include <algorithm>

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
    EndPainting();
    image_ = QImage();
    if (width <= 0 || height <= 0) return false;
    QImage fresh(width, height, QImage::Format_RGB32);
    if (fresh.isNull()) return false;
    fresh.fill(fill);
    image_ = std::move(fresh);
    return true;
}

bool TCanvas::Grow(int width, int height, TColor fill)
{
    const int w = std::max(width, image_.width());
    const int h = std::max(height, image_.height());
    if (w == image_.width() && h == image_.height()) return true;
    if (w <= 0 || h <= 0) return false;
    EndPainting();
    QImage bigger(w, h, QImage::Format_RGB32);
    if (bigger.isNull()) return false;
    bigger.fill(fill);
    if (!image_.isNull()) {
        QPainter p(&bigger);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, image_);
    }
    image_ = std::move(bigger);
    return true;
}

const QImage& TCanvas::Image()
{
    EndPainting();
    return image_;
}

QPainter* TCanvas::Painter()
{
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
    ApplyPen(*p);
    p->drawLine(x0, y0, x, y);
}

void TCanvas::FillRect(int x1, int y1, int x2, int y2)
{
    if (Brush.Style == TBrushStyle::bsClear || x2 <= x1 || y2 <= y1) return;
    QPainter* p = Painter();
    if (!p) return;
    p->fillRect(QRect(x1, y1, x2 - x1, y2 - y1), QColor::fromRgb(Brush.Color));
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2)
{
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    if (x2 - x1 < 1 || y2 - y1 < 1) return;
    QPainter* p = Painter();
    if (!p) return;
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
    p->setFont(FontOfSize(Font.Size));
    p->setPen(QColor::fromRgb(Font.Color));
    const QRect box(x1, y1, x2 - x1, y2 - y1);
    p->save();
    p->setClipRect(box);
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
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->drawImage(x, y, picture);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
}
