#include "graph/Lasergraph.h"

#include <QString>

#include <algorithm>
#include <climits>

const char* const TLaserGraph::kAllocError = "Err:allocate bitmap buffer failed!";

namespace {

// v shifted left (s > 0) or right (s < 0) in 64 bits, saturating instead of
// overflowing: the graph itself does not limit the zoom exponent.
int64_t ShiftBy(int64_t v, int s)
{
    if (s >= 0) {
        if (v == 0) return 0;
        if (s >= 62) return v > 0 ? INT64_MAX : INT64_MIN;
        const int64_t limit = INT64_MAX >> s;
        if (v > limit) return INT64_MAX;
        if (v < -limit) return INT64_MIN;
        return v * (int64_t{1} << s);
    }
    const int r = -s;
    if (r >= 63) return v < 0 ? -1 : 0;
    return v >> r;  // arithmetic shift, as the record arithmetic expects
}

}  // namespace

TLaserGraph::TLaserGraph(TCanvas* target, int maxPanels, int mode)
{
    Width = 1500;
    Height = 350;
    Panels = 1;
    TimeZoom = 0;
    ResizeBitmap(Width, Height, clBtnFace);
    for (int& b : Baseline) b = 700;
    PanelTop[0] = 20;
    PanelTop[1] = Height + 63;
    Canvas = target;
    MaxPanels = maxPanels < 2 ? 1 : std::min(maxPanels, kPanelSlots);
    Mode = mode;
    CanvasWidth = CanvasHeight = 1000;
    XOffset = 0;
    for (float& s : Scale) s = 1.0f;
    BoxWidth = 200;
    BoxHeight = 200;
    HalfAngle = 45;
    InstallHeight = 400;
}

TLaserGraph::~TLaserGraph() = default;

bool TLaserGraph::ResizeBitmap(int width, int height, TColor fill)
{
    if (!Bitmap) Bitmap = std::make_unique<TCanvas>();
    if (!Bitmap->SetSize(width, height, fill)) {
        // Redraw reports the missing bitmap; a later layout tries again.
        Bitmap.reset();
        return false;
    }
    return true;
}

int64_t TLaserGraph::ColumnOf(int64_t i) const { return ShiftBy(i, -TimeZoom); }

int64_t TLaserGraph::FirstOfColumn(int64_t x) const { return ShiftBy(x, TimeZoom); }

int TLaserGraph::GetVisibleCount() const
{
    if (Mode == klb::kModePolar) return kScanRecords;
    const int64_t count = ShiftBy(Width, TimeZoom);
    if (count <= 0) return 100;
    return static_cast<int>(std::min<int64_t>(count, INT_MAX));
}

int TLaserGraph::SetTimeZoom(int zoom)
{
    TimeZoom = zoom;
    return GetVisibleCount();
}

int TLaserGraph::HitPanel(int x, int y) const
{
    if (x <= XOffset || x >= XOffset + Width) return 0;
    for (int p = 0; p < Panels && p < kPanelSlots; ++p)
        if (PanelTop[p] < y && y < PanelTop[p] + Height) return p + 1;
    return 0;
}

void TLaserGraph::ZoomInDistance(int index)
{
    if (index < 0 || index >= kPanelSlots) return;
    if (Scale[index] < kScaleMax)
        Scale[index] = static_cast<float>(Scale[index] / 0.9);
    else
        Scale[index] = kScaleMaxSet;
}

void TLaserGraph::ZoomOutDistance(int index)
{
    if (index < 0 || index >= kPanelSlots) return;
    if (Scale[index] > kScaleMin)
        Scale[index] = static_cast<float>(Scale[index] * 0.9);
    else
        Scale[index] = kScaleMinSet;
}

