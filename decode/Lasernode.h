#pragma once
// Decoded sensor records and the stream decoder.

#include <cstdint>

#pragma pack(push, 1)
// One decoded record: a frame (3-, 4- or 5-byte) or a "#CART" event line.
struct LaserNode {
    uint8_t TypeCode;  // vehicle type cache of the vehicle views; 0 from the decoder
    uint8_t Channel;  // laser number
    int16_t Aux;  // 7, angle/marker code, energy or event code, by kind
    int32_t Distance;  // centimetres (frames) or first event field
    int32_t Extra;  // fourth event field (second for 0xF4)
    int32_t Stamp;  // second event field (fourth for 0xF4)
    int32_t Size;  // third event field
};
#pragma pack(pop)
static_assert(sizeof(LaserNode) == 20, "LaserNode is a 20-byte record");

namespace klb {
// A 4-byte frame's Aux below this is an angle (1/16 degree); from here up it
// is a scan marker code (the first one the period), which carries a value,
// not a distance, in its distance field.
constexpr int kScanPeriodMarker = 5760;
}  // namespace klb

// Receives progress while a large buffer is decoded (history loading);
// live decoding passes none.
class IDecodeProgress {
public:
    virtual ~IDecodeProgress() = default;
    // text is UTF-8; position and maximum count 256 KiB units of input.
    virtual void SetProgress(const char* text, int32_t position, int32_t maximum) = 0;
};

class TLaserDecode {
public:
    explicit TLaserDecode(uint8_t formatCode);
    virtual ~TLaserDecode() = default;

    uint8_t FormatCode() const { return FormatCode_; }

    // Decodes `length` bytes into at most `capacity` records at `out`;
    // returns the number written. Never reads past the input or writes past
    // the capacity, never throws.
    int32_t DecodeStream(LaserNode* out, int32_t capacity, const uint8_t* data, int32_t length, int32_t DisMax,
                         IDecodeProgress* progress = nullptr) const;

    static bool DecodeFrame3(LaserNode* node, const uint8_t* a, int32_t DisMax);
    static bool DecodeFrame4(LaserNode* node, const uint8_t* a, int32_t DisMax);
    static bool DecodeFrame5(LaserNode* node, const uint8_t* a, int32_t DisMax);
    static int32_t FindFrameEnd(const uint8_t* data, int32_t length);
    static int32_t ParseTextRun(LaserNode* out, int32_t capacity, const uint8_t* text, int32_t length);
    static bool ParseCartLine(LaserNode* node, const uint8_t* text, int32_t length);
    static uint8_t GetCrcPackage3Byte(const uint8_t* a);
    static uint8_t GetCrcPackage4Byte(const uint8_t* a);
    static uint8_t GetCrcPackage5Byte(const uint8_t* a);

    // How much of `data` can be decoded now when more of the stream may
    // follow, such that decoding it, then the rest with the bytes that follow,
    // gives what decoding the stream in one piece gives: everything up to its
    // last frame terminator byte, and further up to the CR LF that ends a
    // "#CART" event line when at least kTextRest bytes follow that line. (The
    // decoder reads text up to two bytes before the next terminator, so with
    // fewer bytes after it a line's text may yet reach into a frame, and it
    // reads nothing from a run of text shorter than 11 bytes.)
    //   A "#CART" line counts as complete once the four commas its fields
    //   are read from have come too (the decoder reads missing fields from
    //   the text that follows a line). A CR at the very end waits for its LF.
    //   A rest longer than `carryLimit` bytes cannot be a frame or a line:
    //   the cut then falls before its last "#" or kTextRest bytes before its
    //   end, so the rest held never exceeds the limit.
    static constexpr int32_t kTextRest = 13;
    static int32_t DecodableLength(const uint8_t* data, int32_t length, int32_t carryLimit);

    static const char* const ProgressText;  // "解析数据文件...", context "Progress"

private:
    uint8_t FormatCode_;
};
