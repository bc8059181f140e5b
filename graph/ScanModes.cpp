// Scan display modes: marker lines in the trace (162), the polar view (161)
// and the side view of the downward sector (164) of the last complete
// revolution of a scanning sensor.
//
// Points are placed with real arithmetic truncated toward zero. Whatever the
// distances and the scale, a point is only drawn where its dot can touch the
// picture, so no coordinate ever overflows an int; the canvas clips the rest.

#include "graph/Lasergraph.h"

#include "decode/Revolutions.h"

#include "platform/Services.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.1415926;  // the sensor software's own value
// The scanner's marker codes live with the revolutions (decode/Revolutions.h).
constexpr int kRevolutionStart = klb::kRevolutionMarker;
constexpr int kPeriodMarker = klb::kScanPeriodMarker;
constexpr int kSecondsMarker = klb::kScanSecondsMarker;
constexpr int kIoWord = klb::kScanIoWord;

double Radians(int angle) { return angle * kPi / 2880.0; }

// Sine and cosine of every angle a scan point can carry (1/16 degree),
// worked out once with the very expressions a point would use.
struct Direction {
    double sin, cos;
};
Direction DirectionOf(int angle)
{
    static const std::vector<Direction> table = [] {
        std::vector<Direction> t(klb::kScanPeriodMarker);
        for (int a = 0; a < klb::kScanPeriodMarker; ++a) t[a] = {std::sin(Radians(a)), std::cos(Radians(a))};
        return t;
    }();
    if (angle >= 0 && angle < klb::kScanPeriodMarker) return table[static_cast<size_t>(angle)];
    return {std::sin(Radians(angle)), std::cos(Radians(angle))};
}

// Red dots of the scan points, each drawn once where it differs from the
// one before. A dot of radius 2 at (x, y) covers x - 2 .. x - 1 and
// y - 2 .. y - 1, so one that cannot touch the picture is left out (its
// coordinates may be far beyond any int).
class PointPlotter {
public:
    PointPlotter(TCanvas& canvas, int width, int height) : canvas_(canvas), width_(width), height_(height) {}
    void Plot(double x, double y)
    {
        if (!(x >= 0 && x <= width_ + 2 && y >= 0 && y <= height_ + 2)) return;
        const int px = static_cast<int>(x), py = static_cast<int>(y);
        if (px == lastX_ && py == lastY_) return;
        DrawDot(canvas_, px, py, clRed, 2);
        lastX_ = px;
        lastY_ = py;
    }

private:
    TCanvas& canvas_;
    int width_, height_;
    int lastX_ = 0, lastY_ = 0;
};

}  // namespace

int TLaserGraph::FindLastRevolution(const LaserNode* nodes, int n, int& revolution, int& end)
{
    end = 0;
    if (!nodes || n < 10) return 0;
    int last = n - 1;
    while (last >= 1 && nodes[last].Aux != kRevolutionStart) --last;
    if (last < 1) return 0;
    int start = last - 1;
    while (start >= 1 && nodes[start].Aux != kRevolutionStart) --start;
    if (start < 1) return 0;
    if (nodes[start].Distance == revolution) return 0;  // drawn already
    revolution = nodes[start].Distance;
    end = last;
    return start;
}

QString TLaserGraph::FormatRingLabel(int ring, double scale)
{
    if (!(scale > 0)) return QString();
    return QString::asprintf("%0.2f m", ring * 0.5 / scale);
}

double TLaserGraph::SnapToWhole(double x)
{
    // Compared in double: trunc of any finite value fits, unlike an int.
    const double b = std::trunc(x * 10);
    if (std::fmod(b, 10.0) == 0) return b / 10;
    const double c = std::trunc((x + 0.09) * 10);
    if (std::fmod(c, 10.0) == 0) return c / 10;
    return x;
}

// ---- Mode 162: markers in the trace ------------------------------------------

void TLaserGraph::TakeSeconds(int code, const LaserNode& node)
{
    if (code == kSecondsMarker) Seconds = node.Distance;
}

void TLaserGraph::DrawScanMarker(int code, int x, const LaserNode& node)
{
    TCanvas& bmp = *Surface;
    auto line = [&](TColor color, int fromY) {
        bmp.Pen.Color = color;
        bmp.MoveTo(x, fromY);
        bmp.LineTo(x, Height - 1);
    };
    auto text = [&](int tx, int ty, const QString& s) { DrawTextBox(bmp, tx, ty, s, clBlack, clBtnFace); };

    if (code == kPeriodMarker) {
        line(clRed, 40);
        if (node.Distance > 0) {
            const double hz = 2000.0 / node.Distance;
            text(x, 60,
                 Seconds > 0
                     ? DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "%1秒 %2HZ"), Seconds, QString::asprintf("%0.1f", hz))
                     : DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "%1HZ"), QString::asprintf("%0.1f", hz)));
        }
    } else if (code > kPeriodMarker && code < kRevolutionStart) {
        line(clGreen, 220);
        text(x, 240, DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "%1:%2度"), code - kPeriodMarker, node.Distance >> 3));
    } else if (code == kRevolutionStart) {
        line(clGreen, 120);
        text(x + 2, 140, DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "%1圈"), node.Distance));
        text(10, 30, QString::asprintf("%d   ", node.Distance));
    } else if (code == kSecondsMarker) {
        TakeSeconds(code, node);
    } else if (code == kIoWord) {
        text(x + 2, 180, QString::asprintf("T1:%d", node.Distance));
    } else if (code >= 5771 && code <= 5784) {
        line(clGreen, 220);
        MarkRow = MarkRow == 240 ? 200 : 240;
        text(x, MarkRow, DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "%1:%2度"), code - 5770, node.Distance >> 3));
    }
}

