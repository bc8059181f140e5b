#pragma once
// What the main window keeps in the settings file's [Main] section, read
// and written in one place (the display-mode window's are in
// DisplayModeSettings, the ports in [Ports], the language by
// platform/Language).

#include <string>

namespace klb {

class IniFile;

struct MainWindowSettings {
    int BandRate = 115200;
    int DisMax = 30000;  // the graph's maximum distance
    int SumCount = 2;  // records the readout averages
    bool AutoReconnect = false;  // wait for a lost port and reopen it
    // The folder last used for recordings, as the text it reads as (GBK
    // bytes written by the original program, or UTF-8).
    std::string LaserPath;
    std::string Stat;  // the text of the status bar's last panel
};

MainWindowSettings ReadMainWindowSettings(const IniFile& ini);
// Writes what the window changes while it runs (the rate, the maximum
// distance, the averaging, the folder); false at the first failure, the
// file saying why (IniFile::LastErrorText).
bool WriteMainWindowSettings(IniFile& ini, const MainWindowSettings& s);

}  // namespace klb
