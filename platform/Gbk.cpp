#include "Gbk.h"

#include <iconv.h>

#include <cerrno>

namespace klb {
namespace {

std::string Convert(const char* to, const char* from, std::string_view in, char replacement)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    std::string out;
    out.resize(in.size() * 2 + 8);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t done = 0;
    while (srcLeft > 0) {
        char* dst = out.data() + done;
        size_t dstLeft = out.size() - done;
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        done = out.size() - dstLeft;
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else {
            // Unconvertible or truncated input: emit a replacement and skip
            // one input byte (then resynchronise on the next character).
            if (done == out.size()) out.resize(out.size() * 2);
            out[done++] = replacement;
            ++src;
            --srcLeft;
            // Skip UTF-8 continuation bytes of the character we dropped.
            if (from[0] == 'U')
                while (srcLeft > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80) {
                    ++src;
                    --srcLeft;
                }
        }
    }
    iconv_close(cd);
    out.resize(done);
    return out;
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) { return Convert("GBK", "UTF-8", utf8, '?'); }
std::string GbkToUtf8(std::string_view gbk) { return Convert("UTF-8", "GBK", gbk, '?'); }

bool IsValidUtf8(std::string_view bytes)
{
    // glibc's decoder refuses overlong forms, surrogates and values beyond
    // U+10FFFF; the output only needs room, it is not kept.
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char* src = const_cast<char*>(bytes.data());
    size_t srcLeft = bytes.size();
    char buf[1024];
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    return ok;
}

std::string Utf8OrGbkToUtf8(std::string_view bytes)
{
    return IsValidUtf8(bytes) ? std::string(bytes) : GbkToUtf8(bytes);
}

}  // namespace klb
