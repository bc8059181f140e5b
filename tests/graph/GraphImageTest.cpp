// The graph image widget: its picture, growth and mouse signals.

#include "graph/DrawOps.h"
#include "graph/GraphImage.h"
#include "graph/GraphTestUtil.h"
#include "graph/Lasergraph.h"

#include <QApplication>
#include <QBackingStore>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using graphtest::Px;

namespace {

// Width and height grow separately, each to the largest size the widget has had: 3000 comes from
// the first resize and 1000 from the second, though the widget never measures 3000 x 1000.
TEST(GraphImage, PictureGrowsWithTheWidgetKeepingItsContent)
{
    TGraphImage image;
    TCanvas* canvas = image.Canvas();
    EXPECT_EQ(canvas->Width(), 2600);
    EXPECT_EQ(canvas->Height(), 900);
    // The box fills the last corner of the starting 2600 x 900 picture, columns 2590 to 2599 and
    // rows 890 to 899, so content lost or moved by a growth shows up at (2595, 895).
    FillBox(*canvas, 2590, 890, 10, 10, clRed);

    image.resize(3000, 800);
    // Qt holds back the resize event of a hidden widget until it is shown, so the growth can only
    // be checked after this.
    image.show();
    QApplication::processEvents();
    // The canvas object must stay the same one, because a TLaserGraph keeps the pointer it was
    // constructed with.
    EXPECT_EQ(image.Canvas(), canvas);
    EXPECT_EQ(canvas->Width(), 3000);
    EXPECT_EQ(canvas->Height(), 900);
    EXPECT_EQ(Px(canvas->Image(), 2595, 895), clRed);

    image.resize(400, 1000);
    QApplication::processEvents();
    EXPECT_EQ(canvas->Width(), 3000);  // never shrinks
    EXPECT_EQ(canvas->Height(), 1000);
    EXPECT_EQ(Px(canvas->Image(), 2595, 895), clRed);
    // This corner exists only after both growths, and area gained that way must carry the face
    // colour.
    EXPECT_EQ(Px(canvas->Image(), 2999, 999), clBtnFace);
}

TEST(GraphImage, PaintsThePictureAtTheOrigin)
{
    TGraphImage image;
    image.resize(300, 200);
    TLaserGraph graph(image.Canvas(), 2, 160);
    graph.SetLayout(160, 1, 300, 200);
    // An all-zero record is an ordinary sample with distance 0, which the trace shows as a red
    // tick.
    LaserNode zero{};
    graph.Redraw(&zero, 0, 1);
    FillBox(*image.Canvas(), 200, 5, 3, 3, clRed);
    const QImage shown = image.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(300, 200));
    EXPECT_EQ(Px(shown, 201, 6), clRed);
    EXPECT_EQ(Px(shown, 30, 21), clBlack);                   // panel frame at (XOffset, top)
    // Height is 200 - 83 = 117, so this is row 134. Record 0 falls in panel column 0, where its
    // tick covers the black frame.
    EXPECT_EQ(Px(shown, 30, 20 + graph.Height - 3), clRed);  // zero-distance tick of record 0
    EXPECT_EQ(shown.copy(0, 0, 300, 200),
              image.Canvas()->Image().copy(0, 0, 300, 200));
}

// Inside a window, away from its corner, and after changes in a few places:
// what the window shows is the picture, whether the changed parts are copied
// straight into the window's picture or drawn with a painter.
TEST(GraphImage, WindowShowsThePictureAfterChangesInSeveralPlaces)
{
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct);
        QWidget window;
        window.resize(420, 330);
        auto* image = new TGraphImage(&window);
        GraphTestPeer::DirectCopy(*image, direct);
        image->setGeometry(17, 23, 380, 290);
        window.show();
        QApplication::processEvents();
        TCanvas* canvas = image->Canvas();
        // A known background is painted and shown first, so that the second ShowChanges has only
        // the separate places below to bring up to date.
        FillBox(*canvas, 0, 0, 380, 290, clWhite);
        image->ShowChanges();
        QApplication::processEvents();
        FillBox(*canvas, 5, 7, 20, 30, clRed);
        FillBox(*canvas, 300, 250, 70, 30, clBlue);
        canvas->Pen.Color = clBlack;
        canvas->MoveTo(200, 10);
        canvas->LineTo(200, 200);
        image->ShowChanges();
        QApplication::processEvents();
        // What the window holds after the repaint of just the changes ...
        QPaintDevice* device = window.backingStore() ? window.backingStore()->paintDevice() : nullptr;
        // The cast below is valid only for an image device. The held picture is read before
        // grab(), which renders the window anew and would hide a place the partial repaint had
        // missed.
        ASSERT_TRUE(device && device->devType() == QInternal::Image);
        const QImage held = static_cast<QImage*>(device)->convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(held.copy(17, 23, 380, 290), canvas->Image().copy(0, 0, 380, 290));
        // ... and what a repaint of everything shows.
        const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shown.copy(17, 23, 380, 290), canvas->Image().copy(0, 0, 380, 290));
        EXPECT_EQ(Px(shown, 16, 22), Px(shown, 1, 1));  // the window around it untouched
    }
}

TEST(GraphImage, MouseEventsBecomeSignalsInClientCoordinates)
{
    TGraphImage image;
    image.resize(300, 200);
    // Without tracking Qt delivers moves only while a button is held, and the first move below has
    // none.
    EXPECT_TRUE(image.hasMouseTracking());
    std::vector<QString> seen;
    QObject::connect(&image, &TGraphImage::MouseDown, [&](Qt::MouseButton b, int x, int y) {
        seen.push_back(QString::asprintf("down %d %d,%d", int(b), x, y));
    });
    QObject::connect(&image, &TGraphImage::MouseMove,
                     [&](int x, int y) { seen.push_back(QString::asprintf("move %d,%d", x, y)); });
    QObject::connect(&image, &TGraphImage::MouseUp, [&](Qt::MouseButton b, int x, int y) {
        seen.push_back(QString::asprintf("up %d %d,%d", int(b), x, y));
    });
    // `button` is the one that caused the event, `buttons` the ones still down after it: a move
    // has no causing button, and a release no longer lists its own.
    auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint p) {
        QMouseEvent e(type, QPointF(p), image.mapToGlobal(QPointF(p)), button, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(&image, &e);
    };
    send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {12, 34});
    send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {39, 99});
    send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {39, 99});
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {100, 50});
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {110, 52});
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {111, 53});
    // All three signals write to one list, so their order is checked too. Qt's left button has the
    // value 1, the right one 2.
    const std::vector<QString> expected = {
        "move 12,34", "down 2 39,99", "up 2 39,99", "down 1 100,50", "move 110,52", "up 1 111,53",
    };
    EXPECT_EQ(seen, expected);
}

}  // namespace
