#pragma once
// A settings file with the semantics of a Windows profile file:
// sections and keys match without regard to case, values are stored raw
// (no escaping, so "D:\data\run.Zip" round-trips), surrounding blanks of a
// value are trimmed on reading, lines this program does not know survive
// every write, and every write goes to disk at once.

#include <string>
#include <vector>

namespace klb {

class IniFile {
public:
    explicit IniFile(std::string path);

    const std::string& Path() const { return path_; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Decimal (optionally signed) or hexadecimal with a "$" or "0x" prefix;
    // anything else, an empty value or a missing key gives the default.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    bool KeyExists(const std::string& section, const std::string& key) const;
    std::vector<std::string> ReadSectionKeys(const std::string& section) const;

    // Returns false when the file could not be written. Each write first
    // re-reads the file, so lines written meanwhile through another IniFile
    // on the same path are kept.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInteger(const std::string& section, const std::string& key, int value);
    bool DeleteKey(const std::string& section, const std::string& key);

    // Re-reads the file from disk (writes always go through to disk).
    void Reload();

    // Why the last write failed (the system's text); empty after a success.
    std::string LastErrorText() const;

    // Parses a whole-number text the way ReadInteger does.
    static bool ParseInteger(const std::string& text, int& value);

private:
    std::string path_;
    std::vector<std::string> lines_;

    mutable int lastError_ = 0;

    bool Save() const;
    bool WriteInPlace(const std::string& target, const std::string& text) const;
    static bool WriteAllTo(int fd, const std::string& text);
    // Index range [begin, end) of the section's body lines; begin = -1 when absent.
    void FindSection(const std::string& section, int& header, int& end) const;
    int FindKey(int header, int end, const std::string& key) const;
};

}  // namespace klb
