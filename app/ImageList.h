#pragma once
// The tool bar's image list: 32 x 32 icons drawn in code, addressed by the
// indexes the main window switches between.

#include <QIcon>

class QPainter;

namespace klb {

enum ImageIndex {
    imgPortClosed = 0,
    imgOpenFile = 3,
    imgPortOpen = 5,
    imgSetPage = 7,
    imgSaveData = 8,
    imgResetBase = 10,
    imgTimeZoomUp = 12,
    imgTimeZoomDown = 13,
    imgDistZoomUp = 14,
    imgDistZoomDown = 15,
    imgStart = 18,
    imgPause = 24,
    imgCloseLog = 31,
    imgLeaveSetPage = 33,
    ImageCount = 34
};

// Icon for an index of the list; indexes without a picture of their own
// get a neutral one so no button is ever blank.
QIcon ImageList1(int index);

// Paints the picture of an index into the 32 x 32 box at the painter's
// origin; a scaled painter draws it at any size (the installed icons).
void PaintImage(QPainter& p, int index);

}  // namespace klb
