// Text from a file made safe for a terminal (shared by every klbtool program).

#include "tools/klbtool/Commands.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace klbtool {

// Works through the text one character at a time. When a sequence fails the checks, only its first
// byte is escaped and the scan resumes at the next byte, so plain text after a broken sequence is
// kept.
std::string Printable(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    auto escape = [&](unsigned char c) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            if (c == '\\') out += '\\';
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A whole, shortest-form UTF-8 sequence of a character from U+00A0 on.
        size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        uint32_t cp = len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
        // Past the end of the text d is 0, which is no continuation byte, so a sequence cut short
        // is escaped too.
        for (size_t k = 1; k < len; ++k) {
            const auto d = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
            if ((d & 0xC0) != 0x80) {
                len = 0;
                break;
            }
            cp = (cp << 6) | (d & 0x3Fu);
        }
        // The bytes C2 9B give cp 0x9B, a C1 control below 0xA0, and come out as \xC2\x9B; the
        // length checks refuse longer forms than needed.
        const bool ok = len > 0 && cp >= 0xA0 && !(len == 3 && cp < 0x800) && !(len == 4 && cp < 0x10000) &&
                        !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
        if (!ok) {
            escape(c);
            ++i;
            continue;
        }
        out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace klbtool
