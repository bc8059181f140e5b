#pragma once
// The sensor's ASCII reply protocol as the Set page reads it: assembling
// received bytes into text lines, and reading a "#RS" reply line into its
// key and numbers. Plain C++ (no widgets) so that the fuzzer and the unit
// tests can drive it directly; the main window applies the results.

#include <cstdint>
#include <string_view>

namespace klb {

// Longest line kept: a run of this many printable characters is shown as a
// line of its own without being parsed.
constexpr int kReplyLineMax = 101;

// Where completed lines go.
class ReplyLineSink {
public:
    virtual ~ReplyLineSink() = default;
    // Whether 1- and 2-character lines are shown (they are in the sensor's
    // text output mode).
    virtual bool ShowsShortLines() const = 0;
    // A line for the log.
    virtual void ShowLine(const char* text, int length) = 0;
    // Every completed line (shown or not), to be parsed as a reply.
    virtual void ReplyLine(const char* text, int length) = 0;
};

// Appends `count` bytes to the partial line `line` (kReplyLineMax chars,
// `length` of them in use; 0 <= length < kReplyLineMax between calls).
// CR or LF completes a non-empty line; any byte outside 0x20..0x7E discards
// the partial line.
void CollectReplyBytes(char* line, int32_t& length, const uint8_t* data, int count, ReplyLineSink& sink);

enum class ReplyKey : uint8_t {
    None,
    Baud,  // "#RSBA,"  baud rate
    Average,  // "#RSAV,"  averaging count
    OutputType,  // "#RSOT,"  output type
    PulseTime,  // "#RSDT,"  pulse time
    Distance,  // "#RSDIS," nearest, farthest
    Interval,  // "#RSDO1," interval start, interval end
    Modes,  // "#RSDO2," DO1 mode, DO2 mode
};

struct ReplyFields {
    ReplyKey key = ReplyKey::None;
    int32_t first = 0;
    int32_t second = 0;  // 0 for one-number replies
};

// Reads one completed line. Lines that are no reply give key None.
ReplyFields ParseReplyFields(const char* line, int length);

// Reads a number from `pos`: spaces are skipped anywhere, digits accumulate
// (wrapping modulo 2^32 like the sensor tool's 32-bit arithmetic), any other
// character or the end of the line ends it. `pos` is left on the character
// that ended it (or at `length`). No digits give 0.
int32_t ReadReplyNumber(const char* line, int length, int& pos);

// The conversion of a typed number: an optional sign followed by decimal
// digits and nothing else, within the signed 32-bit range.
bool ParseDecimalInt32(std::string_view text, int32_t& value);

}  // namespace klb
