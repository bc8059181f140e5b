// Draws the workstation's application icon at the sizes given and writes
// them as OUT/<n>x<n>/apps/klbws.png, the hicolor theme's layout.
//
//   klb_icongen OUT 16 22 24 32 48 64 128 256
//
// The icon is the tool bar's connected serial plug under a distance trace
// (a lane seen from above: the range drops while a vehicle passes), drawn
// with a scaled painter so every size is drawn, not resampled. No text is
// drawn, so no font set-up (and no display) is needed.

#include "app/ImageList.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstdlib>

namespace {

QImage Icon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);

    // A light tile with the tool bar's ink as its border.
    QLinearGradient tile(0, 1, 0, 31);
    tile.setColorAt(0, QColor(250, 252, 255));
    tile.setColorAt(1, QColor(214, 226, 240));
    p.setPen(QPen(QColor(40, 60, 90), 1.2));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(1.1, 1.1, 29.8, 29.8), 6, 6);

    // The distance trace: level road, two vehicles.
    QPainterPath trace;
    trace.moveTo(4, 13);
    trace.lineTo(8, 13);
    trace.lineTo(9, 6);
    trace.lineTo(14, 6);
    trace.lineTo(15, 13);
    trace.lineTo(18, 13);
    trace.lineTo(19, 9);
    trace.lineTo(24, 9);
    trace.lineTo(25, 13);
    trace.lineTo(28, 13);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(30, 120, 200), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(trace);

    // The connected plug of the tool bar, smaller, below the trace.
    p.translate(5.6, 10);
    p.scale(0.65, 0.65);
    klb::PaintImage(p, klb::imgPortOpen);
    p.end();
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: klb_icongen OUT SIZE...\n");
        return 2;
    }
    // Paths and fills into images only: no application object, no display.
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 8 || size > 1024) {
            std::fprintf(stderr, "klb_icongen: size '%s' is not from 8 to 1024\n", argv[i]);
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        const QString file = folder + QStringLiteral("/klbws.png");
        if (!QDir().mkpath(folder) || !Icon(size).save(file, "PNG")) {
            std::fprintf(stderr, "klb_icongen: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
