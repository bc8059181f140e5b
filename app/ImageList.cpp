/*
 * Paints the tool bar pictures with plain QPainter shapes and keeps them as icons. ImageList1 is
 * the cached way in: on the first request for an index it has Draw set up a transparent pixmap,
 * and Draw calls PaintImage, which picks the shape function for that index. PaintImage can also be
 * called directly with another painter, which bypasses the cache. The shape functions set their
 * own pen and brush and leave them changed on the painter.
 */
#include "ImageList.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

namespace klb {
namespace {

const QColor kInk(40, 60, 90);
const QColor kAccent(30, 120, 200);
const QColor kGood(40, 150, 60);
const QColor kStop(200, 50, 40);

void Plug(QPainter& p, bool connected)
{
    // A serial connector: a D-shaped shell with pins, and a cable.
    p.setPen(QPen(kInk, 2));
    p.setBrush(connected ? kGood : QColor(180, 180, 180));
    QPainterPath shell;
    shell.moveTo(6, 10);
    shell.lineTo(26, 10);
    shell.lineTo(23, 22);
    shell.lineTo(9, 22);
    shell.closeSubpath();
    p.drawPath(shell);
    p.setBrush(kInk);
    // The pin centres are 3.7 apart: x = 10.5, 14.2, 17.9 and 21.6 here, then 12.5, 16.2 and 19.9
    // in the row below, which sits in the gaps.
    for (int i = 0; i < 4; ++i) p.drawEllipse(QPointF(10.5 + i * 3.7, 14.5), 1.2, 1.2);
    for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(12.5 + i * 3.7, 18.5), 1.2, 1.2);
    p.setPen(QPen(kInk, 3));
    p.drawLine(16, 22, 16, 29);
    if (!connected) {
        p.setPen(QPen(kStop, 3));
        p.drawLine(22, 2, 30, 10);
        p.drawLine(30, 2, 22, 10);
    }
}

void Folder(QPainter& p)
{
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(240, 200, 90));
    p.drawRect(4, 10, 24, 16);
    p.drawRect(4, 7, 10, 4);
    p.setPen(QPen(kAccent, 2));
    p.drawLine(9, 18, 14, 14);
    p.drawLine(14, 14, 18, 20);
    p.drawLine(18, 20, 23, 15);
}

void Disk(QPainter& p, bool closing)
{
    p.setPen(QPen(kInk, 2));
    p.setBrush(closing ? QColor(230, 120, 100) : kAccent);
    p.drawRect(5, 5, 22, 22);
    p.setBrush(Qt::white);
    p.drawRect(9, 5, 14, 8);
    p.drawRect(9, 17, 14, 10);
    if (closing) {
        p.setPen(QPen(kStop, 3));
        p.drawLine(11, 19, 21, 25);
        p.drawLine(21, 19, 11, 25);
    }
}

void Gear(QPainter& p, bool leaving)
{
    p.setPen(QPen(kInk, 2));
    p.setBrush(leaving ? QColor(250, 210, 120) : QColor(170, 190, 210));
    // Eight teeth, 45 degrees apart. Each is drawn around a moved origin, and save/restore undoes
    // the move and turn, which would otherwise add up from tooth to tooth. A tooth reaches from 13
    // to 8 units from the centre, so the disc of radius 9 must come afterwards to cover the inner
    // ends.
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(16, 16);
        p.rotate(i * 45);
        p.drawRect(-2, -13, 4, 5);
        p.restore();
    }
    p.drawEllipse(QPointF(16, 16), 9, 9);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 16), 3.5, 3.5);
    if (leaving) {
        p.setPen(QPen(kGood, 3));
        p.drawLine(2, 28, 10, 28);
        p.drawLine(2, 28, 5, 25);
        p.drawLine(2, 28, 5, 31);
    }
}

void Eraser(QPainter& p)
{
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(240, 150, 170));
    QPolygonF poly({QPointF(6, 20), QPointF(18, 8), QPointF(27, 17), QPointF(15, 29)});
    p.drawPolygon(poly);
    p.setPen(QPen(kInk, 1));
    p.drawLine(4, 29, 28, 29);
}

void Magnifier(QPainter& p, bool in, bool horizontal)
{
    p.setPen(QPen(kInk, 2));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(13, 13), 9, 9);
    p.setPen(QPen(kInk, 4));
    p.drawLine(20, 20, 28, 28);
    p.setPen(QPen(kAccent, 2));
    // Both directions share this bar as the minus sign; zooming in adds the upright stroke that
    // makes it a plus.
    p.drawLine(9, 13, 17, 13);
    if (in) p.drawLine(13, 9, 13, 17);
    // A small axis mark says which axis the button zooms.
    p.setPen(QPen(kGood, 2));
    if (horizontal) {
        p.drawLine(1, 30, 11, 30);
        p.drawLine(9, 28, 11, 30);
    } else {
        p.drawLine(30, 1, 30, 11);
        p.drawLine(28, 3, 30, 1);
    }
}

void Play(QPainter& p)
{
    p.setPen(QPen(kInk, 2));
    p.setBrush(kGood);
    p.drawPolygon(QPolygonF({QPointF(9, 6), QPointF(26, 16), QPointF(9, 26)}));
}

void PauseBars(QPainter& p)
{
    p.setPen(QPen(kInk, 2));
    p.setBrush(kAccent);
    p.drawRect(8, 6, 6, 20);
    p.drawRect(18, 6, 6, 20);
}

void Generic(QPainter& p, int index)
{
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(220, 225, 235));
    p.drawRoundedRect(4, 4, 24, 24, 4, 4);
    p.drawText(QRect(4, 4, 24, 24), Qt::AlignCenter, QString::number(index));
}

QPixmap Draw(int index)
{
    QPixmap pm(32, 32);
    // A new pixmap's contents are undefined until filled, and the shapes cover only part of it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    PaintImage(p, index);
    return pm;
}

}  // namespace

void PaintImage(QPainter& p, int index)
{
    switch (index) {
    case imgPortClosed: Plug(p, false); break;
    case imgPortOpen: Plug(p, true); break;
    case imgOpenFile: Folder(p); break;
    case imgSaveData: Disk(p, false); break;
    case imgCloseLog: Disk(p, true); break;
    case imgSetPage: Gear(p, false); break;
    case imgLeaveSetPage: Gear(p, true); break;
    case imgResetBase: Eraser(p); break;
    case imgTimeZoomUp: Magnifier(p, true, true); break;
    case imgTimeZoomDown: Magnifier(p, false, true); break;
    case imgDistZoomUp: Magnifier(p, true, false); break;
    case imgDistZoomDown: Magnifier(p, false, false); break;
    case imgStart: Play(p); break;
    case imgPause: PauseBars(p); break;
    // Takes the gaps in the enum as well as -1, and writes the number itself into the box, so
    // index 1 shows "1".
    default: Generic(p, index); break;
    }
}

QIcon ImageList1(int index)
{
    static std::array<QIcon, ImageCount> cache;
    // This test must come before the cache is indexed. Every out-of-range index gets the same
    // picture, labelled -1, drawn anew on each call and not cached.
    if (index < 0 || index >= ImageCount) return QIcon(Draw(-1));
    // A null icon marks a slot not drawn yet.
    if (cache[index].isNull()) cache[index] = QIcon(Draw(index));
    return cache[index];
}

}  // namespace klb
