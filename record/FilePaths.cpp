/*
 * Splits and rebuilds path names by plain byte searches, makes the time stamp for recording names
 * and tests whether a path is taken. The extraction helpers and ChangeFileExt rest on NameStart
 * and ExtStart, so they agree on where the folder ends and the extension begins.
 */
#include "record/FilePaths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace klb {

namespace {
// A path ending in '/' gives its own length, so its file name comes out empty.
size_t NameStart(std::string_view path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// Position of the extension's dot, or npos.
size_t ExtStart(std::string_view path)
{
    const size_t start = NameStart(path);
    const size_t dot = path.find_last_of('.');
    // A dot before the name belongs to a folder: in "/a.b/c" the name starts at 5 and the dot is
    // at 2, so there is no extension. A name's leading dot does count.
    if (dot == std::string_view::npos || dot < start) return std::string_view::npos;
    return dot;
}
}  // namespace

std::string ExtractFilePath(std::string_view path) { return std::string(path.substr(0, NameStart(path))); }

std::string ExtractFileName(std::string_view path) { return std::string(path.substr(NameStart(path))); }

std::string ExtractFileExt(std::string_view path)
{
    const size_t dot = ExtStart(path);
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext)
{
    const size_t dot = ExtStart(path);
    std::string out(dot == std::string_view::npos ? path : path.substr(0, dot));
    out.append(ext);
    return out;
}

std::string AsciiUpper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string NameStamp(int64_t utcMs)
{
    constexpr int64_t kLastSecond = 253402300799;  // 9999-12-31 23:59:59 UTC
    const std::time_t t = static_cast<std::time_t>(utcMs < 0 ? 0 : std::min(utcMs / 1000, kLastSecond));
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return utcMs < 0 ? "19700101-000000" : "99991231-235959";
    // The local time of a limit may lie past it.
    const int year = tm.tm_year + 1900;
    // At UTC-5, for instance, time 0 is 19:00 on 1969-12-31. These limits also keep the year at
    // four digits, and so the stamp at 15 characters.
    if (year < 1970) return "19700101-000000";
    if (year > 9999) return "99991231-235959";
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec);
    return text;
}

bool FileExists(const std::string& path)
{
    // lstat does not follow a symbolic link, so a link whose target is gone still counts as
    // existing.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace klb