// ---- Mode 161: polar view ------------------------------------------------------

void TLaserGraph::DrawPolarGrid(TCanvas& canvas, TColor color, double scale)
{
    const int cx = Width >> 1, cy = Height >> 1;
    const int rmax = std::min(cx, cy);
    canvas.Brush.Color = color;
    canvas.Pen.Color = color;

    int R = 0;
    for (int k = 0, r = 100; r <= rmax && k < 100; ++k, r += 50) {
        DrawTextBox(canvas, cx + 10, cy - r - 14, FormatRingLabel(k + 2, scale), clWhite, clBlack);
        // A ring, not a disc: the inside stays as it is.
        const TBrushStyle style = canvas.Brush.Style;
        canvas.Brush.Style = TBrushStyle::bsClear;
        canvas.Ellipse(cx - r, cy - r, cx + r + 1, cy + r + 1);
        canvas.Brush.Style = style;
        R = r;
    }

    const int d = static_cast<int>(R * 0.7071);
    DrawLine(canvas, cx, cy - R, cx, cy + R, 1);
    DrawLine(canvas, cx + d, cy - d, cx - d, cy + d, 1);
    DrawLine(canvas, cx + R, cy, cx - R, cy, 1);
    DrawLine(canvas, cx + d, cy + d, cx - d, cy - d, 1);

    struct Spoke {
        int x, y, dx, dy;
    };
    const Spoke ends[8] = {
        {cx, cy - R, -10, -14}, {cx + d, cy - d, 20, 0},  {cx + R, cy, 20, 0},  {cx + d, cy + d, 20, 0},
        {cx, cy + R, 0, 0},     {cx - d, cy + d, -40, 0}, {cx - R, cy, -40, 0}, {cx - d, cy - d, -30, -20},
    };
    for (int k = 0; k < 8; ++k)
        DrawTextBox(canvas, ends[k].x + ends[k].dx, ends[k].y + ends[k].dy, QString::number(k * 45), clWhite, clBlack);
}

void TLaserGraph::DrawRevolutionRate(int revolution)
{
    if (!HeldRate && RateCalls < 20) {
        ++RateCalls;
    } else if (!HeldRate) {
        RateCalls = 0;
        const uint32_t now = klb::TickCount();
        RateMs = now - RateLastTick;  // unsigned: right across the tick count's wrap
        if (RateMs == 0) RateMs = 1;
        RateRevolutions =
            revolution > RateLastRevolution ? revolution - RateLastRevolution : revolution - RateLastRevolution + 2048;
        RateLastTick = now;
        RateLastRevolution = revolution;
        RateHz = SnapToWhole(RateRevolutions * 1000.0 / RateMs);
    }
    const RevolutionRate shown = HeldRate ? *HeldRate : Rate();
    if (shown.Ms > 10 && shown.Ms < 60000)
        DrawTextBox(*Bitmap, 20, 40,
                    QString::asprintf("%0.2f,%d,%d", shown.Hz, shown.Revolutions, static_cast<int>(shown.Ms)), clWhite,
                    clBlack);
}

void TLaserGraph::DrawPolarView(const LaserNode* nodes, int n)
{
    const int cx = Width >> 1, cy = Height >> 1;
    int end = 0;
    const int start = FindLastRevolution(nodes, n, PolarRevolution, end);
    if (end <= start) return;

    TCanvas& bmp = *Bitmap;
    const double scale = Scale[0];
    if (CachePolarGrid) {
        // The grid on black is the same picture until the size or the scale
        // changes: made once, copied each time, with the pen and brush the
        // grid leaves behind.
        if (!PolarGrid || PolarGrid->Width() != Width || PolarGrid->Height() != Height || PolarGridScale != scale) {
            PolarGrid = std::make_unique<TCanvas>(Width, Height, clBlack);
            PolarGrid->UsePathsOf(bmp);
            DrawPolarGrid(*PolarGrid, clBlue, scale);
            PolarGridScale = scale;
        }
        bmp.Draw(0, 0, *PolarGrid);
        bmp.Pen.Color = PolarGrid->Pen.Color;
        bmp.Pen.Width = PolarGrid->Pen.Width;
        bmp.Brush.Color = PolarGrid->Brush.Color;
        bmp.MoveTo(PolarGrid->PenX(), PolarGrid->PenY());
    } else {
        FillBox(bmp, 0, 0, Width, Height, clBlack);
        DrawPolarGrid(bmp, clBlue, scale);
    }
    const TColor savedPen = bmp.Pen.Color;
    bmp.Pen.Color = clRed;
    PointPlotter plotter(bmp, Width, Height);

    for (int i = start; i < end; ++i) {
        const LaserNode& r = nodes[i];
        if (!klb::IsScanPoint(r)) continue;
        // Angle 0 points up; angles grow clockwise.
        const double radius = std::trunc(r.Distance * scale);
        const Direction d = DirectionOf(r.Aux);
        plotter.Plot(std::trunc(d.sin * radius + cx), std::trunc(cy - d.cos * radius));
    }

    DrawTextBox(bmp, 20, 20, QString::asprintf("%d,%d", PolarRevolution, end - start), clWhite, clBlack);
    DrawBigTextBox(bmp, Width - 100, 20, QStringLiteral("5K"), clBlue, clBlack, 20);
    bmp.Pen.Color = savedPen;
    DrawRevolutionRate(PolarRevolution);
}

