#pragma once
// An independent reader of the sensor byte stream for the simulator's tests:
// written from the wire layouts, sharing no code with the encoder.

#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace simtest {

inline int Ones(uint8_t b) {
    int n = 0;
    for (int i = 0; i < 8; ++i) n += (b >> i) & 1;
    return n;
}

// (sum of the 1-bits of every byte after the first) mod 8 == bits 6..4 of the first.
inline bool CheckMatches(const uint8_t* f, std::size_t n) {
    int sum = 0;
    for (std::size_t i = 1; i < n; ++i) sum += Ones(f[i]);
    return (sum % 8) == ((f[0] >> 4) & 7);
}

struct Item {
    int kind = 0;  // 3, 4, 5 frame bytes; 0 event line
    bool checkOk = false;
    int channel = 0;
    int distance = 0;
    int angle = 0;   // 4-byte
    int energy = 0;  // 5-byte, 16 bits unsigned
    std::string line;
};

inline Item DecodeFrame(const uint8_t* f, std::size_t n) {
    Item it;
    it.kind = static_cast<int>(n);
    it.checkOk = CheckMatches(f, n);
    if (n == 3) {
        it.channel = (f[0] >> 1) & 7;
        it.distance = (f[0] & 1) * 16384 + (f[1] & 0x7F) * 128 + (f[2] & 0x7F);
    } else if (n == 4) {
        it.distance = ((f[0] & 0x0F) * 128 + (f[1] & 0x7F)) * 2 + ((f[2] >> 6) & 1);
        it.angle = (f[2] & 0x3F) * 128 + (f[3] & 0x7F);
    } else if (n == 5) {
        it.distance = (f[1] & 0x7F) * 128 + (f[2] & 0x7F);
        it.energy = (f[0] & 3) * 16384 + (f[3] & 0x7F) * 128 + (f[4] & 0x7F);
        it.channel = (f[3] >> 3) & 1;
    }
    return it;
}

struct Parsed {
    std::vector<Item> items;
    std::size_t malformed = 0;  // pieces that are neither a frame nor an event line
    std::size_t tail = 0;       // bytes of an incomplete item at the end
    std::size_t frames = 0;
    std::size_t badChecks = 0;
    std::size_t eventLines = 0;
};

// Every byte must belong to a 3/4/5-byte frame (bit 7 set on the last byte
// only) or to a "#CART" line ended by CR LF; an incomplete piece at the end
// is reported as `tail`.
inline Parsed ParseStream(const uint8_t* data, std::size_t n) {
    static const std::regex kLine(R"(#CART[EF][0-9A-F],[0-9]+,[0-9A-Fa-fXx]{0,10},[0-9]+,[0-9]+\r\n)");
    Parsed r;
    std::size_t p = 0;
    while (p < n) {
        if (n - p >= 5 && std::string(reinterpret_cast<const char*>(data + p), 5) == "#CART") {
            std::size_t e = p;
            while (e < n && data[e] != '\n') ++e;
            if (e == n) break;  // line not finished yet
            Item it;
            it.line.assign(reinterpret_cast<const char*>(data + p), e + 1 - p);
            if (std::regex_match(it.line, kLine)) {
                r.items.push_back(it);
                ++r.eventLines;
            } else {
                ++r.malformed;
            }
            p = e + 1;
            continue;
        }
        std::size_t e = p;
        while (e < n && !(data[e] & 0x80)) ++e;
        if (e == n) break;
        const std::size_t len = e + 1 - p;
        if (len >= 3 && len <= 5) {
            Item it = DecodeFrame(data + p, len);
            ++r.frames;
            if (!it.checkOk) ++r.badChecks;
            r.items.push_back(it);
        } else {
            ++r.malformed;
        }
        p = e + 1;
    }
    r.tail = n - p;
    return r;
}

inline Parsed ParseStream(const std::vector<uint8_t>& v) { return ParseStream(v.data(), v.size()); }

}  // namespace simtest
