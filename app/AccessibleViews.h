#pragma once
// Accessibility of the main window's painted widgets, which Qt cannot see
// into by itself: the status bar's panels become child elements with a name
// and a value (their text), and the graph offers its popup menu as an
// action, so screen readers and test tools reach both.

namespace klb {

// Installs the interfaces for TStatusPanels and TGraphImage (once per process).
void InstallAccessibleViews();

}  // namespace klb
