#pragma once
// What the display-mode window shows and how, as kept in the settings file's
// [DisplayMode] section. Every value the operator types and every value read
// from the file passes the same checks here: a bad one is refused with a
// message that says what is allowed, and the value before it stays.

#include <array>
#include <string>
#include <vector>

namespace klb {

class IniFile;

inline constexpr char kDisplayModeSection[] = "DisplayMode";

// The modes the window offers, in the order of its list.
inline constexpr std::array<int, 9> kOfferedModes = {128, 129, 130, 131, 132, 160, 161, 162, 164};

struct DisplayModeSettings {
    int Mode = 161;  // the polar view: what a scanner's operator opens it for
    int Panels = 2;
    std::array<int, 4> Base = {700, 700, 700, 700};  // cm, per panel (vehicle modes)
    float Scale = 1.0f;  // pixels per cm
    int InstallHeight = 400;  // cm (sector view)
    int HalfAngle = 45;  // degrees (sector view)
    // Window geometry; Left and Top -1 leave the place to the desktop.
    int Left = -1, Top = -1, Width = 1000, Height = 760;
    bool Open = false;  // open when the program starts
};

// The values the operator sets, each with its settings key.
enum class DisplayField { Mode, Panels, Base1, Base2, Base3, Base4, Scale, InstallHeight, HalfAngle };

// Takes `text` as the field's new value; returns "" when it was taken, else
// the message for the operator (UTF-8, in the operator's language), the
// settings left unchanged.
std::string SetDisplayField(DisplayModeSettings& s, DisplayField f, const std::string& text);
// The field's value as the window shows it and the file keeps it.
std::string DisplayFieldText(const DisplayModeSettings& s, DisplayField f);
const char* DisplayFieldKey(DisplayField f);

// The mode's name in the window's list (UTF-8, in the operator's language);
// "" for a mode not offered.
std::string DisplayModeName(int mode);

// Reads the section; a value the checks refuse keeps its default, and
// `problems` gets one line per such key (UTF-8, in the operator's language).
DisplayModeSettings ReadDisplayModeSettings(const IniFile& ini, std::vector<std::string>* problems = nullptr);
// False when the file could not be written.
bool WriteDisplayModeSettings(IniFile& ini, const DisplayModeSettings& s);

}  // namespace klb
