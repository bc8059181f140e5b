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
// (vehicle events) and 161, 162, 164 (scan views) plug into Redraw through
// the hooks marked below; 163 keeps the layout as it is.

#include "decode/Lasernode.h"
#include "graph/Canvas.h"
#include "graph/DrawOps.h"

#include <cstdint>
#include <memory>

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

    static constexpr int kPanelSlots = 4;
    static constexpr double kScaleMax = 8.22526333996996;    // 0.9 ^ -20
    static constexpr double kScaleMin = 0.00969773729;       // 0.9 ^ 44
    static constexpr float kScaleMaxSet = 8.225264f;
    static constexpr float kScaleMinSet = 0.009697737f;
    static constexpr int kMarkerFirst = 5760;  // Aux of scan markers (and above)
    static const char* const kAllocError;      // "Err:allocate bitmap buffer failed!"

    int BoxWidth = 200;       // reference box of the sector view, cm
    int BoxHeight = 200;
    int HalfAngle = 45;       // half opening angle of the sector view, degrees
    int InstallHeight = 400;  // mounting height in the sector view, cm
    int Width = 1500;         // size of one panel (the bitmap), pixels
    int Height = 350;
    int Panels = 1;
    int MaxPanels = 1;
    int Mode = 160;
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
    int Seconds = 0;   // last seconds marker (scan views)

private:
    // Pixel column of record i of the drawn range (64-bit: never overflows).
    int64_t ColumnOf(int64_t i) const;
    // First record index of pixel column x (TimeZoom >= 0).
    int64_t FirstOfColumn(int64_t x) const;
    bool ResizeBitmap(int width, int height, TColor fill);
    void DrawAxes();
    void DrawTrace(int panel, LaserNode* nodes, int n, int base);
    void DrawTimeLabels(int first);

    // --- Hooks of the other display modes (not built yet) ---
    // Vehicle modes (< 160): one call per event record (Aux >= 128). Draws
    // nothing yet.
    void DrawEvent(int code, int x, int panel, LaserNode& node);
    // Mode 162: one call per scan marker before it is skipped. Draws nothing
    // yet, so 162 looks like 160.
    void DrawScanMarker(int code, int x, const LaserNode& node);
    // Mode 161 (polar) and 164 (sector) views of the last revolution. They
    // leave the bitmap as it is for now.
    void DrawPolarView(const LaserNode* nodes, int n);
    void DrawSectorView(const LaserNode* nodes, int n);
};
