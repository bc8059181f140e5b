#pragma once
// GBK is the code page of every text the sensors' tools exchange as bytes:
// export files and texts measured on the graph. Conversion goes through
// glibc's iconv; characters GBK cannot hold become '?'.

#include <string>
#include <string_view>

namespace klb {

std::string Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);

}  // namespace klb
