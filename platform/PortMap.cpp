#include "PortMap.h"

#include "platform/PortAddress.h"

#include "IniFile.h"
#include "SettingsLocation.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <unistd.h>

namespace klb {
namespace {

std::string& SettingsPathSlot()
{
    static std::string path;
    return path;
}

std::function<std::vector<std::string>()>& DeviceListerSlot()
{
    static std::function<std::vector<std::string>()> lister;
    return lister;
}

std::function<bool(const std::string&)>& AccessProbeSlot()
{
    static std::function<bool(const std::string&)> probe;
    return probe;
}

bool MayOpen(const std::string& device)
{
    if (LooksLikeNetworkAddress(device)) return true;  // no permission of this machine's to check
    if (AccessProbeSlot()) return AccessProbeSlot()(device);
    return access(device.c_str(), R_OK | W_OK) == 0;
}

bool MatchNumbered(const std::string& name, const char* prefix, int& n)
{
    size_t len = std::strlen(prefix);
    if (name.compare(0, len, prefix) != 0 || name.size() == len || name.size() > len + 2) return false;
    n = 0;
    for (size_t i = len; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        n = n * 10 + (name[i] - '0');
    }
    return true;
}

bool ParseComKey(const std::string& key, int& number)
{
    if (key.size() < 4 || key.size() > 5) return false;
    if ((key[0] | 0x20) != 'c' || (key[1] | 0x20) != 'o' || (key[2] | 0x20) != 'm') return false;
    number = 0;
    for (size_t i = 3; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') return false;
        number = number * 10 + (key[i] - '0');
    }
    return number >= 1 && number <= 99;
}

// The [Ports] entries that name an existing device, by number. When two keys
// give the same number ("COM7" and "COM07"), the first one in the file wins.
std::map<int, std::string> PortOverrides()
{
    std::map<int, std::string> out;
    IniFile ini(PortSettingsPath());
    for (const std::string& key : ini.ReadSectionKeys("Ports")) {
        int n;
        if (!ParseComKey(key, n) || out.count(n)) continue;
        // The bytes are the path, as the system takes them: [Ports] is this
        // program's own section, written on Linux for Linux devices, so unlike
        // the texts the original program left (IniFile::ReadText) nothing is
        // decoded here.
        std::string dev = ini.ReadString("Ports", key, std::string());
        if (dev.empty()) continue;
        // A network port is there as far as this machine can tell; one that
        // is written wrong stays too, so that choosing it says what is wrong
        // instead of the number silently mapping to nothing.
        if (!LooksLikeNetworkAddress(dev) && access(dev.c_str(), F_OK) != 0) continue;  // a stale entry maps nothing
        out[n] = dev;
    }
    return out;
}

}  // namespace

int ComNumberByRule(const std::string& devicePath)
{
    std::string name = devicePath;
    if (name.compare(0, 5, "/dev/") == 0) name = name.substr(5);
    struct Rule {
        const char* prefix;
        int first;
    };
    static const Rule rules[] = {{"ttyS", 1}, {"ttyUSB", 17}, {"ttyACM", 33}, {"ttyAMA", 49}};
    for (const Rule& r : rules) {
        int n;
        if (MatchNumbered(name, r.prefix, n) && n < 16) return r.first + n;
    }
    return 0;
}

void SetPortSettingsPath(const std::string& path) { SettingsPathSlot() = path; }

std::string PortSettingsPath()
{
    if (SettingsPathSlot().empty()) SettingsPathSlot() = SettingsFilePath();
    return SettingsPathSlot();
}

void SetSystemDeviceLister(std::function<std::vector<std::string>()> lister)
{
    DeviceListerSlot() = std::move(lister);
}

void SetDeviceAccessProbe(std::function<bool(const std::string&)> probe)
{
    AccessProbeSlot() = std::move(probe);
}

std::vector<std::string> SystemSerialDevices()
{
    if (DeviceListerSlot()) return DeviceListerSlot()();
    std::vector<std::string> out;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        out.push_back(info.systemLocation().toStdString());
    return out;
}

std::vector<ComPort> ListComPorts(const std::vector<std::string>& systemDevices)
{
    std::map<int, std::string> byNumber;
    for (const std::string& dev : systemDevices) {
        int n = ComNumberByRule(dev);
        if (n > 0 && !byNumber.count(n)) byNumber[n] = dev;
    }
    for (const auto& [n, dev] : PortOverrides()) byNumber[n] = dev;
    std::vector<ComPort> out;
    for (const auto& [n, dev] : byNumber) out.push_back(ComPort{n, dev, MayOpen(dev)});
    return out;
}

std::vector<ComPort> ListComPorts() { return ListComPorts(SystemSerialDevices()); }

std::string DeviceForComPort(int number)
{
    if (number < 1 || number > 99) return std::string();
    const std::map<int, std::string> overrides = PortOverrides();
    if (auto it = overrides.find(number); it != overrides.end()) return it->second;
    for (const std::string& dev : SystemSerialDevices())
        if (ComNumberByRule(dev) == number) return dev;
    // Devices Qt does not list (for example a port without a driver
    // description) still follow the rule.
    static const struct {
        const char* prefix;
        int first;
    } rules[] = {{"/dev/ttyS", 1}, {"/dev/ttyUSB", 17}, {"/dev/ttyACM", 33}, {"/dev/ttyAMA", 49}};
    for (const auto& r : rules) {
        if (number >= r.first && number < r.first + 16) {
            std::string dev = r.prefix + std::to_string(number - r.first);
            if (access(dev.c_str(), F_OK) == 0) return dev;
        }
    }
    return std::string();
}

PortListOutcome ClassifyPorts(const std::vector<ComPort>& all, std::vector<ComPort>& usable)
{
    usable.clear();
    for (const ComPort& p : all)
        if (p.accessible) usable.push_back(p);
    if (!usable.empty()) return PortListOutcome::PortsListed;
    if (!all.empty()) return PortListOutcome::PortsNoAccess;
    return PortListOutcome::PortsNone;
}

}  // namespace klb