void TLaserGraph::SetLayout(int mode, int panels, int width, int height)
{
    CanvasWidth = width;
    CanvasHeight = height;
    Mode = mode;
    Panels = std::clamp(panels, 1, MaxPanels);

    if (klb::IsScanView(mode)) {
        // Full layout: one panel over the whole target below a 20-pixel strip.
        Width = width;
        Height = height - 20;
        Panels = 1;
        ResizeBitmap(Width, Height, clBlack);
        if (Canvas) FillBox(*Canvas, 0, 0, width, height, clBlack);
        PanelTop[0] = 20;
        XOffset = 0;
        return;
    }
    if (mode == klb::kModeKeepLayout) return;

    Width = std::max(width - 50, 200);
    Height = std::max(height - (20 * Panels + 63), 100) / Panels;
    PanelTop[0] = 20;
    for (int p = 1; p < Panels; ++p) PanelTop[p] = PanelTop[p - 1] + Height + 20;
    ResizeBitmap(Width, Height, clBtnFace);
    if (Canvas) {
        FillBox(*Canvas, 0, 0, width, height, clBtnFace);
        DrawAxes();
    }
    XOffset = 30;
}

void TLaserGraph::DrawAxes()
{
    TCanvas& c = *Canvas;
    const int w = CanvasWidth, h = CanvasHeight;
    DrawLine(c, 10, h - 20, w - 20, h - 20, 3);
    DrawLine(c, 10, 10, 10, h - 20, 3);
    int ticks = 0;
    for (int x = 30; x <= Width + 30 && ticks < 100; x += 100, ++ticks) DrawLine(c, x, h - 26, x, h - 23, 3);
}

void TLaserGraph::Redraw(LaserNode* nodes, int first, int n)
{
    if (!nodes || n < 0) n = 0;

    if (!Bitmap) {
        if (!Canvas) return;
        for (int p = 0; p < Panels && p < kPanelSlots; ++p) {
            FillBox(*Canvas, 30, PanelTop[p], Width - 1, Height, clBtnFace);
            DrawTextBox(*Canvas, 40, PanelTop[p] + 10, QString::fromLatin1(kAllocError), clBlack, clBtnFace);
        }
        return;
    }

    if (Mode == klb::kModePolar) {
        DrawPolarView(nodes, n);
        if (Canvas) Canvas->Draw(0, 20, *Bitmap);
        return;
    }
    if (Mode == klb::kModeSector) {
        DrawSectorView(nodes, n);
        if (Canvas) Canvas->Draw(0, 0, *Bitmap);
        return;
    }

    for (int p = 0; p < Panels && p < kPanelSlots; ++p)
        DrawTracePanel(p, nodes, n, klb::DrawsVehicleEvents(Mode) ? Baseline[p] : -1);
    DrawTimeLabels(first);
}

void TLaserGraph::DrawTracePanel(int panel, LaserNode* nodes, int n, int base)
{
    const QRect place(XOffset, PanelTop[panel], Width, Height);
    NextColumnsFor = -1;
    if (Canvas && PaintInPlace && UpdateTraceInPlace(panel, place, nodes, n, base)) return;
    if (panel >= 0 && panel < kPanelSlots) Memo[panel].valid = false;
    if (!Canvas || !PaintInPlace || !PanelView.ViewInto(*Canvas, place)) {
        Surface = Bitmap.get();
        DrawTrace(panel, nodes, n, base);
        if (Canvas) Canvas->Draw(XOffset, PanelTop[panel], *Bitmap);
        return;
    }
    // The trace repaints every pixel of its panel, so drawing it in place
    // gives the target exactly what a copy of the bitmap would. The drawing
    // state carries over as if the bitmap had drawn it.
    PanelView.Pen = Bitmap->Pen;
    PanelView.Brush = Bitmap->Brush;
    PanelView.Font = Bitmap->Font;
    PanelView.UsePathsOf(*Bitmap);
    const int penWidth = PanelView.Pen.Width;
    Surface = &PanelView;
    DrawTrace(panel, nodes, n, base);
    Bitmap->Pen = PanelView.Pen;
    Bitmap->Brush = PanelView.Brush;
    Bitmap->Font = PanelView.Font;
    PanelView.Release();
    Surface = Bitmap.get();
    RememberPanel(panel, place, nodes, n, base, penWidth);
}

