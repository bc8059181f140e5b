#pragma once
// The recording service's settings file, in the workstation's INI format:
// [Ports] maps COM numbers to devices or network ports as the workstation's
// does, and each port to record has a section [Record.COMn]:
//   Baud        line rate (default 115200)
//   Folder      where the recordings go (must exist and be writable)
//   Name        base name; the start time is added to it
//   Tap         ADDRESS:PORT (or PORT, on 127.0.0.1) of the read-only live
//               tap; empty or missing: none
//   TapClients  most clients of the tap at once (default 4)
//   MinFreeMB   free space below which a new segment is reported (default 1024)

#include <cstdint>
#include <string>
#include <vector>

namespace klbrec {

inline constexpr char kDefaultSettingsPath[] = "/etc/klbws/klbrecd.ini";

struct PortSettings {
    int com = 0;
    std::string line;  // the [Ports] value or the rule's device path
    int baud = 115200;
    std::string folder;
    std::string name;
    std::string tapHost;  // empty: no tap
    uint16_t tapPort = 0;
    int tapClients = 4;
    uint64_t minFreeBytes = uint64_t{1} << 30;

    bool operator==(const PortSettings&) const = default;
};

struct SettingsCheck {
    std::vector<PortSettings> ports;
    std::vector<std::string> errors;  // one line each; the service does not start
    std::vector<std::string> notes;  // unknown keys and the like: told, not fatal
};

// Reads the settings file; `onlyCom` (1..99) keeps that port only, and it
// must have its section; 0 takes every [Record.COMn] section. Ports and
// sections are named by the workstation's COM name rule (PortMap.h), so
// [Record.COM07] and COM07= in [Ports] are COM7's. A second section or key
// of the same meaning is told among the notes and ignored.
SettingsCheck ReadServiceSettings(const std::string& path, int onlyCom);

}  // namespace klbrec
