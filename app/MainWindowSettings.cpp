/*
 * Moves the [Main] values between IniFile and a plain struct; the reader takes six keys and the
 * writer puts back four of them.
 */
#include "app/MainWindowSettings.h"

#include "platform/IniFile.h"

namespace klb {

namespace {
constexpr char kSection[] = "Main";
}

MainWindowSettings ReadMainWindowSettings(const IniFile& ini)
{
    // The struct's initial values serve as the fallbacks for the three numbers below.
    MainWindowSettings s;
    s.BandRate = ini.ReadInteger(kSection, "BandRate", s.BandRate);
    s.DisMax = ini.ReadInteger(kSection, "DisMax", s.DisMax);
    s.SumCount = ini.ReadInteger(kSection, "SumCount", s.SumCount);
    s.AutoReconnect = ini.ReadInteger(kSection, "AutoReconnect", 0) != 0;
    s.LaserPath = ini.ReadText(kSection, "LaserPath", std::string());
    s.Stat = ini.ReadText(kSection, "stat", std::string());
    return s;
}

// Stops at the first failed write: when DisMax fails, SumCount and LaserPath are not tried.
bool WriteMainWindowSettings(IniFile& ini, const MainWindowSettings& s)
{
    // An unchanged GBK path keeps its bytes; a new one is written as UTF-8.
    return ini.WriteInteger(kSection, "BandRate", s.BandRate) && ini.WriteInteger(kSection, "DisMax", s.DisMax) &&
           ini.WriteInteger(kSection, "SumCount", s.SumCount) && ini.WriteText(kSection, "LaserPath", s.LaserPath);
}

}  // namespace klb
