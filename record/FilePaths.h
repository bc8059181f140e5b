#pragma once
// File name helpers for the recording file set and the export file. Names are
// UTF-8 byte strings; the folder separator is '/'.

#include <string>
#include <string_view>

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

// Whether a regular file, folder or anything else exists at path.
bool FileExists(const std::string& path);

}  // namespace klb
