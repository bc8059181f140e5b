#pragma once
// The renderer's display modes. Their numbers are the ones settings,
// `klbtool render --mode` and the sensor tool's operators know, so the
// renderer keeps them as plain ints; these names say which is which.

namespace klb {

enum DisplayMode : int {
    // Vehicle events over the height trace, one layout per lane setup.
    kModeVehicle128 = 128,
    kModeVehicle129 = 129,
    kModeVehicle130 = 130,
    kModeVehicle131 = 131,
    kModeVehicle132 = 132,
    kModeTrace = 160,  // the distance trace (the main window's mode)
    kModePolar = 161,  // a scanner's revolution around the sensor
    kModeTraceMarks = 162,  // the trace with a scanner's revolution markers
    kModeKeepLayout = 163,  // a layout call leaves the layout as it is
    kModeSector = 164,  // a scanner's road sector seen from the side
};

// Modes below the trace draw vehicle events and per-panel base lines.
constexpr bool DrawsVehicleEvents(int mode) { return mode < kModeTrace; }
constexpr bool IsVehicleMode(int mode) { return mode >= kModeVehicle128 && mode <= kModeVehicle132; }
// The scan views fill the picture with one revolution.
constexpr bool IsScanView(int mode) { return mode == kModePolar || mode == kModeSector; }
// Every mode the renderer draws.
constexpr bool IsDisplayMode(int mode) { return IsVehicleMode(mode) || (mode >= kModeTrace && mode <= kModeSector); }

}  // namespace klb
