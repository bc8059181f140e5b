#pragma once
// The graph image of the main window: a widget that holds a picture (the
// renderer's target canvas) and shows it at (0, 0). The picture starts at
// 2600 x 900 pixels and grows, keeping what is drawn, whenever the widget
// becomes larger than it; it never shrinks, unless a limit was set: then it
// grows no further than the limit and is fitted to the widget (shrinking too)
// when its owner asks. Mouse events are passed on as
// signals in the widget's own coordinates, with tracking on so moves arrive
// without a pressed button.

#include "graph/Canvas.h"

#include <QRegion>
#include <QWidget>

#include <vector>

class TGraphImage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInitialWidth = 2600;
    static constexpr int kInitialHeight = 900;

    explicit TGraphImage(QWidget* parent = nullptr);
    ~TGraphImage() override;

    // The picture's canvas; the same object for the widget's whole life.
    TCanvas* Canvas() { return &canvas_; }
    // Asks Qt to show what was drawn on the picture since the last call: only
    // that part of the widget is painted again.
    void ShowChanges();
    // From now on the picture is at most `limit` (say the screen's size):
    // larger widgets cost no memory beyond it, and FitPicture frees what a
    // smaller one needs no more. Fits the picture at once.
    void SetPictureLimit(const QSize& limit);
    // With a limit set: the picture made the widget's size now (bounded by
    // the limit), growing or shrinking; its owner lays out what it draws for
    // the picture right after. True when its size changed.
    bool FitPicture();

signals:
    void MouseDown(Qt::MouseButton button, int x, int y);
    void MouseMove(int x, int y);
    void MouseUp(Qt::MouseButton button, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend struct GraphTestPeer;  // switches to the plain path

    // Changed parts are copied straight into the window's picture where it
    // allows; false always draws them with a painter (the reference).
    bool DirectCopy = true;
    // The image the painter draws on when the picture may be copied into it
    // byte for byte; nullptr otherwise.
    QImage* PlainTarget(QPainter& p, const QImage& picture);

    TCanvas canvas_;
    QSize limit_;
    // Asked to be shown and not painted yet: the rectangles given to Qt, and
    // the changed parts inside them.
    QRegion pendingShown_;
    std::vector<QRect> pendingParts_;
};
