#pragma once
// TLaserGraph draws decoded records on the graph page: it renders one panel
// at a time into its own off-screen bitmap and copies each panel onto the
// target canvas (the main window's graph image), together with the axes and
// time labels around the panels.
//
// Coordinate model, shared with the main window's mouse handling:
// - record i of the drawn range (0 = first drawn record) lies in pixel column
//   i >> TimeZoom (TimeZoom >= 0) or i << -TimeZoom (TimeZoom < 0); only the
//   first record that falls into a column is drawn;
// - a distance v (cm) lies trunc(v * Scale[panel]) pixels above the bottom of
//   the panel, limited to y = 1 at the top and y = Height - 6 at the bottom;
// - panel p sits at (XOffset, PanelTop[p]) on the target canvas.
//
// Display modes: 160 is the distance trace the workstation uses. 128..132
// draw the trace relative to a base value with vehicle event lines and labels
// (VehicleModes.cpp); 162 adds scan marker lines to the trace, 161 is a polar
// view and 164 a side (sector) view of the last complete revolution
// (ScanModes.cpp); 163 keeps the layout as it is.
//
// Every real-to-integer conversion truncates toward zero, and every product
// of a distance and a float scale is taken in double first.

#include "decode/Lasernode.h"
#include "graph/Canvas.h"
#include "graph/DisplayModes.h"
#include "graph/DrawOps.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TLaserGraph {
public:
    // `target` is not owned and may be null (then nothing is drawn on it).
    // MaxPanels below 2 gives 1; above 4 (the size of the per-panel arrays)
    // gives 4.
    TLaserGraph(TCanvas* target, int MaxPanels, int Mode);
    ~TLaserGraph();
    TLaserGraph(const TLaserGraph&) = delete;
    TLaserGraph& operator=(const TLaserGraph&) = delete;

    // Stores mode, panel count and target size and lays the panels out:
    // full layout (161, 164), unchanged (163) or the trace layout (others),
    // which repaints the target's width x height area with the axes.
    void SetLayout(int mode, int panels, int width, int height);
    // Stores the time zoom exponent; returns the visible count.
    int SetTimeZoom(int zoom);
    // Records that fill the panel width at the current time zoom (100 when
    // that comes to nothing; always 10000 in mode 161).
    int GetVisibleCount() const;
    int GetXOffset() const { return XOffset; }
    // Panel number 1 .. Panels under (x, y) on the target, 0 for none.
    int HitPanel(int x, int y) const;
    // Distance zoom of one panel (0-based) by 1/0.9 or 0.9 within the scale
    // limits; an index outside the per-panel arrays is ignored.
    void ZoomInDistance(int index);
    void ZoomOutDistance(int index);
    // Draws `n` records starting at `nodes` (the record at index `first` of
    // the whole array) on every panel and copies the panels to the target.
    // The records are writable: the vehicle modes store the vehicle type
    // they show into an event record's TypeCode.
    void Redraw(LaserNode* nodes, int first, int n);

    // Takes from records that are not drawn what drawing them would leave
    // for the redraws after them: the time base of the 0xFE events in the
    // vehicle modes, the seconds count of the seconds markers in mode 162.
    // Nothing is drawn and nothing else changes. For a caller that draws
    // its records from part way through, as if the ones before had been
    // on the screen.
    void PassOver(const LaserNode* nodes, int n);

    // Date-time text of an event time t (vehicle modes): the calendar date
    // 2009-07-06 plus (t + TimeBase) / 86400 days and the time of day of
    // t + TimeBase, as "%d-%02d-%02d %02d:%02d:%02d".
    QString FormatEventTime(int t) const;

    // Start index of the last complete revolution among records 0 .. n - 1:
    // between the last two revolution-start markers (5768) above index 0,
    // and only when its number differs from `revolution`, which then takes
    // it; `end` is the index of the later marker. 0 (end 0) when there is no
    // new one.
    static int FindLastRevolution(const LaserNode* nodes, int n, int& revolution, int& end);
    // "%0.2f m": the radius in metres of polar ring `ring` (ring index + 2)
    // at `scale` pixels per centimetre; empty for a scale of 0 or less.
    static QString FormatRingLabel(int ring, double scale);
    // x snapped to a whole number when it lies within 0.1 below or above one
    // (9.95 and 10.05 give 10; 10.15 stays).
    static double SnapToWhole(double x);

    // A text drawn on the graph, in the operator's language: `source` is the
    // Chinese text, marked for the catalogue with
    // QT_TRANSLATE_NOOP("TLaserGraph", …), and %1, %2 … take `values` by
    // their numbers in one pass, so a translation may order them as it needs
    // and leave some out (a date gives its month as 5 for the Chinese text
    // and, after it, as 05 for the English). With no catalogue loaded it is
    // the Chinese text.
    template <typename... Values>
    static QString DrawnText(const char* source, const Values&... values)
    {
        const QString text = QCoreApplication::translate("TLaserGraph", source);
        if constexpr (sizeof...(Values) == 0)
            return text;
        else
            return FillPlaces(text, QStringList{Shown(values)...});
    }
    // `text` with %1 .. %9 replaced by values[0] .. values[8], in one pass; a
    // place without a value stays as it is.
    static QString FillPlaces(const QString& text, const QStringList& values);

    static constexpr int kPanelSlots = 4;
    static constexpr double kScaleMax = 8.22526333996996;  // 0.9 ^ -20
    static constexpr double kScaleMin = 0.00969773729;  // 0.9 ^ 44
    static constexpr float kScaleMaxSet = 8.225264f;
    static constexpr float kScaleMinSet = 0.009697737f;
    // Records a scan view is given: the polar view's visible count, and what
    // every picture of a stepped or rendered revolution draws from.
    static constexpr int kScanRecords = 10000;
    static const char* const kAllocError;  // "Err:allocate bitmap buffer failed!"

    int BoxWidth = 200;  // reference box of the sector view, cm
    int BoxHeight = 200;
    int HalfAngle = 45;  // half opening angle of the sector view, degrees
    int InstallHeight = 400;  // mounting height in the sector view, cm
    int Width = 1500;  // size of one panel (the bitmap), pixels
    int Height = 350;
    int Panels = 1;
    int MaxPanels = 1;
    int Mode = klb::kModeTrace;
    std::unique_ptr<TCanvas> Bitmap;  // null when it could not be allocated
    int TimeZoom = 0;
    int Baseline[kPanelSlots] = {700, 700, 700, 700};
    float Scale[kPanelSlots] = {1.0f, 1.0f, 1.0f, 1.0f};
    int PanelTop[kPanelSlots] = {20, 413, 0, 0};
    int XOffset = 0;
    TCanvas* Canvas = nullptr;
    int CanvasWidth = 1000;
    int CanvasHeight = 1000;
    int TimeBase = 0;  // seconds added to event times (vehicle modes)
    int Seconds = 0;  // last seconds marker (scan views)

    // Alternating label rows of the vehicle modes, each mode its own, kept
    // for the graph's life: 0xF4 in modes 129..132 (index mode - 129) and
    // 0xE7 in modes 130 and 131 (index mode - 130). A row flips before each
    // label is drawn.
    int VehicleRowF4[4] = {120, 120, 120, 120};
    int VehicleRowE7[2] = {60, 60};

    // State of the scan views, kept for the graph's life (one graph per
    // picture source, so a second graph starts afresh).
    int PolarRevolution = -1;  // revolution the polar view drew last
    int SectorRevolution = 0;  // revolution the sector view drew last
    int MarkRow = 240;  // row of the labels of angle markers 5771..5784
    int RateCalls = 0;  // rate readout calls since its last computation
    uint32_t RateLastTick = 0;  // tick count at the last computation
    int RateLastRevolution = 0;
    uint32_t RateMs = 0;  // milliseconds between the last two computations
    int RateRevolutions = 0;  // revolutions counted between them
    double RateHz = 0;  // revolutions per second, snapped

    // The polar view's rate readout as it stands (shown when its Ms is
    // above 10 and below 60000).
    struct RevolutionRate {
        double Hz = 0;
        int Revolutions = 0;
        uint32_t Ms = 0;
    };
    RevolutionRate Rate() const { return {RateHz, RateRevolutions, RateMs}; }
    // Set while a revolution other than the newest is drawn (held, stepped
    // to): the view shows this readout, the one it had when it was live,
    // and the rate's own count and clock are left alone. Unset, the rate is
    // measured as revolutions come.
    std::optional<RevolutionRate> HeldRate;

