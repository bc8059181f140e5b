#include "graph/GraphImage.h"

#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cstring>

TGraphImage::TGraphImage(QWidget* parent) : QWidget(parent), canvas_(kInitialWidth, kInitialHeight, clBtnFace)
{
    setMouseTracking(true);
    // The picture covers the whole widget; Qt need not clear behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TGraphImage::~TGraphImage() = default;

void TGraphImage::ShowChanges()
{
    const std::vector<QRect> parts = canvas_.TakeChangedParts();
    if (parts.empty()) return;
    // Qt repaints and shows a few rectangles holding the changed parts
    // (hundreds of thin ones would cost more to show than they save); the
    // parts themselves are all that is copied when that repaint comes.
    constexpr size_t kShown = 8;
    std::vector<QRect> shown;
    for (const QRect& part : parts) AddToFew(shown, part, kShown);
    QRegion region;
    for (const QRect& r : shown) region += r;
    pendingShown_ += region;
    pendingParts_.insert(pendingParts_.end(), parts.begin(), parts.end());
    update(region);
}

void TGraphImage::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QImage& picture = canvas_.Image();
    // Rectangle by rectangle: parts between them that did not change are
    // not copied.
    // When Qt repaints just what ShowChanges asked for, the window's picture
    // holds the rest of it already: only the changed parts are copied.
    const bool onlyParts = !pendingParts_.empty() && event->region() == pendingShown_;
    std::vector<QRect> parts = std::move(pendingParts_);
    pendingParts_.clear();
    pendingShown_ = QRegion();
    if (!onlyParts) parts.assign(event->region().begin(), event->region().end());
    if (QImage* target = PlainTarget(p, picture)) {
        // Straight into the window's picture, a row at a time: the same
        // pixels as drawing the picture, without a painter's work per
        // rectangle.
        const QPoint at = p.deviceTransform().map(QPoint(0, 0));
        const QRect into = target->rect().translated(-at).intersected(picture.rect());
        uchar* const bits = target->bits();
        const qsizetype targetStride = target->bytesPerLine();
        const qsizetype pictureStride = picture.bytesPerLine();
        for (const QRect& part : parts) {
            const QRect r = part.intersected(into);
            if (r.isEmpty()) continue;
            const size_t bytes = static_cast<size_t>(r.width()) * 4;
            const uchar* from = picture.constBits() + r.y() * pictureStride + qsizetype{r.x()} * 4;
            uchar* to = bits + (r.y() + at.y()) * targetStride + qsizetype{r.x() + at.x()} * 4;
            for (int y = 0; y < r.height(); ++y, from += pictureStride, to += targetStride)
                std::memcpy(to, from, bytes);
        }
    } else {
        // Each copy is clipped to its own rectangle: under a clip of many
        // rectangles Qt would blend pixel spans (handing them to its thread
        // pool) instead of copying rows.
        for (const QRect& r : parts) {
            p.setClipRect(r);
            p.drawImage(r, picture, r);
        }
        p.setClipping(false);
    }
    // Any part of the widget beyond the picture (only while a grow failed).
    const QRect outside = event->rect().intersected(rect());
    if (outside.right() >= picture.width() || outside.bottom() >= picture.height()) {
        const QColor face = QColor::fromRgb(clBtnFace);
        if (outside.right() >= picture.width())
            p.fillRect(QRect(QPoint(picture.width(), outside.top()), outside.bottomRight()), face);
        if (outside.bottom() >= picture.height())
            p.fillRect(QRect(QPoint(outside.left(), picture.height()), outside.bottomRight()), face);
    }
}

QImage* TGraphImage::PlainTarget(QPainter& p, const QImage& picture)
{
    // Only an image of 32-bit pixels in the same layout, of one device pixel
    // per pixel, only moved, and not shared with another image (writing it
    // could not change a copy): then copying bytes is what drawing does,
    // since the picture is opaque.
    if (!DirectCopy || picture.format() != QImage::Format_RGB32) return nullptr;
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return nullptr;
    auto* target = static_cast<QImage*>(device);
    const QImage::Format f = target->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    if (target->devicePixelRatio() != 1.0 || !target->isDetached()) return nullptr;
    if (p.deviceTransform().type() > QTransform::TxTranslate) return nullptr;
    const QPointF moved = p.deviceTransform().map(QPointF(0, 0));
    if (moved != QPointF(QPoint(qRound(moved.x()), qRound(moved.y())))) return nullptr;
    return target;
}

void TGraphImage::SetPictureLimit(const QSize& limit)
{
    limit_ = limit;
    FitPicture();
}

bool TGraphImage::FitPicture()
{
    if (!limit_.isValid()) return false;
    const int w = std::clamp(width(), 1, std::max(1, limit_.width()));
    const int h = std::clamp(height(), 1, std::max(1, limit_.height()));
    if (w == canvas_.Width() && h == canvas_.Height()) return false;
    canvas_.SetSize(w, h, clBtnFace);
    return true;
}

void TGraphImage::resizeEvent(QResizeEvent* event)
{
    // If the larger picture cannot be had, the old one stays in use. With a
    // limit, it grows no further than that, and shrinks only when its owner
    // asks (FitPicture), who lays the drawing out for it then: what is laid
    // out for the picture never runs past it.
    QSize size = event->size();
    if (limit_.isValid()) size = size.boundedTo(limit_);
    canvas_.Grow(size.width(), size.height(), clBtnFace);
    QWidget::resizeEvent(event);
}

void TGraphImage::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    emit MouseDown(event->button(), pos.x(), pos.y());
}

void TGraphImage::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    emit MouseMove(pos.x(), pos.y());
}

void TGraphImage::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    emit MouseUp(event->button(), pos.x(), pos.y());
}
