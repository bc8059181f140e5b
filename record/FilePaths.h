#pragma once
// File name helpers for the recording file set and the export file. Names are
// UTF-8 byte strings; the folder separator is '/'.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Opening outside files (OpenRegularFile, CreateRegularFile) is the
// platform's, shared with the settings file.
#include "platform/RegularFile.h"

namespace klb {

// Folder part including its trailing '/', or "" when the name has none.
std::string ExtractFilePath(std::string_view path);
// File-name part (no folder).
std::string ExtractFileName(std::string_view path);
// Extension of the file-name part from its last dot on, dot included; "" when
// the file name holds no dot.
std::string ExtractFileExt(std::string_view path);
// Replaces the extension (from the last dot of the file-name part on) by `ext`;
// a name without a dot simply gets `ext` appended. `ext` may be empty, which
// strips the extension.
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// ASCII upper-case copy (file-name tests compare extensions without case).
std::string AsciiUpper(std::string_view text);

// "YYYYMMDD-HHMMSS" in this computer's local time for a recording's name. A
// clock before 1970 or after 9999 gives the limit it passed
// ("19700101-000000", "99991231-235959"): always 15 characters a name can hold.
std::string NameStamp(int64_t utcMs);

// Whether a regular file, folder or anything else exists at path.
bool FileExists(const std::string& path);

// Receives a file's or an entry's bytes piece by piece; false stops the read.
using ChunkSink = bool (*)(void* context, const uint8_t* data, size_t count);
template <class F>
bool CallSink(void* context, const uint8_t* data, size_t count)
{
    return (*static_cast<F*>(context))(data, count);
}

}  // namespace klb