template <typename Column, typename Other>
bool TLaserGraph::VisitTrace(int panel, LaserNode* nodes, int n, int base, float scale, Column&& column, Other&& other)
{
    const int bottom = Height - 6;
    // The vehicle modes and mode 162 look at every record (events and markers
    // are drawn even inside a taken column). Otherwise, once a column is
    // drawn, the rest of it can be skipped: the picture is the same as when
    // its remaining records are visited and dropped one by one.
    const bool visitEveryRecord = DrawsTraceMarks();
    int64_t lastColumn = -1;

    for (int64_t i = 0; i < n;) {
        const int64_t x = ColumnOf(i);
        if (x > Width) break;
        LaserNode& r = nodes[i];

        // Events of the vehicle modes and markers of mode 162 are drawn by
        // the mode's own drawing; they neither draw a trace line nor take
        // the column. The other modes skip markers.
        if (IsTraceMark(r)) {
            if (DrawsTraceMarks() && !other(r, static_cast<int>(x))) return false;
            ++i;
            continue;
        }
        // Vehicle modes with several panels: each panel shows its own channel.
        if (klb::DrawsVehicleEvents(Mode) && Panels > 1 && r.Channel != panel) {
            ++i;
            continue;
        }

        if (x == lastColumn) {
            ++i;
            continue;
        }
        lastColumn = x;
        const int col = static_cast<int>(x);

        if (r.Distance == 0) {
            column(col, Height - 6, clRed);
        } else {
            // 64-bit: a base minus a hostile negative distance cannot overflow.
            const int64_t v = base > 0 ? int64_t{base} - r.Distance : int64_t{r.Distance};
            int y;
            if (v <= 0) {
                y = bottom;
            } else {
                // The product is taken in double (a float product would be
                // rounded before truncation: 10 x 0.9f gives 9, not 8), and
                // compared before truncating so it cannot overflow an int.
                const double h = static_cast<double>(v) * static_cast<double>(scale);
                if (h >= static_cast<double>(Height))
                    y = 1;
                else
                    y = Height - static_cast<int>(h);
                if (y >= bottom)
                    y = bottom;
                else if (y < 1)
                    y = 1;
            }
            column(col, y, clBlack);
        }

        if (!visitEveryRecord && TimeZoom > 0)
            i = std::max(i + 1, FirstOfColumn(x + 1));
        else
            ++i;
    }
    return true;
}

float TLaserGraph::ScaleOf(int panel) const { return (panel >= 0 && panel < Panels) ? Scale[panel] : Scale[0]; }

QString TLaserGraph::FillPlaces(const QString& text, const QStringList& values)
{
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] >= QLatin1Char('1') &&
            text[i + 1] <= QLatin1Char('9')) {
            const auto k = static_cast<qsizetype>(text[i + 1].unicode() - '1');
            if (k < values.size()) {
                out += values[k];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString TLaserGraph::CaptionOf(int base, float scale) const
{
    if (base <= 0) return QString::asprintf("%d,%0.3f", TimeZoom, static_cast<double>(scale));
    return DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "基准值:%1,%2,%3"), QString::number(base),
                     QString::number(TimeZoom), QString::asprintf("%0.3f", static_cast<double>(scale)));
}

bool TLaserGraph::CollectColumns(TColumns& columns, int panel, LaserNode* nodes, int n, int base)
{
    columns.Clear(Width);
    return VisitTrace(
        panel, nodes, n, base, ScaleOf(panel),
        [&](int col, int top, TColor color) {
            // The line from (col, top) down to the bottom row, which it leaves out.
            if (col < 0 || col >= Width) return;
            const size_t i = static_cast<size_t>(col);
            columns.top[i] = std::max(top, 0);
            columns.end[i] = Height - 1;
            columns.color[i] = color;
        },
        [](const LaserNode&, int) { return false; });
}

void TLaserGraph::RememberPanel(int panel, const QRect& place, LaserNode* nodes, int n, int base, int penWidth)
{
    if (panel < 0 || panel >= kPanelSlots || !IncrementalTrace) return;
    PanelMemo& memo = Memo[panel];
    // Only a panel of trace lines drawn with the one-pixel pen: its picture
    // follows from the lines alone.
    // The lines an update that could not be made has gathered already are
    // these same lines.
    bool plain;
    if (NextColumnsFor == panel) {
        std::swap(memo.columns, NextColumns);
        plain = true;
    } else {
        plain = CollectColumns(memo.columns, panel, nodes, n, base);
    }
    NextColumnsFor = -1;
    memo.valid = penWidth <= 1 && Width >= 2 && Height >= 2 && plain;
    if (!memo.valid) return;
    memo.place = place;
    memo.caption = CaptionOf(base, ScaleOf(panel));
    Canvas->Watch(panel, place);
}

