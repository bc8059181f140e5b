#pragma once
// GBK is the code page of every text the sensors' tools exchange as bytes:
// export files, texts measured on the graph, and the texts the original
// program left in the settings file. Conversion goes through
// glibc's iconv; characters GBK cannot hold become '?'.

#include <string>
#include <string_view>

namespace klb {

std::string Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// cut characters).
bool IsValidUtf8(std::string_view bytes);
// A text whose encoding nobody recorded (a value of the settings file, which
// the original program wrote in GBK and this one writes in UTF-8), as UTF-8:
// the bytes themselves when they are valid UTF-8, else decoded as GBK. Short
// GBK texts can happen to be valid UTF-8 too; a path of Chinese names
// practically never is.
std::string Utf8OrGbkToUtf8(std::string_view bytes);

}  // namespace klb
