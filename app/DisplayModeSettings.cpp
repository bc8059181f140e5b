/*
 * Checks the text of each display setting and turns it into a value, and turns values back into
 * text for the edits and the settings file. Typed text and file text both go through
 * SetDisplayField, which picks the setter and rule for the field; a setter writes its target only
 * after every check has passed, and an empty return means the value was taken. Reading and writing
 * walk the same list of fields, so what one saves the other looks for. Window geometry and the
 * open flag bypass these checks and are handled as plain integers.
 */
#include "app/DisplayModeSettings.h"

#include "graph/DisplayModes.h"
#include "graph/Lasergraph.h"
#include "platform/IniFile.h"
#include "platform/Translate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace klb {

namespace {

// The catalogue context of this file's texts.
constexpr char kContext[] = "DisplayModeSettings";

// Both limits are themselves accepted values: SetInt refuses only what lies below lo or above hi.
struct IntRule {
    int lo, hi;
    // The refusal, one whole sentence: %1 the value typed, %2 and %3 the
    // limits. Marked for the catalogue here, translated when it is made.
    const char* refusal;
};

// The upper limit comes from the renderer, so the check and the %3 in the message follow
// kPanelSlots together.
constexpr IntRule kPanelsRule{1, TLaserGraph::kPanelSlots,
                              QT_TRANSLATE_NOOP("DisplayModeSettings", "通道数“%1”无效：必须是 %2 到 %3 之间的整数")};
constexpr IntRule kBaseRule{
    0, 100000, QT_TRANSLATE_NOOP("DisplayModeSettings", "基准值“%1”无效：必须是 %2 到 %3 之间的整数（厘米）")};
constexpr IntRule kHeightRule{
    1, 100000, QT_TRANSLATE_NOOP("DisplayModeSettings", "安装高度“%1”无效：必须是 %2 到 %3 之间的整数（厘米）")};
// Up to 89: the sector's sides reach the ground only below a right angle.
constexpr IntRule kHalfAngleRule{
    1, 89, QT_TRANSLATE_NOOP("DisplayModeSettings", "半角“%1”无效：必须是 %2 到 %3 之间的整数（度）")};

// Strips spaces and tabs at both ends only, so " 12\t" gives "12". Text of nothing but blanks
// gives an empty string, which both number parsers refuse.
std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The whole trimmed text has to be one integer: "12a" and "7.5" stop the parse before the end and
// are refused, as is a number too large for int. On failure `value` is left as it was.
bool ParseDecimal(const std::string& text, int& value)
{
    const std::string t = Trimmed(text);
    const char* begin = t.data();
    // from_chars does not accept a leading plus, so it is stepped over here: "+7" gives 7, while a
    // lone "+" leaves nothing to parse and fails.
    if (!t.empty() && t[0] == '+') ++begin;
    int v = 0;
    const auto r = std::from_chars(begin, t.data() + t.size(), v);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
    value = v;
    return true;
}

// Parses into a local first, so a refusal cannot disturb the target. With the half-angle rule,
// "90" parses but exceeds 89: the message is filled with 90, 1 and 89, and the old angle stays.
std::string SetInt(int& target, const IntRule& rule, const std::string& text)
{
    int v = 0;
    if (!ParseDecimal(text, v) || v < rule.lo || v > rule.hi)
        return FormatArgs(Translate(kContext, rule.refusal),
                          {Trimmed(text), std::to_string(rule.lo), std::to_string(rule.hi)});
    target = v;
    return std::string();
}

// from_chars ignores the locale, so the decimal separator is a point; "1,5" stops at the comma and
// is refused.
std::string SetScale(float& target, const std::string& text)
{
    const std::string t = Trimmed(text);
    double v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    const auto f = static_cast<float>(v);
    // The range is tested on the float that will be stored, not on the double that was parsed.
    // from_chars also accepts words such as "inf" and "nan", which is why isfinite is needed.
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v) ||
        !(f >= TLaserGraph::kScaleMinSet && f <= TLaserGraph::kScaleMaxSet))
        return FormatArgs(
            Translate("DisplayModeSettings", "距离比例“%1”无效：必须是 0.0097 到 8.2252 之间的数（每厘米的像素数）"),
            {t});
    target = f;
    return std::string();
}

// The offered modes have gaps, so this looks for membership instead of a range: 163 is refused
// although 162 and 164 are taken. The message spells the modes out, so a change to kOfferedModes
// needs the text changed too.
std::string SetMode(int& target, const std::string& text)
{
    int v = 0;
    if (!ParseDecimal(text, v) || std::find(kOfferedModes.begin(), kOfferedModes.end(), v) == kOfferedModes.end())
        return FormatArgs(Translate("DisplayModeSettings", "显示模式“%1”无效：可选 128 到 132、160、161、162、164"),
                          {Trimmed(text)});
    target = v;
    return std::string();
}

// A field left out of this list would be neither read nor written, and would start at its default
// each time.
constexpr DisplayField kFields[] = {DisplayField::Mode,  DisplayField::Panels,        DisplayField::Base1,
                                    DisplayField::Base2, DisplayField::Base3,         DisplayField::Base4,
                                    DisplayField::Scale, DisplayField::InstallHeight, DisplayField::HalfAngle};

constexpr int kMinSide = 200;  // the smallest window the geometry keys give
constexpr int kMaxSide = 20000;

}  // namespace

// These names are the keys in the settings file; renaming one makes the value saved under the old
// name go unread.
const char* DisplayFieldKey(DisplayField f)
{
    switch (f) {
    case DisplayField::Mode: return "Mode";
    case DisplayField::Panels: return "Panels";
    case DisplayField::Base1: return "Base1";
    case DisplayField::Base2: return "Base2";
    case DisplayField::Base3: return "Base3";
    case DisplayField::Base4: return "Base4";
    case DisplayField::Scale: return "Scale";
    case DisplayField::InstallHeight: return "InstallHeight";
    case DisplayField::HalfAngle: return "HalfAngle";
    }
    return "";
}

