#include "IniFile.h"

#include "platform/AtomicFile.h"
#include "platform/Gbk.h"
#include "platform/Translate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace klb {
namespace {

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

bool IsSectionHeader(const std::string& line, std::string* name)
{
    std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    if (name) *name = Trim(t.substr(1, close - 1));
    return true;
}

bool SplitKey(const std::string& line, std::string* key, std::string* value)
{
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') return false;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    if (key) *key = Trim(line.substr(0, eq));
    if (value) *value = Trim(line.substr(eq + 1));
    return true;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) { Reload(); }

bool IniFile::Reload()
{
    lines_.clear();
    bom_ = false;
    std::string text;
    readStatus_ = ReadRegularFile(path_, kMaxFileBytes, text, readError_);
    if (readStatus_ != OpenStatus::Ok) return !Refused();
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A byte-order mark some editors put first would hide the first section.
        // It goes back in front when the file is written, so that what
        // follows keeps its meaning (a second mark stays part of the line).
        if (lines_.empty() && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            line.erase(0, 3);
            bom_ = true;
        }
        lines_.push_back(std::move(line));
    }
    return true;
}

bool IniFile::Refused() const { return readStatus_ != OpenStatus::Ok && readStatus_ != OpenStatus::Missing; }

std::string IniFile::RefusalText() const { return Refused() ? ReasonText(readStatus_, readError_) : std::string(); }

std::string IniFile::RefusalEnglish() const
{
    return Refused() ? ReasonText(readStatus_, readError_, true) : std::string();
}

std::string IniFile::ReasonText(OpenStatus status, int err, bool english)
{
    switch (status) {
    case OpenStatus::Folder:
    case OpenStatus::NotRegular:
        return english ? "not a regular file; settings can only be kept in a regular file"
                       : Translate("IniFile", "不是普通文件，设置只能存放在普通文件中");
    case OpenStatus::Failed:
        if (err == EFBIG)
            return FormatArgs(english ? "the file is larger than %1 MB; it is not a settings file"
                                      : Translate("IniFile", "文件大于 %1 MB，不是设置文件"),
                              {std::to_string(kMaxFileBytes >> 20)});
        break;
    case OpenStatus::Ok:
    case OpenStatus::Missing: break;
    }
    return err ? std::strerror(err) : std::string();
}

void IniFile::FindSection(const std::string& section, int& header, int& end) const
{
    header = -1;
    end = -1;
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i) {
        std::string name;
        if (!IsSectionHeader(lines_[i], &name)) continue;
        if (header >= 0) {
            end = i;
            return;
        }
        if (EqualNoCase(name, section)) header = i;
    }
    if (header >= 0) end = static_cast<int>(lines_.size());
}

int IniFile::FindKey(int header, int end, const std::string& key) const
{
    for (int i = header + 1; i < end; ++i) {
        std::string k;
        if (SplitKey(lines_[i], &k, nullptr) && EqualNoCase(k, key)) return i;
    }
    return -1;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const
{
    int header, end;
    FindSection(section, header, end);
    if (header < 0) return defaultValue;
    int at = FindKey(header, end, key);
    if (at < 0) return defaultValue;
    std::string value;
    SplitKey(lines_[at], nullptr, &value);
    // A value wrapped in matching quotes is read without them.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

std::string IniFile::ReadText(const std::string& section, const std::string& key, const std::string& defaultValue) const
{
    if (!KeyExists(section, key)) return defaultValue;
    return Utf8OrGbkToUtf8(ReadString(section, key, std::string()));
}

bool IniFile::KeyExists(const std::string& section, const std::string& key) const
{
    int header, end;
    FindSection(section, header, end);
    return header >= 0 && FindKey(header, end, key) >= 0;
}

std::vector<std::string> IniFile::SectionNames() const
{
    std::vector<std::string> names;
    for (const std::string& line : lines_) {
        std::string name;
        if (IsSectionHeader(line, &name)) names.push_back(name);
    }
    return names;
}

std::vector<std::string> IniFile::ReadSectionKeys(const std::string& section) const
{
    std::vector<std::string> keys;
    int header, end;
    FindSection(section, header, end);
    if (header < 0) return keys;
    for (int i = header + 1; i < end; ++i) {
        std::string k;
        if (SplitKey(lines_[i], &k, nullptr)) keys.push_back(k);
    }
    return keys;
}

bool IniFile::ParseInteger(const std::string& raw, int& value)
{
    std::string text = Trim(raw);
    if (text.empty()) return false;
    bool negative = false;
    size_t i = 0;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size()) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        int d;
        char c = text[i];
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * base + d;
        if (v > 0xFFFFFFFFLL) return false;
    }
    if (base == 10) {
        if (negative) v = -v;
        if (v < INT_MIN || v > INT_MAX) return false;
        value = static_cast<int>(v);
    } else {
        // Hex texts are 32-bit patterns.
        int pattern = static_cast<int>(static_cast<unsigned int>(v));
        value = negative ? -pattern : pattern;
    }
    return true;
}

