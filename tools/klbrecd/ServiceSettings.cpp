/*
 * Reads the service's settings file and turns each port's section into a PortSettings that
 * PortRecorder can start from. ReadServiceSettings first settles which sections count, then which
 * [Ports] entries repeat, then checks the chosen ports key by key. Nothing is thrown: what stops a
 * recording becomes a line in errors, what is merely ignored or worth knowing a line in notes, and
 * checking goes on so that one run tells as much as it can. Beyond reading, it touches the disk
 * through PortRecorder::TryFolder, which makes and removes a probe file.
 */
#include "tools/klbrecd/ServiceSettings.h"

#include "platform/IniFile.h"
#include "platform/LineErrors.h"
#include "platform/PortAddress.h"
#include "platform/PortMap.h"
#include "tools/klbrecd/PortRecorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <set>

namespace klbrec {

namespace {

// The note for an unknown key spells this list out again in its text, so a key added here belongs
// there too.
constexpr const char* kKnownKeys[] = {"Baud", "Folder", "Name", "Tap", "TapClients", "MinFreeMB"};

// Accepts text only if all of it is one decimal number within lo to hi, both included. from_chars
// skips no blanks and takes no plus sign, and stops at the first foreign character, so "9600x"
// fails because r.ptr is short of the end. On failure value keeps what it had.
bool ParseInt(const std::string& text, long long lo, long long hi, long long& value)
{
    long long v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || v < lo || v > hi) return false;
    value = v;
    return true;
}

// A value as the messages show it: at most kShownChars characters (then
// "…"), control characters as '?', so that every problem stays one line
// however long or strange the value is.
constexpr size_t kShownChars = 80;

std::string Shown(const std::string& value)
{
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the cut
        // falls between characters. A value of 80 characters is shown whole; the first byte of the
        // 81st finds chars at 80 and ends it.
        if ((c & 0xC0) != 0x80 && chars++ == kShownChars) return out + "…";
        out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    return out;
}

// "ADDRESS:PORT", "[v6]:PORT", ":PORT" or "PORT"; no address means the
// loopback, so a tap is never reachable from outside unless written so. The
// address and port are read by the one rule of network addresses.
bool ParseTap(const std::string& text, std::string& host, uint16_t& port, klb::AddressError& why)
{
    const bool portOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    const std::string full = portOnly                          ? "127.0.0.1:" + text
                             : !text.empty() && text[0] == ':' ? "127.0.0.1" + text
                                                               : text;
    return klb::ParseHostPort(full, host, port, why);
}

}  // namespace

