#include "tools/klbrecd/ServiceSettings.h"

#include "platform/IniFile.h"
#include "platform/PortAddress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <set>

namespace klbrec {

namespace {

constexpr const char* kKnownKeys[] = {"Baud", "Folder", "Name", "Tap", "TapClients", "MinFreeMB"};

bool ParseInt(const std::string& text, long long lo, long long hi, long long& value)
{
    long long v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || v < lo || v > hi) return false;
    value = v;
    return true;
}

std::string Lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// The device path the fixed rule gives a COM number (the workstation's
// rule: ttyS, ttyUSB, ttyACM, ttyAMA in blocks of 16).
std::string RuleDevice(int com)
{
    static const char* const kinds[] = {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM", "/dev/ttyAMA"};
    if (com < 1 || com > 64) return std::string();
    return kinds[(com - 1) / 16] + std::to_string((com - 1) % 16);
}

// "ADDRESS:PORT", "[v6]:PORT", ":PORT" or "PORT"; no address means the
// loopback, so a tap is never reachable from outside unless written so.
bool ParseTap(const std::string& text, std::string& host, uint16_t& port)
{
    std::string h, p;
    if (!text.empty() && text[0] == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        h = text.substr(1, close - 1);
        p = text.substr(close + 2);
    } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
        h = text.substr(0, colon);
        p = text.substr(colon + 1);
        if (h.find(':') != std::string::npos) return false;  // an IPv6 address needs its brackets
    } else {
        p = text;
    }
    long long n = 0;
    if (!ParseInt(p, 1, 65535, n)) return false;
    host = h.empty() ? "127.0.0.1" : h;
    port = static_cast<uint16_t>(n);
    return true;
}

}  // namespace

int ParseComName(const std::string& text)
{
    if (text.size() < 4 || Lower(text.substr(0, 3)) != "com") return 0;
    long long n = 0;
    return ParseInt(text.substr(3), 1, 99, n) ? static_cast<int>(n) : 0;
}

SettingsCheck ReadServiceSettings(const std::string& path, int onlyCom)
{
    SettingsCheck check;
    klb::IniFile ini(path);
    if (ini.Refused()) {
        check.errors.push_back(path + ": " + ini.RefusalText());
        return check;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        check.errors.push_back(path + ": no such settings file");
        return check;
    }

    // The sections to record, from the file's own section names.
    std::set<int> coms;
    for (const std::string& section : ini.SectionNames()) {
        const std::string lower = Lower(section);
        if (lower.rfind("record.", 0) != 0) continue;
        const int com = ParseComName(section.substr(7));
        if (com == 0) {
            check.errors.push_back("[" + section + "]: not a port; sections are named [Record.COM1] to [Record.COM99]");
            continue;
        }
        if (onlyCom == 0 || com == onlyCom) coms.insert(com);
    }
    if (onlyCom != 0 && coms.empty())
        check.errors.push_back("COM" + std::to_string(onlyCom) + ": no [Record.COM" + std::to_string(onlyCom) +
                               "] section in " + path);
    if (onlyCom == 0 && coms.empty() && check.errors.empty())
        check.errors.push_back(path + ": no [Record.COMn] section, nothing to record");

    for (const int com : coms) {
        const std::string name = "COM" + std::to_string(com);
        const std::string section = "Record." + name;
        auto fail = [&](const std::string& text) { check.errors.push_back("[" + section + "] " + text); };
        PortSettings p;
        p.com = com;
        for (const std::string& key : ini.ReadSectionKeys(section)) {
            const bool known = std::any_of(std::begin(kKnownKeys), std::end(kKnownKeys),
                                           [&](const char* k) { return Lower(k) == Lower(key); });
            if (!known)
                check.notes.push_back("[" + section + "] " + key +
                                      ": unknown key, ignored (known: Baud, Folder, Name, Tap, TapClients, MinFreeMB)");
        }
        p.line = ini.ReadString("Ports", name, std::string());
        if (p.line.empty()) p.line = RuleDevice(com);
        if (p.line.empty()) {
            fail("no line: COM" + std::to_string(com) + " has no [Ports] entry and no device by rule");
        } else if (klb::LooksLikeNetworkAddress(p.line)) {
            klb::PortAddress address;
            klb::AddressError why{};
            if (!klb::ParsePortAddress(p.line, address, why))
                fail("[Ports] " + name + "=" + p.line + ": " + klb::AddressErrorText(why));
        }
        long long n = 0;
        const std::string baud = ini.ReadString(section, "Baud", "115200");
        if (!ParseInt(baud, 50, 4000000, n))
            fail("Baud=" + baud + ": a line rate from 50 to 4000000");
        else
            p.baud = static_cast<int>(n);
        p.folder = ini.ReadText(section, "Folder", std::string());
        struct stat fs {};
        if (p.folder.empty())
            fail("Folder: missing (where the recordings go)");
        else if (p.folder[0] != '/')
            fail("Folder=" + p.folder + ": an absolute path");
        else if (::stat(p.folder.c_str(), &fs) != 0 || !S_ISDIR(fs.st_mode))
            fail("Folder=" + p.folder + ": no such folder");
        else if (::access(p.folder.c_str(), W_OK | X_OK) != 0)
            fail("Folder=" + p.folder + ": this service's user may not write there");
        p.name = ini.ReadText(section, "Name", std::string());
        if (p.name.empty())
            fail("Name: missing (the recordings' base name)");
        else if (p.name.find('/') != std::string::npos || p.name == "." || p.name == ".." ||
                 std::any_of(p.name.begin(), p.name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
            fail("Name=" + p.name + ": a file name without '/' or control characters");
        const std::string tap = ini.ReadString(section, "Tap", std::string());
        if (!tap.empty() && !ParseTap(tap, p.tapHost, p.tapPort))
            fail("Tap=" + tap + ": ADDRESS:PORT, [IPv6]:PORT or PORT (then on 127.0.0.1), port 1 to 65535");
        const std::string clients = ini.ReadString(section, "TapClients", "4");
        if (!ParseInt(clients, 1, 64, n))
            fail("TapClients=" + clients + ": 1 to 64");
        else
            p.tapClients = static_cast<int>(n);
        const std::string minFree = ini.ReadString(section, "MinFreeMB", "1024");
        if (!ParseInt(minFree, 0, 1LL << 30, n))
            fail("MinFreeMB=" + minFree + ": a number of MiB from 0 up");
        else
            p.minFreeBytes = static_cast<uint64_t>(n) << 20;
        check.ports.push_back(p);
    }
    return check;
}

}  // namespace klbrec
