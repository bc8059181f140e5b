#pragma once
// A settings file with the semantics of a Windows profile file:
// sections and keys match without regard to case, values are stored raw
// (no escaping, so "D:\data\run.Zip" round-trips), surrounding blanks of a
// value are trimmed on reading, lines this program does not know survive
// every write, and every write goes to disk at once.
//
// The file is the operator's and may be anything: only a regular file of at
// most kMaxFileBytes is read (without blocking, so a FIFO cannot hold the
// program). Any other file is refused: it reads as empty and is never
// written, and RefusalText() says why.
//
// Texts (paths, captions) come in the encoding of whoever wrote them: the
// original Windows program wrote its code page, GBK; this program writes
// UTF-8. ReadText and WriteText keep that apart from the callers.

#include "platform/RegularFile.h"

#include <cstddef>
#include <string>
#include <vector>

namespace klb {

class IniFile {
public:
    // A settings file is a few kilobytes; anything larger is not one.
    static constexpr size_t kMaxFileBytes = 4u << 20;

    explicit IniFile(std::string path);

    const std::string& Path() const { return path_; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
    // Decimal (optionally signed) or hexadecimal with a "$" or "0x" prefix;
    // anything else, an empty value or a missing key gives the default.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // A value as text (UTF-8): the stored bytes when they are valid UTF-8,
    // else decoded as GBK.
    std::string ReadText(const std::string& section, const std::string& key, const std::string& defaultValue) const;
    bool KeyExists(const std::string& section, const std::string& key) const;
    std::vector<std::string> ReadSectionKeys(const std::string& section) const;
    // The names of the file's sections, in the file's order.
    std::vector<std::string> SectionNames() const;

    // Returns false when the file could not be written. Each write first
    // re-reads the file, so lines written meanwhile through another IniFile
    // on the same path are kept.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    // Writes a text (UTF-8). When the key already holds bytes that read as
    // this very text (a GBK value the operator did not change), those bytes
    // stay as they are; any other text is written as UTF-8.
    bool WriteText(const std::string& section, const std::string& key, const std::string& text);
    bool WriteInteger(const std::string& section, const std::string& key, int value);
    bool DeleteKey(const std::string& section, const std::string& key);

    // Re-reads the file from disk (writes always go through to disk). False
    // when the file is refused.
    bool Reload();

    // Why the file is not read (not a regular file, too large, unreadable);
    // empty when it was read or does not exist yet.
    std::string RefusalText() const;
    // The same in English, for programs that load no catalogue (a service's journal).
    std::string RefusalEnglish() const;
    bool Refused() const;

    // Why the last write failed; empty after a success.
    std::string LastErrorText() const;

    // Whether two section or key names are the same to this file (ASCII
    // case does not count). Of two sections, or two keys of a section, with
    // the same name, the first is read and the second ignored.
    static bool SameName(const std::string& a, const std::string& b);

    // Parses a whole-number text the way ReadInteger does.
    static bool ParseInteger(const std::string& text, int& value);

private:
    std::string path_;
    std::vector<std::string> lines_;
    bool bom_ = false;  // the file began with a UTF-8 byte-order mark

    // What the last read found, and why the last write failed (errno-style
    // codes beside them).
    OpenStatus readStatus_ = OpenStatus::Missing;
    int readError_ = 0;
    mutable OpenStatus lastStatus_ = OpenStatus::Ok;
    mutable int lastError_ = 0;

    static std::string ReasonText(OpenStatus status, int err, bool english = false);

    bool Save() const;
    // Records the file's refusal as the reason of a write; false.
    bool RefuseWrite() const;
    bool WriteInPlace(const std::string& target, const std::string& text) const;
    static bool WriteAllTo(int fd, const std::string& text);
    // Index range [begin, end) of the section's body lines; begin = -1 when absent.
    void FindSection(const std::string& section, int& header, int& end) const;
    int FindKey(int header, int end, const std::string& key) const;
};

}  // namespace klb
