#pragma once
// A stream of everything the decoder meets, in every order: frames of each
// kind (some with bad checks), "#CART" event lines (some without their CR or
// LF, some short of fields), loose text with commas, "#", CR and LF, frame
// fragments and stray terminators. Event lines are followed by frames of
// every kind, so it holds the junctions where text and frames meet. Tests
// compare what a reader gives for it, however it is cut, with one decode of
// the whole (WholeDecode).

#include "decode/Lasernode.h"
#include "tools/klbsim/FrameEncoder.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace klbtest {

inline std::vector<uint8_t> MixedStream(uint32_t seed, int items)
{
    std::mt19937 rng(seed);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<uint8_t> out;
    const auto add = [&](const auto& b) { out.insert(out.end(), b.begin(), b.end()); };
    const auto text = [&](const std::string& t) { out.insert(out.end(), t.begin(), t.end()); };
    int textRun = 0;  // event lines since the last frame: kept few, as a sensor sends them
    for (int i = 0; i < items; ++i) {
        int kind = pick(0, 11);
        if (textRun >= 4 && kind >= 6) kind = pick(0, 5);
        textRun = kind >= 6 ? textRun + 1 : 0;
        const bool bad = pick(0, 9) == 0;
        switch (kind) {
        case 0:
        case 1: {
            const auto f = klbsim::Encode3(pick(0, 7), pick(0, 32767));
            add(bad ? klbsim::WithBadCheck(f, pick(1, 7)) : f);
            break;
        }
        case 2: {
            const auto f = klbsim::Encode4(pick(0, 4095), pick(0, 8191));
            add(bad ? klbsim::WithBadCheck(f, pick(1, 7)) : f);
            break;
        }
        case 3: {
            const auto f = klbsim::Encode5(pick(0, 1), pick(0, 16383), pick(0, 65535));
            add(bad ? klbsim::WithBadCheck(f, pick(1, 7)) : f);
            break;
        }
        case 4:  // a fragment: one byte and a terminator, or a stray terminator
            if (pick(0, 1)) out.push_back(uint8_t(pick(0, 0x7F)));
            out.push_back(uint8_t(pick(0x80, 0xFF)));
            break;
        case 5: {  // a frame's start cut off by a gap in the sensor's output
            const auto f = klbsim::Encode5(pick(0, 1), pick(0, 16383), pick(0, 65535));
            out.insert(out.end(), f.begin(), f.begin() + pick(1, 4));
            break;
        }
        case 6:
        case 7:
        case 8: {  // a complete event line
            const std::string f2 = pick(0, 2) ? std::to_string(pick(0, 99999)) : "0x" + std::to_string(pick(10, 99));
            std::string line = klbsim::CartLine(pick(0xE0, 0xFF), pick(0, 99999), f2, pick(0, 999), pick(0, 999));
            if (pick(0, 7) == 0) line.pop_back();  // CR alone
            text(line);
            break;
        }
        case 9: {  // an event line short of fields, or cut before its end
            static const char* const shorts[] = {"#CARTE1,5\r\n", "#CARTF4,7,8\r\n", "#CARTE2,",
                                                 "#CARTE3,1,2,3", "#CARTEA,9\n",     "#CARTE1,5"};
            text(shorts[pick(0, 5)]);
            break;
        }
        default: {  // loose text
            static const char alphabet[] = "#,0123456789 CARTEFx\r\n";
            const int n = pick(1, 12);
            for (int k = 0; k < n; ++k) out.push_back(uint8_t(alphabet[pick(0, int(sizeof alphabet) - 2)]));
            break;
        }
        }
    }
    return out;
}

// Short streams where an event line meets the frame after it: the decoder
// reads text up to two bytes before the next terminator, so whether the
// frame after a line is read as a 5-, 4- or 3-byte frame depends on the text
// before it. Each ends with a frame (or the line) and is cut anywhere by the
// tests.
struct NamedStream {
    const char* what;
    std::vector<uint8_t> bytes;
};
inline std::vector<NamedStream> JunctionStreams()
{
    using Bytes = std::vector<uint8_t>;
    const auto bytes = [](const auto& b) { return Bytes(b.begin(), b.end()); };
    const auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Bytes line = bytes(std::string("#CARTE1,2,3,4,5\r\n"));
    const Bytes f3 = bytes(klbsim::Encode3(0, 1234));
    const Bytes f4 = bytes(klbsim::Encode4(321, 100));
    const Bytes f5 = bytes(klbsim::Encode5(1, 456, 789));
    return {
        {"a line, then a 5-byte frame", cat({f3, line, f5})},
        {"a line, then a 4-byte frame", cat({f3, line, f4})},
        {"a line, then a 3-byte frame", cat({f3, line, f3})},
        {"a line ended by CR alone, then a 5-byte frame", cat({f3, bytes(std::string("#CARTE1,2,3,4,5\r")), f5})},
        {"two lines, then a 5-byte frame", cat({f3, line, line, f5})},
        {"a line short of fields, a line, a 4-byte frame", cat({f3, bytes(std::string("#CARTE1,5\r\n")), line, f4})},
        {"a line, then text, then a 5-byte frame", cat({f3, line, bytes(std::string("#CA,1")), f5})},
        {"a line, then a line cut short by a 3-byte frame", cat({f3, line, bytes(std::string("#CARTE1,5")), f3})},
        {"a line at the end of the stream", cat({f3, line})},
    };
}

// One decode of the whole stream: the records every reader must give.
inline std::vector<LaserNode> WholeDecode(const std::vector<uint8_t>& stream, int32_t disMax)
{
    std::vector<LaserNode> out(stream.size() / 3 + 1);
    const TLaserDecode decoder(3);
    out.resize(
        size_t(decoder.DecodeStream(out.data(), int32_t(out.size()), stream.data(), int32_t(stream.size()), disMax)));
    return out;
}

inline bool SameRecords(const std::vector<LaserNode>& a, const std::vector<LaserNode>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(LaserNode)) == 0);
}

}  // namespace klbtest
