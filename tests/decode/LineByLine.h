#pragma once
// The reference the event-line run parser is checked against (by the unit
// tests and the fuzzer): find every line and parse it on its own, the
// straightforward way, without the run parser's comma cache.

#include "decode/Lasernode.h"

#include <cstdint>

inline int32_t LineByLine(LaserNode* out, int32_t capacity, const uint8_t* text, int32_t n)
{
    if (n < 11) return 0;
    int32_t count = 0;
    int32_t i = 0;
    while (i < n && count < capacity) {
        while (i < n && text[i] != '#') ++i;
        if (i >= n) break;
        const int32_t start = i;
        int32_t end = start;
        while (true) {
            const uint8_t c = text[end++];
            if (c == '\r' || c == '\n' || end >= n || text[end] == '#') break;
        }
        if (end - start > 8 && TLaserDecode::ParseCartLine(out + count, text + start, n - start)) ++count;
        i = end;
    }
    return count;
}
