#pragma once
// Pixel helpers shared by the graph tests.

#include "graph/Canvas.h"

#include <QImage>
#include <QRect>
#include <QString>

namespace graphtest {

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

}  // namespace graphtest