// ---- Mode 164: sector view -------------------------------------------------

double TLaserGraph::SectorScale(int h) const
{
    // A mounting height of 0 or less has no scale; the view then keeps the
    // default mounting height's scale rather than dividing by it. The label
    // still shows the value as set.
    const int install = InstallHeight > 0 ? InstallHeight : 400;
    return static_cast<double>(h) / install;
}

void TLaserGraph::DrawSectorBackdrop()
{
    TCanvas& bmp = *Bitmap;
    const int cx = Width >> 1;
    const int top = 20;
    const int h = std::max(Height - 40, 10);
    const int ground = top + h;
    const double s = SectorScale(h);

    // Bounded so that a half angle near 90 degrees cannot overflow an int.
    constexpr double kFar = 1 << 24;
    const int t = static_cast<int>(std::clamp(std::trunc(std::tan(HalfAngle * kPi / 180) * h), -kFar, kFar));
    const int left = cx - t, right = cx + t;

    const int bw = static_cast<int>(std::clamp(std::trunc(BoxWidth * s), -kFar, kFar));
    const int bh = static_cast<int>(std::clamp(std::trunc(BoxHeight * s), -kFar, kFar));
    bmp.Pen.Color = clBlue;
    DrawFrame(bmp, cx - (bw >> 1), ground - bh, bw, bh);
    DrawLine(bmp, cx, top, left, ground, 1);
    DrawLine(bmp, cx, top, right, ground, 1);
    DrawLine(bmp, right, ground, left, ground, 1);
    DrawLine(bmp, cx, top, cx, ground, 1);

    auto text = [&](int x, int y, const QString& str) { DrawTextBox(bmp, x, y, str, clWhite, clBlack); };
    text(cx + 10, ground - 20, DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "0度")));
    text(left + 30, ground - 20, DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "%1 度"), HalfAngle));
    text(right - 70, ground - 20, DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "%1 度"), 360 - HalfAngle));
    text(cx + 10, ground - bh - 20, QString::number(BoxWidth));
    text(cx + (bw >> 1) + 10, ground - (bh >> 1), QString::number(BoxHeight));
    text(cx + 20, top, DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "安装高度 %1"), InstallHeight));
}

void TLaserGraph::DrawSectorView(const LaserNode* nodes, int n)
{
    const int cx = Width >> 1;
    const int top = 20;
    const int h = std::max(Height - 40, 10);
    const double s = SectorScale(h);

    int end = 0;
    const int start = FindLastRevolution(nodes, n, SectorRevolution, end);
    if (end <= start) return;

    const int hi = (360 - HalfAngle) * 16, lo = HalfAngle * 16;
    TCanvas& bmp = *Bitmap;
    FillBox(bmp, 0, 0, Width, Height, clBlack);
    DrawSectorBackdrop();
    const TColor savedPen = bmp.Pen.Color;
    bmp.Pen.Color = clRed;
    PointPlotter plotter(bmp, Width, Height);

    for (int i = start; i < end; ++i) {
        const LaserNode& r = nodes[i];
        if (r.Aux >= kPeriodMarker) {
            if (r.Aux == kIoWord) {
                DrawTextBox(bmp, 20, 20, DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "IO：%1"), r.Distance & 0x3FF),
                            clWhite, clBlack);
                DrawDot(bmp, 150, 200, (r.Distance & 0x800) ? clRed : clGreen, 100);
            }
            continue;
        }
        if ((r.Aux > lo && r.Aux < hi) || r.Distance <= 0) continue;
        // Angle 0 points straight down from the scanner at (cx, top).
        const double radius = std::trunc(r.Distance * s);
        const Direction d = DirectionOf(r.Aux);
        plotter.Plot(std::trunc(cx - d.sin * radius), std::trunc(d.cos * radius + top));
    }
    bmp.Pen.Color = savedPen;
}
