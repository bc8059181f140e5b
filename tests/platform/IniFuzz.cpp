// libFuzzer target for the settings-file reader. The input is the file.
//
// Checked on every input: no out-of-bounds access (AddressSanitizer); every
// key listed for a section exists and reads back a value made of the file's
// own bytes; integers come back only from values that parse; a write of one
// key leaves every other value as it was; a value read as text is the
// value itself when that is UTF-8, and writing that text back keeps the
// value's bytes; peak heap use bounded by the input's size.

#include "platform/Gbk.h"
#include "platform/IniFile.h"
#include "tests/support/FuzzMemory.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Defaults no value can equal: a value is one line of the file, and these
// hold a line break.
const std::string kDefault = "\n(default)";
const std::string kGone = "\n(gone)";

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "ini fuzz: %s [%s]\n", what, detail.c_str());
    std::abort();
}

const std::string& Path()
{
    static const std::string path = "/tmp/klb_inifuzz_" + std::to_string(::getpid()) + ".ini";
    return path;
}

// Section names as the file spells them (bounded, for quick inputs).
std::vector<std::string> Sections(const std::string& text)
{
    std::vector<std::string> names;
    size_t at = 0;
    while (names.size() < 8 && (at = text.find('[', at)) != std::string::npos) {
        const size_t close = text.find(']', at);
        if (close == std::string::npos) break;
        std::string name = text.substr(at + 1, close - at - 1);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(0, 1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r')) name.pop_back();
        if (name.find('\n') == std::string::npos) names.push_back(name);
        at = close;
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    fuzzmem::Begin();
    {
        klb::IniFile ini(Path());
        std::vector<std::pair<std::pair<std::string, std::string>, std::string>> seen;
        for (const std::string& section : Sections(text)) {
            const std::vector<std::string> keys = ini.ReadSectionKeys(section);
            if (keys.size() > size) Fail("more keys than bytes", section);
            for (const std::string& key : keys) {
                if (!ini.KeyExists(section, key)) Fail("listed key missing", key);
                const std::string value = ini.ReadString(section, key, kDefault);
                if (value == kDefault) Fail("listed key gave the default", key);
                if (!value.empty() && text.find(value) == std::string::npos) Fail("value not from the file", value);
                int parsed = 0;
                const bool parses = klb::IniFile::ParseInteger(value, parsed);
                const int got = ini.ReadInteger(section, key, -7);
                if (parses ? got != parsed : got != -7) Fail("integer read differs from its parse", value);
                const std::string text = ini.ReadText(section, key, kDefault);
                if (klb::IsValidUtf8(value) && text != value) Fail("UTF-8 value read as another text", value);
                if (seen.size() < 64) seen.push_back({{section, key}, value});
            }
        }
        // A text written back as it was read keeps the bytes it came in.
        if (!seen.empty()) {
            const auto& [where, value] = seen.front();
            if (ini.WriteText(where.first, where.second, ini.ReadText(where.first, where.second, "")) &&
                ini.ReadString(where.first, where.second, kGone) != value)
                Fail("an unchanged text changed its bytes", where.first + "/" + where.second);
        }
        // One write of a key nobody else uses keeps every other value.
        const std::string own = "KlbFuzzOwnSection";
        bool clash = false;
        for (const std::string& s : Sections(text))
            if (s.size() == own.size() && std::equal(s.begin(), s.end(), own.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                }))
                clash = true;
        if (!clash && ini.WriteString(own, "Key", "Value 1")) {
            if (ini.ReadString(own, "Key", "") != "Value 1") Fail("written value not read back", "");
            for (const auto& [where, value] : seen) {
                if (ini.ReadString(where.first, where.second, kGone) != value)
                    Fail("a write changed another value", where.first + "/" + where.second);
            }
        }
    }
    fuzzmem::End((1u << 20) + 64 * size, "ini fuzz");
    return 0;
}
