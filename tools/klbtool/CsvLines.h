#pragma once
// The text of klbtool's output: CSV fields and the export's record lines,
// made for speed (a 32 MiB segment has eleven million of them).

#include "decode/Lasernode.h"
#include "tools/klbtool/Commands.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace klbtool {

// CSV field: quoted when it holds a separator, a quote or a line break
// (after Printable, only a separator or a quote can remain).
inline std::string CsvField(const std::string& s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    q += '"';
    return q;
}

// Decimal texts of 0 .. N-1, four bytes each (the digits, then zeros),
// or two digits each with a leading zero.
template <int N, bool Padded>
struct Digits {
    char text[N][4];
    uint8_t length[N];
    constexpr Digits() : text(), length()
    {
        for (int v = 0; v < N; ++v) {
            int len = 1;
            for (int x = v; x >= 10; x /= 10) ++len;
            if (Padded && len < 2) len = 2;
            for (int k = len - 1, x = v; k >= 0; --k, x /= 10) text[v][k] = static_cast<char>('0' + x % 10);
            length[v] = static_cast<uint8_t>(len);
        }
    }
};
constexpr Digits<10000, false> kNumbers{};
constexpr Digits<100, true> kTwoDigits{};

// The export lines "entry,index,TypeCode,Channel,Aux,Distance,Extra,Stamp,Size"
// (and, with --time, ",utc_ms" before the line break: the caller's line end),
// made for speed (an entry has millions of them). Each line is a few copies
// of texts kept ready: "entry,I" where I is the index divided by 100 (made
// again every 100 lines), the last two digits of the index from a table,
// ",TypeCode,Channel,Aux," and ",Extra,Stamp,Size\n", which mostly stay the
// same from one record to the next (made again when they change), and the
// distance, from a table while it is below 10000. Short texts are copied in
// whole steps of 8, 16 or 32 bytes (the target has room beyond the line).
class LineFormatter {
public:
    static constexpr size_t kStep = 32;
    // The longest line end: a time column of up to 15 digits and the break.
    static constexpr size_t kEndMost = 1 + 15 + 1;
    // The longest line beyond its entry name: ",index" of 20 digits, the
    // eight fields (at most ",-2147483648" each) and the line end.
    static constexpr size_t kLineMost = 1 + 20 + 2 * (1 + 3) + (1 + 6) + 4 * (1 + 11) + kEndMost;

    // Room a text needs beyond its last line of `field` (the whole steps).
    static size_t LineRoom(const std::string& field) { return field.size() + kLineMost + kStep; }

    // Formats the records nodes[from, count) of entry `field`, whose first
    // record has the index `first`, into text[size, capacity) while the
    // longest line still fits, each line ending with `end` (at most kEndMost
    // bytes); moves `size` on and returns the index (into `nodes`) of the
    // first record not formatted.
    int32_t Format(const std::string& field, uint64_t first, const LaserNode* nodes, int32_t from, int32_t count,
                   char* text, size_t capacity, size_t& size, std::string_view end = "\n")
    {
        if (from >= count) return count;
        if (end != tail_.end) {
            tail_.end.assign(end.substr(0, kEndMost));
            tail_.length = 0;  // made again with the new end
        }
        const size_t room = LineRoom(field);
        if (capacity < size + room) return from;
        char* p = text + size;
        char* const last = text + capacity - room;  // a line may start up to here
        const uint64_t index = first + static_cast<uint64_t>(from);
        head_.assign(field);
        head_ += ',';
        fieldLen_ = head_.size();
        SetHundreds(index / 100);
        unsigned low = static_cast<unsigned>(index % 100);
        int32_t i = from;
        while (i < count && p <= last) {
            if (headLen_ <= kStep && mid_.Short() && tail_.Short()) i = Short(nodes, i, count, p, last, low);
            if (i == count || p > last) break;
            // Any line: a long head or field text, or the first of a new one.
            const LaserNode& n = nodes[i++];
            p = Copy(p, head_.data(), headLen_);
            std::memcpy(p, lowText_[low], 2);
            p += lowLength_[low];
            if (++low == 100) {
                low = 0;
                SetHundreds(hundreds_ + 1);
            }
            const auto* const bytes = reinterpret_cast<const unsigned char*>(&n);
            p = mid_.Put(p, bytes + offsetof(LaserNode, TypeCode));
            p = Number(p, n.Distance);
            p = tail_.Put(p, bytes + offsetof(LaserNode, Extra));
        }
        size = static_cast<size_t>(p - text);
        return i;
    }

private:
    // Lines while the head is 32 bytes or shorter, both field texts are made
    // and 16 bytes or shorter, and the records' fields match them, with each
    // text held in registers (stores through `p` may alias the members, which
    // would otherwise be loaded again on every line). Returns the first
    // record it did not format.
    int32_t Short(const LaserNode* nodes, int32_t i, int32_t count, char*& out, const char* last, unsigned& low)
    {
        char head[kStep], mid[16], tail[16];
        std::memcpy(head, head_.data(), kStep);
        std::memcpy(mid, mid_.text, 16);
        std::memcpy(tail, tail_.text, 16);
        const size_t headLen = headLen_, midLen = mid_.length, tailLen = tail_.length;
        uint32_t midKey;
        uint64_t tailKey0;
        uint32_t tailKey1;
        std::memcpy(&midKey, mid_.key, 4);
        std::memcpy(&tailKey0, tail_.key, 8);
        std::memcpy(&tailKey1, tail_.key + 8, 4);
        const char(*const lowText)[4] = lowText_;
        const uint8_t* const lowLength = lowLength_;
        char* p = out;
        for (; i < count && p <= last; ++i) {
            const auto* const bytes = reinterpret_cast<const unsigned char*>(nodes + i);
            uint32_t m;
            uint64_t t0;
            uint32_t t1;
            std::memcpy(&m, bytes + offsetof(LaserNode, TypeCode), 4);
            std::memcpy(&t0, bytes + offsetof(LaserNode, Extra), 8);
            std::memcpy(&t1, bytes + offsetof(LaserNode, Extra) + 8, 4);
            if (((m ^ midKey) | (t0 ^ tailKey0) | (t1 ^ tailKey1)) != 0) break;
            std::memcpy(p, head, kStep);
            p += headLen;
            std::memcpy(p, lowText[low], 2);
            p += lowLength[low];
            std::memcpy(p, mid, 16);
            p += midLen;
            p = Number(p, nodes[i].Distance);
            std::memcpy(p, tail, 16);
            p += tailLen;
            if (++low == 100) {
                low = 0;
                SetHundreds(hundreds_ + 1);
                ++i;
                break;  // the head changed
            }
        }
        out = p;
        return i;
    }