bool IniFile::SameName(const std::string& a, const std::string& b) { return EqualNoCase(a, b); }

int IniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const
{
    int value;
    if (ParseInteger(ReadString(section, key, std::string()), value)) return value;
    return defaultValue;
}

bool IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    // Start from the file as it is now: another holder of the same file (the
    // upgrade window keeps its own sections here) may have written since this
    // object read it, and its lines must survive this write. A file that is
    // refused is left as it is: its lines were never read.
    if (!Reload()) return RefuseWrite();
    int header, end;
    FindSection(section, header, end);
    const std::string line = key + "=" + value;
    if (header < 0) {
        if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.push_back(std::string());
        lines_.push_back("[" + section + "]");
        lines_.push_back(line);
        return Save();
    }
    int at = FindKey(header, end, key);
    if (at >= 0) {
        std::string existingKey;
        SplitKey(lines_[at], &existingKey, nullptr);
        lines_[at] = existingKey + "=" + value;
        return Save();
    }
    // Append after the last non-blank line of the section.
    int insertAt = end;
    while (insertAt - 1 > header && Trim(lines_[insertAt - 1]).empty()) --insertAt;
    lines_.insert(lines_.begin() + insertAt, line);
    return Save();
}

bool IniFile::WriteText(const std::string& section, const std::string& key, const std::string& text)
{
    if (!Reload()) return RefuseWrite();
    // Bytes that already read as this text are kept, so a GBK value written
    // by the original program comes back as it was. Judged against the file
    // as it is now, which is what the operator last saw unless another
    // holder wrote meanwhile.
    if (KeyExists(section, key) && ReadText(section, key, std::string()) == text) return Save();
    return WriteString(section, key, text);
}

bool IniFile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    return WriteString(section, key, std::to_string(value));
}

bool IniFile::DeleteKey(const std::string& section, const std::string& key)
{
    if (!Reload()) return RefuseWrite();
    int header, end;
    FindSection(section, header, end);
    if (header < 0) return true;
    int at = FindKey(header, end, key);
    if (at < 0) return true;
    lines_.erase(lines_.begin() + at);
    return Save();
}

bool IniFile::Save() const
{
    // Written whole beside the old file and renamed over it (AtomicFile), so
    // a crash or a full disk never leaves a half-written settings file. A
    // settings file reached through a symbolic link is replaced where the
    // link points (the link stays), and the new file keeps the old one's
    // permissions. Where no sibling can be made (a folder the operator may
    // not write, holding a file the operator may), the file is rewritten in
    // place instead. A read-only file is left alone, as the profile
    // functions leave it.
    lastStatus_ = OpenStatus::Ok;
    lastError_ = 0;
    std::string text = bom_ ? "\xEF\xBB\xBF" : "";
    for (const std::string& l : lines_) text += l + "\r\n";

    AtomicFile file;
    if (file.Open(path_) && file.Write(text.data(), text.size()) && file.Commit()) return true;
    const WriteFailure& f = file.Failure();
    if (f.Fault == WriteFault::Create && ::access(file.Target().c_str(), F_OK) == 0)
        return WriteInPlace(file.Target(), text);
    switch (f.Fault) {
    case WriteFault::Folder:
    case WriteFault::NotRegular:
        lastStatus_ = OpenStatus::NotRegular;
        lastError_ = EACCES;
        break;
    default:
        lastStatus_ = OpenStatus::Failed;
        lastError_ = f.Error;
        break;
    }
    return false;
}

bool IniFile::WriteAllTo(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool IniFile::WriteInPlace(const std::string& target, const std::string& text) const
{
    // Save() found a regular file here; should something else have taken its
    // place since, it is not written into (nor is a device opened with the
    // side effects a controlling terminal would have).
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        lastStatus_ = errno == ENXIO ? OpenStatus::NotRegular : OpenStatus::Failed;
        lastError_ = errno;
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        ::close(fd);
        lastStatus_ = OpenStatus::NotRegular;
        lastError_ = 0;
        return false;
    }
    // Written from the start and cut after, so a failure part-way leaves at
    // worst the old tail behind the new text rather than an empty file.
    ok = ok && WriteAllTo(fd, text) && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
    if (!ok) {
        lastStatus_ = OpenStatus::Failed;
        lastError_ = errno;
    }
    ::close(fd);
    return ok;
}

bool IniFile::RefuseWrite() const
{
    lastStatus_ = readStatus_;
    lastError_ = readError_;
    return false;
}

std::string IniFile::LastErrorText() const { return ReasonText(lastStatus_, lastError_); }

}  // namespace klb