// With onlyCom 0 every recorded port is checked, otherwise just that one. A refused or absent file
// ends the reading at once, as everything later would be judged on sections that could not be
// read.
SettingsCheck ReadServiceSettings(const std::string& path, int onlyCom)
{
    SettingsCheck check;
    klb::IniFile ini(path);
    if (ini.Refused()) {
        check.errors.push_back(path + ": " + ini.RefusalEnglish());
        return check;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        check.errors.push_back(path + ": no such settings file");
        return check;
    }

    // The sections to record, from the file's own section names, each port
    // found by the COM name rule ([Record.COM07] is COM7's), the first
    // section of a port the one read.
    std::map<int, std::string> sections;
    // Names of sections other than [Record.…] met so far, kept to notice a second [Ports].
    std::vector<std::string> seen;
    const auto isRecord = [](const std::string& name) {
        return name.size() >= 7 && klb::IniFile::SameName(name.substr(0, 7), "Record.");
    };
    for (const std::string& section : ini.SectionNames()) {
        if (!isRecord(section)) {
            // Sections the service does not read are not its to judge, but a
            // second [Ports] is ignored as a second [Record.COMn] is.
            const bool again = std::any_of(seen.begin(), seen.end(),
                                           [&](const std::string& s) { return klb::IniFile::SameName(s, section); });
            if (again && klb::IniFile::SameName(section, "Ports"))
                check.notes.push_back("[" + Shown(section) + "]: a second section of that name, ignored");
            seen.push_back(section);
            continue;
        }
        // What follows the seven characters of "Record." is the port's key, "COM07" for
        // [Record.COM07]; 0 means it names no port.
        const int com = klb::ComNumberOfKey(section.substr(7));
        if (com == 0) {
            check.errors.push_back("[" + Shown(section) +
                                   "]: not a port; sections are named [Record.COM1] to [Record.COM99]");
            continue;
        }
        if (const auto first = sections.find(com); first != sections.end()) {
            check.notes.push_back("[" + Shown(section) + "]: the same port as [" + first->second +
                                  "], ignored (the first section counts)");
            continue;
        }
        sections[com] = section;
    }
    // Narrowed only now, so a misnamed [Record.…] section is an error even when onlyCom asks for
    // another port.
    std::set<int> coms;
    for (const auto& [com, section] : sections)
        if (onlyCom == 0 || com == onlyCom) coms.insert(com);
    if (onlyCom != 0 && coms.empty())
        check.errors.push_back("COM" + std::to_string(onlyCom) + ": no [Record.COM" + std::to_string(onlyCom) +
                               "] section in " + path);
    // Left out when a section was already refused above, as that error explains the empty list.
    if (onlyCom == 0 && coms.empty() && check.errors.empty())
        check.errors.push_back(path + ": no [Record.COMn] section, nothing to record");

    // [Ports] by the same rule as the workstation's: COM7 and COM07 are
    // one port, the first entry with a value counts.
    const std::map<int, std::string> entries = klb::PortEntries(ini);
    {
        // This pass only writes notes; the lines themselves come from entries. Each repeat is held
        // against the first key: COM07 after COM7 is told as "COM7 first".
        std::map<int, std::string> firstKey;
        for (const std::string& key : ini.ReadSectionKeys("Ports")) {
            const int n = klb::ComNumberOfKey(key);
            if (n == 0) continue;
            if (const auto first = firstKey.find(n); first != firstKey.end())
                check.notes.push_back("[Ports] " + Shown(key) + ": COM" + std::to_string(n) +
                                      " is given more than once (" + first->second +
                                      " first); the first with a value counts");
            else
                firstKey[n] = key;
        }
    }

    for (const int com : coms) {
        const std::string name = "COM" + std::to_string(com);
        const std::string section = sections.at(com);
        auto fail = [&](const std::string& text) { check.errors.push_back("[" + Shown(section) + "] " + text); };
        PortSettings p;
        p.com = com;
        // Lets the folder trial below see whether this port has failed so far, whatever other
        // ports did.
        const size_t errorsBefore = check.errors.size();
        const std::vector<std::string> keys = ini.ReadSectionKeys(section);
        for (size_t i = 0; i < keys.size(); ++i) {
            const std::string& key = keys[i];
            const bool known = std::any_of(std::begin(kKnownKeys), std::end(kKnownKeys),
                                           [&](const char* k) { return klb::IniFile::SameName(k, key); });
            // Looks only at the keys before this one, so the first of several is not called a
            // repeat. An unknown key given twice is told as unknown once, then as repeated.
            const bool again = std::any_of(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(i),
                                           [&](const std::string& k) { return klb::IniFile::SameName(k, key); });
            if (!known && !again)
                check.notes.push_back("[" + Shown(section) + "] " + Shown(key) +
                                      ": unknown key, ignored (known: Baud, Folder, Name, Tap, TapClients, MinFreeMB)");
            else if (again)
                check.notes.push_back("[" + Shown(section) + "] " + Shown(key) +
                                      ": given more than once; the first counts, this one is ignored");
        }
        const auto entry = entries.find(com);
        p.line = entry != entries.end() ? entry->second : klb::DevicePathByRule(com);
        if (p.line.empty()) {
            fail("no line: COM" + std::to_string(com) + " has no [Ports] entry and no device by rule");
        } else if (klb::LooksLikeNetworkAddress(p.line)) {
            // Parsed only to find mistakes; p.line keeps the text as written. A device path is not
            // tested here, since the recorder waits for a line that is not there yet.
            klb::PortAddress address;
            klb::AddressError why{};
            if (!klb::ParsePortAddress(p.line, address, why))
                fail("[Ports] " + name + "=" + Shown(p.line) + ": " +
                     klb::AddressErrorReason(why, klb::Wording::English));
        }
        // Shared by the three numbers below; it is read only after ParseInt succeeded, so a
        // refused value never carries over into the next setting.
        long long n = 0;
        const std::string baud = ini.ReadString(section, "Baud", "115200");
        if (!ParseInt(baud, 50, 4000000, n))
            fail("Baud=" + Shown(baud) + ": a line rate from 50 to 4000000");
        else
            p.baud = static_cast<int>(n);
        p.folder = ini.ReadText(section, "Folder", std::string());
        struct stat fs {};
        if (p.folder.empty())
            fail("Folder: missing (where the recordings go)");
        else if (p.folder[0] != '/')
            fail("Folder=" + Shown(p.folder) + ": an absolute path");
        else if (::stat(p.folder.c_str(), &fs) != 0 || !S_ISDIR(fs.st_mode))
            fail("Folder=" + Shown(p.folder) + ": no such folder");
        else if (::access(p.folder.c_str(), W_OK | X_OK) != 0)
            fail("Folder=" + Shown(p.folder) + ": this service's user may not write there");
        p.name = ini.ReadText(section, "Name", std::string());
        // The name becomes part of a path, where '/' would lead to another folder. The cast to
        // unsigned matters: where char is signed, the bytes of UTF-8 letters are negative and
        // would pass for control characters.
        if (p.name.empty())
            fail("Name: missing (the recordings' base name)");
        else if (p.name.find('/') != std::string::npos || p.name == "." || p.name == ".." ||
                 std::any_of(p.name.begin(), p.name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
            fail("Name=" + Shown(p.name) + ": a file name without '/' or control characters");
        // The folder tried with the names the recording will write: a name
        // too long for its file system, or a folder that takes no files,
        // would lose every byte. A full disk is not the settings' fault: the
        // recording counts what it cannot store.
        if (const int err = check.errors.size() == errorsBefore ? PortRecorder::TryFolder(p) : 0; err != 0) {
            if (err == ENOSPC || err == EDQUOT)
                check.notes.push_back("[" + Shown(section) + "] Folder=" + Shown(p.folder) + ": " + std::strerror(err) +
                                      " now");
            else
                fail("Folder=" + Shown(p.folder) + ", Name=" + Shown(p.name) + ": no recording can be made there (" +
                     std::strerror(err) + ")");
        }
        // Without a Tap key tapHost is not set here, and PortRecorder::Start makes a tap only for
        // a host that is not empty.
        const std::string tap = ini.ReadString(section, "Tap", std::string());
        klb::AddressError wrong{};
        if (!tap.empty() && !ParseTap(tap, p.tapHost, p.tapPort, wrong))
            fail("Tap=" + Shown(tap) + ": " + klb::AddressErrorReason(wrong, klb::Wording::English) +
                 " (ADDRESS:PORT, [IPv6]:PORT or PORT, then on 127.0.0.1)");
        const std::string clients = ini.ReadString(section, "TapClients", "4");
        if (!ParseInt(clients, 1, 64, n))
            fail("TapClients=" + Shown(clients) + ": 1 to 64");
        else
            p.tapClients = static_cast<int>(n);
        const std::string minFree = ini.ReadString(section, "MinFreeMB", "1024");
        // The upper bound keeps the shift to bytes far from overflow: 2^30 MiB is 2^50 bytes, and
        // the default 1024 gives 1073741824. With 0 the recorder never warns of low space, as no
        // free count is below it.
        if (!ParseInt(minFree, 0, 1LL << 30, n))
            fail("MinFreeMB=" + Shown(minFree) + ": a number of MiB from 0 up");
        else
            p.minFreeBytes = static_cast<uint64_t>(n) << 20;
        // Added even when checks failed, with refused numbers left at the defaults of
        // PortSettings, so the list is fit for recording only while errors is empty.
        check.ports.push_back(p);
    }
    return check;
}

}  // namespace klbrec
