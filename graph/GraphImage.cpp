#include "graph/GraphImage.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

TGraphImage::TGraphImage(QWidget* parent) : QWidget(parent), canvas_(kInitialWidth, kInitialHeight, clBtnFace)
{
    setMouseTracking(true);
    // The picture covers the whole widget; Qt need not clear behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TGraphImage::~TGraphImage() = default;

void TGraphImage::ShowChanges()
{
    const QRegion changed = canvas_.TakeChangedRegion();
    if (!changed.isEmpty()) update(changed);
}

void TGraphImage::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QImage& picture = canvas_.Image();
    // Rectangle by rectangle: parts between them that did not change are
    // not copied. Each copy is clipped to its own rectangle: under a clip of
    // many rectangles Qt would blend pixel spans (handing them to its
    // thread pool) instead of copying rows.
    for (const QRect& r : event->region()) {
        p.setClipRect(r);
        p.drawImage(r, picture, r);
    }
    p.setClipping(false);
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

void TGraphImage::resizeEvent(QResizeEvent* event)
{
    // If the larger picture cannot be had, the old one stays in use.
    canvas_.Grow(event->size().width(), event->size().height(), clBtnFace);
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
