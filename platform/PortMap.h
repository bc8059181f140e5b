#pragma once
// COM numbers on Linux.
//
// The operator speaks "COM" plus a number (1 to 99); the serial layer opens
// a device path. The mapping has two sources:
//   1. a fixed rule over the system's serial devices:
//        /dev/ttyS0   .. ttyS15   -> COM1  .. COM16
//        /dev/ttyUSB0 .. ttyUSB15 -> COM17 .. COM32
//        /dev/ttyACM0 .. ttyACM15 -> COM33 .. COM48
//        /dev/ttyAMA0 .. ttyAMA15 -> COM49 .. COM64
//      (other devices get no number by rule);
//   2. the [Ports] section of the settings file, "COM7=/dev/serial/by-id/...",
//      which adds entries or overrides the rule for the same number. Pseudo-
//      terminals and symlinks are reached this way, and network serial
//      ports: "COM12=rfc2217://cabinet7:2001", "COM13=tcp://10.0.0.5:4001"
//      (PortAddress.h). A network entry is listed as it is written, and
//      DeviceForComPort returns it as it is written.

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace klb {

class IniFile;

struct ComPort {
    int number = 0;  // 1..99
    std::string device;  // device path, or a network port's address as written
    bool accessible = false;
};

enum class PortListOutcome { PortsListed, PortsNoAccess, PortsNone };

// The rules below are plain C++ (PortRules.cpp, in klb_platform_core), so
// that programs without Qt (the recording service) name ports by the very
// same rules.

// COM number the rule gives a device path, or 0.
int ComNumberByRule(const std::string& devicePath);
// The device path the rule gives a COM number (its name, whether or not it
// exists), or empty for numbers above 64.
std::string DevicePathByRule(int number);
// The COM number a name stands for: "COM" in any case and 1 to 99, with at
// most two digits ("COM7", "com07"); 0 for anything else. Keys of [Ports],
// the recording service's sections and --port all read COM names so.
int ComNumberOfKey(const std::string& key);
// The [Ports] entries of a settings file by COM number. When two keys give
// the same number ("COM7" and "COM07"), the first one in the file with a
// value that `usable` accepts (any value when it is empty) wins; empty
// values are never taken.
std::map<int, std::string> PortEntries(const IniFile& ini,
                                       const std::function<bool(const std::string&)>& usable = nullptr);

// The settings file whose [Ports] section is consulted. Defaults to the
// program's settings file (SettingsLocation.h); tests point it elsewhere.
void SetPortSettingsPath(const std::string& path);
std::string PortSettingsPath();

// Device paths of the serial ports the system knows (Qt SerialPort).
std::vector<std::string> SystemSerialDevices();

// Seams for tests: which devices the system reports, and whether this user
// may open a device for reading and writing (tests run as root, where every
// device is accessible). An empty function restores the real behaviour.
void SetSystemDeviceLister(std::function<std::vector<std::string>()> lister);
void SetDeviceAccessProbe(std::function<bool(const std::string&)> probe);

// Merges the rule over `systemDevices` with the [Ports] section of the
// settings file, sorted by number. `accessible` tells whether this user may
// open the device for reading and writing.
std::vector<ComPort> ListComPorts(const std::vector<std::string>& systemDevices);
std::vector<ComPort> ListComPorts();

// Device path for a COM number ([Ports] first, then the rule over the
// system's devices, then the rule's own name if that device exists); empty
// when the number maps to nothing. A [Ports] entry whose device does not
// exist is skipped here as in ListComPorts, so the number the list shows
// opens the device the list showed.
std::string DeviceForComPort(int number);

// The classification the port dialog needs: listed when at least one port
// may be opened (only those are returned in `usable`), no access when ports
// exist but none may be opened, none when there are no ports at all.
PortListOutcome ClassifyPorts(const std::vector<ComPort>& all, std::vector<ComPort>& usable);

}  // namespace klb