    // Copies n bytes in a whole step where one covers them (the source and
    // the target have room for a step beyond the text).
    static char* Copy(char* p, const char* text, size_t n)
    {
        if (n <= 8)
            std::memcpy(p, text, 8);
        else if (n <= 16)
            std::memcpy(p, text, 16);
        else if (n <= kStep)
            std::memcpy(p, text, kStep);
        else
            std::memcpy(p, text, n);
        return p + n;
    }

    static char* Number(char* p, int64_t v)
    {
        if (static_cast<uint64_t>(v) < 10000) {
            std::memcpy(p, kNumbers.text[v], 4);  // a text always has room beyond the line
            return p + kNumbers.length[v];
        }
        return std::to_chars(p, p + 21, v).ptr;
    }

    // head_ = "entry," and the index divided by 100 (none below 100), then
    // a step of room; the last two digits of the index follow from a table.
    void SetHundreds(uint64_t hundreds)
    {
        hundreds_ = hundreds;
        head_.resize(fieldLen_);
        if (hundreds > 0) {
            char num[24];
            head_.append(num, std::to_chars(num, num + sizeof num, hundreds).ptr);
        }
        headLen_ = head_.size();
        head_.resize(headLen_ + kStep, '\0');
        lowText_ = hundreds > 0 ? kTwoDigits.text : kNumbers.text;
        lowLength_ = hundreds > 0 ? kTwoDigits.length : kNumbers.length;
    }

    // Three fields of a record as the text ",a,b,c" and a closing text,
    // made again only when their bytes in the record change.
    template <class A, class B, class C>
    struct FieldText {
        static constexpr size_t kKey = sizeof(A) + sizeof(B) + sizeof(C);
        unsigned char key[kKey] = {};
        char text[3 * 12 + kEndMost + kStep] = {};  // a step of room after the text
        size_t length = 0;
        std::string end;  // the closing text

        explicit FieldText(std::string_view close) : end(close) {}
        bool Short() const { return length > 0 && length <= 16; }
        // `fields` points at the three fields in the record, packed.
        char* Put(char* p, const void* fields)
        {
            if (length == 0 || std::memcmp(key, fields, kKey) != 0) Make(fields);
            return Copy(p, text, length);
        }
        void Make(const void* fields)
        {
            std::memcpy(key, fields, kKey);
            A a;
            B b;
            C c;
            std::memcpy(&a, key, sizeof a);
            std::memcpy(&b, key + sizeof a, sizeof b);
            std::memcpy(&c, key + sizeof a + sizeof b, sizeof c);
            char* t = text;
            *t++ = ',';
            t = Number(t, a);
            *t++ = ',';
            t = Number(t, b);
            *t++ = ',';
            t = Number(t, c);
            std::memcpy(t, end.data(), end.size());
            t += end.size();
            length = static_cast<size_t>(t - text);
        }
    };

    std::string head_;
    size_t fieldLen_ = 0;  // "entry," in head_
    size_t headLen_ = 0;
    uint64_t hundreds_ = 0;
    const char (*lowText_)[4] = nullptr;
    const uint8_t* lowLength_ = nullptr;
    FieldText<uint8_t, uint8_t, int16_t> mid_{","};  // ",TypeCode,Channel,Aux,"
    FieldText<int32_t, int32_t, int32_t> tail_{"\n"};  // ",Extra,Stamp,Size" and the line end
};

}  // namespace klbtool