private:
    friend struct GraphTestPeer;  // switches to the plain paths

    // A value of a drawn text as it is written there (an int as "%d" writes it).
    static QString Shown(const QString& value) { return value; }
    static QString Shown(int value) { return QString::number(value); }

    // Trace panels are painted straight into their place on the target when
    // it holds them wholly (nothing is copied; Bitmap is left as it was);
    // false always paints in Bitmap and copies it, as the scan views do.
    bool PaintInPlace = true;
    // A trace panel painted in place whose picture follows from its lines
    // alone is brought up to date by repainting only the pixels whose line
    // changed; false always paints it whole (the reference the update is
    // tested against).
    bool IncrementalTrace = true;
    // The polar view copies its grid, drawn once per size and scale; false
    // draws it every time (the reference).
    bool CachePolarGrid = true;
    std::unique_ptr<TCanvas> PolarGrid;
    double PolarGridScale = 0;
    // Pixel column of record i of the drawn range (64-bit: never overflows).
    int64_t ColumnOf(int64_t i) const;
    // First record index of pixel column x (TimeZoom >= 0).
    int64_t FirstOfColumn(int64_t x) const;
    bool ResizeBitmap(int width, int height, TColor fill);
    // Draws one trace panel on the surface it goes to (see PaintInPlace).
    void DrawTracePanel(int panel, LaserNode* nodes, int n, int base);
    void DrawAxes();
    void DrawTrace(int panel, LaserNode* nodes, int n, int base);
    // Walks the records of a trace panel as the trace draws them: column(x,
    // top, colour) for each trace line (from top down to the panel's bottom
    // row), other(record, x) for each event or scan marker, which may stop
    // the walk by returning false (then false).
    template <typename Column, typename Other>
    bool VisitTrace(int panel, LaserNode* nodes, int n, int base, float scale, Column&& column, Other&& other);
    // Whether the trace hands the record to the mode's own drawing (an
    // event of the vehicle modes, a scan marker of mode 162) instead of
    // drawing a line for it; a scan marker in the other modes is skipped.
    bool IsTraceMark(const LaserNode& r) const
    {
        return klb::DrawsVehicleEvents(Mode) ? r.Aux >= 128 : r.Aux >= klb::kScanPeriodMarker;
    }
    bool DrawsTraceMarks() const { return klb::DrawsVehicleEvents(Mode) || Mode == klb::kModeTraceMarks; }
    float ScaleOf(int panel) const;
    QString CaptionOf(int base, float scale) const;
    // The trace lines of a panel; false when it holds an event or marker.
    bool CollectColumns(TColumns& columns, int panel, LaserNode* nodes, int n, int base);
    // After a panel was painted in place: what the next update starts from.
    void RememberPanel(int panel, const QRect& place, LaserNode* nodes, int n, int base, int penWidth);
    // Repaints the changed lines of a panel painted in place before; false
    // (nothing drawn) when it must be painted whole.
    bool UpdateTraceInPlace(int panel, const QRect& place, LaserNode* nodes, int n, int base);
    void DrawTimeLabels(int first);

    // --- Vehicle modes (VehicleModes.cpp) ---
    // One call per event record (Aux >= 128): code 0xFE sets TimeBase and
    // draws its tick, other codes go to the mode's renderer.
    void DrawEvent(int code, int x, int panel, LaserNode& node);
    // What an event leaves for later redraws: 0xFE with a stamp sets TimeBase.
    void TakeTimeBase(int code, const LaserNode& node);
    void DrawEvents128(int code, int x, int panel, LaserNode& node);
    void DrawEvents129(int code, int x, int panel, LaserNode& node);
    void DrawEvents130(int code, int x, int panel, LaserNode& node);
    void DrawEvents131(int code, int x, int panel, LaserNode& node);
    void DrawEvents132(int code, int x, int panel, LaserNode& node);
    // The codes modes 129, 130 and 131 share; false for a code not among them.
    bool DrawCountEvents(int code, int x, int panel, LaserNode& node, int& rowF4);
    // What modes 130 and 131 add to them.
    void DrawLaneEvents(int code, int x, int panel, LaserNode& node, int& rowF4, int& rowE7);
    void DrawVehicleLabel(int x, int& row, const LaserNode& node);
    // A vertical event line from (x, fromY) down to the bottom of the panel.
    void EventLine(int x, TColor color, int fromY);
    void EventText(int x, int row, const QString& text);

    // --- Scan views (ScanModes.cpp) ---
    // Mode 162: one call per scan marker, before the trace skips it.
    void DrawScanMarker(int code, int x, const LaserNode& node);
    // What a marker leaves for later redraws: the seconds marker sets Seconds.
    void TakeSeconds(int code, const LaserNode& node);
    // Mode 161 (polar) and 164 (sector) views of the last complete
    // revolution; both leave the bitmap as it is when there is no new one.
    void DrawPolarView(const LaserNode* nodes, int n);
    void DrawPolarGrid(TCanvas& canvas, TColor color, double scale);
    void DrawRevolutionRate(int revolution);
    void DrawSectorView(const LaserNode* nodes, int n);
    void DrawSectorBackdrop();
    // Pixels per centimetre of the sector view for a drawing height h.
    double SectorScale(int h) const;

    // The canvas the panel being drawn goes to: Bitmap, or PanelView, a view
    // of the panel's place on the target, for the length of one panel.
    TCanvas* Surface = nullptr;
    TCanvas PanelView;
    // Each panel's trace lines as last painted in place, while they alone
    // make its picture.
    struct PanelMemo {
        bool valid = false;
        QRect place;
        QString caption;
        TColumns columns;
    };
    PanelMemo Memo[kPanelSlots];
    TColumns NextColumns;
    int NextColumnsFor = -1;  // the panel whose lines NextColumns holds, for this drawing
    std::vector<uint8_t> KeepRows;
};