bool TLaserGraph::UpdateTraceInPlace(int panel, const QRect& place, LaserNode* nodes, int n, int base)
{
    if (!IncrementalTrace || panel < 0 || panel >= kPanelSlots) return false;
    PanelMemo& memo = Memo[panel];
    if (!memo.valid || memo.place != place || !Canvas->Untouched(panel, place) || Bitmap->Pen.Width > 1) return false;
    const QString caption = CaptionOf(base, ScaleOf(panel));
    if (caption != memo.caption || !CollectColumns(NextColumns, panel, nodes, n, base)) return false;
    NextColumnsFor = panel;
    if (!PanelView.ViewInto(*Canvas, place, false)) return false;
    // What the full drawing paints after the lines stays: the grid rows and
    // the caption's box.
    KeepRows.assign(static_cast<size_t>(Height), 0);
    int lines = 0;
    for (int y = Height; y >= 0 && lines < 100; y -= 100, ++lines)
        if (y < Height) KeepRows[static_cast<size_t>(y)] = 1;
    const QRect captionBox(10, 10, 8 * GbkByteCount(caption), 20);
    const bool updated = PanelView.RepaintColumns(memo.columns, NextColumns, clBtnFace, clBlack, KeepRows, captionBox);
    PanelView.Release();
    if (!updated) return false;
    std::swap(memo.columns, NextColumns);
    NextColumnsFor = -1;
    // The drawing state the full drawing leaves behind.
    Bitmap->Pen.Color = clBlack;
    Bitmap->Pen.Width = 1;
    Canvas->Watch(panel, place);
    return true;
}

void TLaserGraph::DrawTrace(int panel, LaserNode* nodes, int n, int base)
{
    TCanvas& bmp = *Surface;
    FillBox(bmp, 0, 0, Width, Height, clBtnFace);
    bmp.Pen.Color = clBlack;
    DrawFrame(bmp, 0, 0, Width - 1, Height - 1);

    const float scale = ScaleOf(panel);
    const TColor savedPen = bmp.Pen.Color;
    VisitTrace(
        panel, nodes, n, base, scale,
        [&](int col, int top, TColor color) {
            bmp.Pen.Color = color;
            bmp.MoveTo(col, top);
            bmp.LineTo(col, Height - 1);
        },
        [&](LaserNode& r, int x) {
            if (klb::DrawsVehicleEvents(Mode))
                DrawEvent(r.Aux, x, panel, r);
            else
                DrawScanMarker(r.Aux, x, r);
            bmp.Pen.Color = savedPen;
            return true;
        });

    bmp.Pen.Color = clBlue;
    bmp.Pen.Width = 1;
    int lines = 0;
    for (int y = Height; y >= 0 && lines < 100; y -= 100, ++lines) {
        bmp.MoveTo(0, y);
        bmp.LineTo(Width, y);
    }

    DrawTextBox(bmp, 10, 10, CaptionOf(base, scale), clBlack, clBtnFace);

    bmp.Pen.Color = savedPen;
}

void TLaserGraph::PassOver(const LaserNode* nodes, int n)
{
    if (!nodes || !DrawsTraceMarks()) return;
    for (int i = 0; i < n; ++i) {
        const LaserNode& r = nodes[i];
        if (!IsTraceMark(r)) continue;
        if (klb::DrawsVehicleEvents(Mode))
            TakeTimeBase(r.Aux, r);
        else
            TakeSeconds(r.Aux, r);
    }
}

void TLaserGraph::DrawTimeLabels(int first)
{
    if (!Canvas) return;
    int labels = 0;
    for (int k = 0; labels < 100; k += 100, ++labels) {
        const int x = 30 + k;
        if (x > Width + 30) break;
        const int64_t index = static_cast<int64_t>(first) + ShiftBy(k, TimeZoom);
        DrawTextBox(*Canvas, x + 2, CanvasHeight - 50, QString::asprintf("%0.3f  ", static_cast<double>(index) * 0.001),
                    clBlack, clBtnFace);
    }
}
