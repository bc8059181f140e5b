// libFuzzer target for the Set page's reply handling: line assembly over
// blocks of any size, and the reading of every completed line (built with
// clang's address and undefined-behaviour sanitizers by
// tests/fuzz/Fuzzers.cmake).
//
// Input: byte 0 seeds the block sizes, byte 1 bit 0 turns on the display of
// short lines, the rest is the received stream. Checked on every input:
// shown lines hold 1 to 101 printable characters, parsed lines 1 to 100;
// the partial line stays below 101; a line is read only within its own
// characters (each is handed over in a buffer of exactly its length); a key
// comes only from a line beginning with it; and the lines do not depend on
// how the stream was cut into blocks.

#include "app/SetReply.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "set reply fuzz: %s\n", what);
    std::abort();
}

struct Prefix {
    const char* text;
    klb::ReplyKey key;
};
constexpr Prefix kPrefixes[] = {
    {"#RSBA,", klb::ReplyKey::Baud},      {"#RSAV,", klb::ReplyKey::Average},   {"#RSOT,", klb::ReplyKey::OutputType},
    {"#RSDT,", klb::ReplyKey::PulseTime}, {"#RSDIS,", klb::ReplyKey::Distance}, {"#RSDO1,", klb::ReplyKey::Interval},
    {"#RSDO2,", klb::ReplyKey::Modes},
};

bool Printable(const char* t, int n)
{
    for (int i = 0; i < n; ++i)
        if (static_cast<unsigned char>(t[i]) < 0x20 || static_cast<unsigned char>(t[i]) > 0x7E) return false;
    return true;
}

struct CheckingSink final : klb::ReplyLineSink {
    bool shortLines = false;
    std::vector<std::string> shown, parsed;

    bool ShowsShortLines() const override { return shortLines; }
    void ShowLine(const char* t, int n) override
    {
        if (n < 1 || n > klb::kReplyLineMax || !Printable(t, n)) Fail("shown line out of shape");
        if (n == 3 || (n < 3 && !shortLines)) Fail("short line shown");
        shown.emplace_back(t, static_cast<size_t>(n));
    }
    void ReplyLine(const char* t, int n) override
    {
        if (n < 1 || n >= klb::kReplyLineMax || !Printable(t, n)) Fail("parsed line out of shape");
        parsed.emplace_back(t, static_cast<size_t>(n));
        std::unique_ptr<char[]> exact(new char[static_cast<size_t>(n)]);
        std::memcpy(exact.get(), t, static_cast<size_t>(n));
        const klb::ReplyFields r = klb::ParseReplyFields(exact.get(), n);
        klb::ReplyKey expected = klb::ReplyKey::None;
        for (const Prefix& p : kPrefixes) {
            const size_t len = std::strlen(p.text);
            if (static_cast<size_t>(n) >= len && std::memcmp(t, p.text, len) == 0) expected = p.key;
        }
        if (r.key != expected) Fail("key not from the line's beginning");
        if (r.key == klb::ReplyKey::None && (r.first != 0 || r.second != 0)) Fail("numbers without a key");
    }
};

void Collect(const uint8_t* data, size_t size, uint32_t seed, bool shortLines, CheckingSink& sink)
{
    sink.shortLines = shortLines;
    std::unique_ptr<char[]> line(new char[klb::kReplyLineMax]);
    int32_t length = 0;
    size_t at = 0;
    while (at < size) {
        size_t n = size - at;
        if (seed != 0) {
            seed = seed * 1103515245u + 12345u;
            n = std::min<size_t>(n, 1 + (seed >> 16) % 160);
        }
        klb::CollectReplyBytes(line.get(), length, data + at, static_cast<int>(n), sink);
        if (length < 0 || length >= klb::kReplyLineMax) Fail("partial line out of range");
        at += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const uint32_t seed = data[0] | 0x100u;
    const bool shortLines = data[1] & 1;
    CheckingSink whole, pieces;
    Collect(data + 2, size - 2, 0, shortLines, whole);
    Collect(data + 2, size - 2, seed, shortLines, pieces);
    if (whole.shown != pieces.shown || whole.parsed != pieces.parsed) Fail("lines depend on the block sizes");
    return 0;
}
