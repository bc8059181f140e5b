#include "PortMap.h"

#include "platform/PortAddress.h"

#include "IniFile.h"
#include "SettingsLocation.h"

#include <QSerialPortInfo>

#include <unistd.h>
#include <algorithm>
#include <climits>
#include <cstring>
#include <map>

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

// The [Ports] entries that name an existing device, by number.
std::map<int, std::string> PortOverrides()
{
    // The bytes are the path, as the system takes them: [Ports] is this
    // program's own section, written on Linux for Linux devices, so unlike
    // the texts the original program left (IniFile::ReadText) nothing is
    // decoded here. A network port is there as far as this machine can
    // tell; one that is written wrong stays too, so that choosing it says
    // what is wrong instead of the number silently mapping to nothing. A
    // stale device entry maps nothing.
    return PortEntries(IniFile(PortSettingsPath()), [](const std::string& dev) {
        return LooksLikeNetworkAddress(dev) || access(dev.c_str(), F_OK) == 0;
    });
}

}  // namespace

void SetPortSettingsPath(const std::string& path) { SettingsPathSlot() = path; }

std::string PortSettingsPath()
{
    if (SettingsPathSlot().empty()) SettingsPathSlot() = SettingsFilePath();
    return SettingsPathSlot();
}

void SetSystemDeviceLister(std::function<std::vector<std::string>()> lister) { DeviceListerSlot() = std::move(lister); }

void SetDeviceAccessProbe(std::function<bool(const std::string&)> probe) { AccessProbeSlot() = std::move(probe); }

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
    const std::string dev = DevicePathByRule(number);
    if (!dev.empty() && access(dev.c_str(), F_OK) == 0) return dev;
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
