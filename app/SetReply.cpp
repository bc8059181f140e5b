#include "SetReply.h"

#include <charconv>
#include <cstring>

namespace klb {

void CollectReplyBytes(char* line, int32_t& length, const uint8_t* data, int count, ReplyLineSink& sink)
{
    if (length < 0 || length >= kReplyLineMax) length = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t b = data[i];
        if (b == 0x0D || b == 0x0A) {
            if (length == 0) continue;  // so CR LF ends one line
            // A 3-character line is never shown: it is no reply and too
            // short to be a message.
            if (length > 3 || (length < 3 && sink.ShowsShortLines())) sink.ShowLine(line, length);
            const int32_t done = length;
            length = 0;
            sink.ReplyLine(line, done);
        } else if (b < 0x20 || b >= 0x7F) {
            length = 0;
        } else {
            line[length++] = static_cast<char>(b);
            if (length == kReplyLineMax) {
                length = 0;
                sink.ShowLine(line, kReplyLineMax);
            }
        }
    }
}

int32_t ReadReplyNumber(const char* line, int length, int& pos)
{
    uint32_t value = 0;
    for (; pos < length; ++pos) {
        const char c = line[pos];
        if (c == ' ') continue;
        if (c < '0' || c > '9') break;
        value = value * 10u + static_cast<uint32_t>(c - '0');
    }
    return static_cast<int32_t>(value);
}

namespace {

struct KeyEntry {
    const char* prefix;  // including "#RS" and the comma
    ReplyKey key;
    bool twoNumbers;
};

// In the order the keys are tried.
constexpr KeyEntry kKeys[] = {
    {"#RSBA,", ReplyKey::Baud, false},       {"#RSAV,", ReplyKey::Average, false},
    {"#RSOT,", ReplyKey::OutputType, false}, {"#RSDT,", ReplyKey::PulseTime, false},
    {"#RSDIS,", ReplyKey::Distance, true},   {"#RSDO1,", ReplyKey::Interval, true},
    {"#RSDO2,", ReplyKey::Modes, true},
};

}  // namespace

ReplyFields ParseReplyFields(const char* line, int length)
{
    ReplyFields r;
    if (length < 6 || std::memcmp(line, "#RS", 3) != 0) return r;
    for (const KeyEntry& k : kKeys) {
        const int n = static_cast<int>(std::strlen(k.prefix));
        // Only characters of this line count; a short line matches no
        // longer key.
        if (length < n || std::memcmp(line, k.prefix, static_cast<size_t>(n)) != 0) continue;
        int pos = n;
        r.key = k.key;
        r.first = ReadReplyNumber(line, length, pos);
        if (k.twoNumbers) {
            while (pos < length && line[pos] != ',') ++pos;
            if (pos < length) {
                ++pos;
                r.second = ReadReplyNumber(line, length, pos);
            }
        }
        return r;
    }
    return r;
}

bool ParseDecimalInt32(std::string_view text, int32_t& value)
{
    // from_chars takes a minus sign but no plus sign, and no blanks.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return false;
    }
    if (text.empty()) return false;
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    value = v;
    return true;
}

}  // namespace klb