std::string SetDisplayField(DisplayModeSettings& s, DisplayField f, const std::string& text)
{
    switch (f) {
    case DisplayField::Mode: return SetMode(s.Mode, text);
    case DisplayField::Panels: return SetInt(s.Panels, kPanelsRule, text);
    case DisplayField::Base1:
    case DisplayField::Base2:
    case DisplayField::Base3:
    case DisplayField::Base4:
        // Relies on Base1 to Base4 standing next to each other in the enum: Base3 minus Base1 is
        // 2, which selects Base[2].
        return SetInt(s.Base[static_cast<size_t>(f) - static_cast<size_t>(DisplayField::Base1)], kBaseRule, text);
    case DisplayField::Scale: return SetScale(s.Scale, text);
    case DisplayField::InstallHeight: return SetInt(s.InstallHeight, kHeightRule, text);
    case DisplayField::HalfAngle: return SetInt(s.HalfAngle, kHalfAngleRule, text);
    }
    return std::string();
}

std::string DisplayFieldText(const DisplayModeSettings& s, DisplayField f)
{
    switch (f) {
    case DisplayField::Mode: return std::to_string(s.Mode);
    case DisplayField::Panels: return std::to_string(s.Panels);
    case DisplayField::Base1:
    case DisplayField::Base2:
    case DisplayField::Base3:
    case DisplayField::Base4:
        return std::to_string(s.Base[static_cast<size_t>(f) - static_cast<size_t>(DisplayField::Base1)]);
    case DisplayField::Scale: {
        char text[32];
        // Six significant digits hide the float's rounding: a stored 0.1 shows as "0.1", not
        // 0.100000001. A scale typed with more digits comes back from the file rounded to six.
        std::snprintf(text, sizeof text, "%.6g", static_cast<double>(s.Scale));
        return text;
    }
    case DisplayField::InstallHeight: return std::to_string(s.InstallHeight);
    case DisplayField::HalfAngle: return std::to_string(s.HalfAngle);
    }
    return std::string();
}

std::string DisplayModeName(int mode)
{
    switch (mode) {
    case kModeVehicle128: return Translate("DisplayModeSettings", "车辆事件：编号与时间 (128)");
    case kModeVehicle129: return Translate("DisplayModeSettings", "车辆事件：计数 (129)");
    case kModeVehicle130: return Translate("DisplayModeSettings", "车辆事件：车道与轴 (130)");
    case kModeVehicle131: return Translate("DisplayModeSettings", "车辆事件：车道与轴，第二组 (131)");
    case kModeVehicle132: return Translate("DisplayModeSettings", "车辆事件：双激光车型 (132)");
    case kModeTrace: return Translate("DisplayModeSettings", "距离曲线 (160)");
    case kModePolar: return Translate("DisplayModeSettings", "扫描极坐标图 (161)");
    case kModeTraceMarks: return Translate("DisplayModeSettings", "距离曲线与扫描标记 (162)");
    case kModeSector: return Translate("DisplayModeSettings", "道路扇区侧视图 (164)");
    default: return std::string();
    }
}

DisplayModeSettings ReadDisplayModeSettings(const IniFile& ini, std::vector<std::string>* problems)
{
    DisplayModeSettings s;
    for (const DisplayField f : kFields) {
        const std::string text = ini.ReadString(kDisplayModeSection, DisplayFieldKey(f), std::string());
        // A missing key and an empty value are treated alike: the default stays and no problem is
        // reported.
        if (text.empty()) continue;
        const std::string why = SetDisplayField(s, f, text);
        if (!why.empty() && problems)
            problems->push_back(FormatArgs(Translate("DisplayModeSettings", "%1：%2"), {DisplayFieldKey(f), why}));
    }
    // Left and Top are not clamped, since -1 has a meaning of its own and a screen left of or
    // above the main one has negative coordinates.
    s.Left = ini.ReadInteger(kDisplayModeSection, "Left", s.Left);
    s.Top = ini.ReadInteger(kDisplayModeSection, "Top", s.Top);
    // Sizes out of range are pulled to the nearest limit without a problem line: 50 becomes 200,
    // and 90000 becomes 20000.
    s.Width = std::clamp(ini.ReadInteger(kDisplayModeSection, "Width", s.Width), kMinSide, kMaxSide);
    s.Height = std::clamp(ini.ReadInteger(kDisplayModeSection, "Height", s.Height), kMinSide, kMaxSide);
    s.Open = ini.ReadInteger(kDisplayModeSection, "Open", 0) != 0;
    return s;
}

// After the first failed write the && skips the remaining ones, so the keys that follow are not
// attempted and the result is false.
bool WriteDisplayModeSettings(IniFile& ini, const DisplayModeSettings& s)
{
    bool ok = true;
    for (const DisplayField f : kFields)
        ok = ok && ini.WriteString(kDisplayModeSection, DisplayFieldKey(f), DisplayFieldText(s, f));
    ok = ok && ini.WriteInteger(kDisplayModeSection, "Left", s.Left);
    ok = ok && ini.WriteInteger(kDisplayModeSection, "Top", s.Top);
    ok = ok && ini.WriteInteger(kDisplayModeSection, "Width", s.Width);
    ok = ok && ini.WriteInteger(kDisplayModeSection, "Height", s.Height);
    ok = ok && ini.WriteInteger(kDisplayModeSection, "Open", s.Open ? 1 : 0);
    return ok;
}

}  // namespace klb
