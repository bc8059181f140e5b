// Stream decoder for the sensors' 3-, 4- and 5-byte frames and "#CART"
// event lines. Pure C++: the same file builds into the application and,
// with clang's sanitizers, into the fuzzer.

#include "decode/Lasernode.h"
#include "platform/Translate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

const char* const TLaserDecode::ProgressText = KLB_TRANSLATE_NOOP("Progress", "解析数据文件...");

namespace {

// Number of set bits of every byte value: the sensors' check table.
constexpr std::array<uint8_t, 256> MakeBitCounts()
{
    std::array<uint8_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(std::popcount(v));
    return table;
}
constexpr std::array<uint8_t, 256> cbit = MakeBitCounts();

constexpr int32_t kProgressShift = 18;  // 256 KiB units of input

inline unsigned ReceivedCheck(const uint8_t* a) { return (a[0] >> 4) & 7u; }
inline unsigned Crc3(const uint8_t* a) { return (cbit[a[1]] + cbit[a[2]]) & 7u; }
inline unsigned Crc4(const uint8_t* a) { return (cbit[a[1]] + cbit[a[2]] + cbit[a[3]]) & 7u; }
inline unsigned Crc5(const uint8_t* a) { return (cbit[a[1]] + cbit[a[2]] + cbit[a[3]] + cbit[a[4]]) & 7u; }

inline void WriteFrame(LaserNode* node, uint8_t channel, int16_t aux, int32_t distance)
{
    LaserNode n;
    n.TypeCode = 0;
    n.Channel = channel;
    n.Aux = aux;
    n.Distance = distance;
    n.Extra = 0;
    n.Stamp = 0;
    n.Size = 0;
    *node = n;
}

inline bool Frame3(LaserNode* node, const uint8_t* a, int32_t disMax)
{
    if (Crc3(a) != ReceivedCheck(a)) return false;
    const int32_t distance = (a[0] & 1) * 16384 + (a[1] & 0x7F) * 128 + (a[2] & 0x7F);
    if (distance > disMax) return false;
    WriteFrame(node, static_cast<uint8_t>((a[0] >> 1) & 7), 7, distance);
    return true;
}

inline bool Frame4(LaserNode* node, const uint8_t* a, int32_t disMax)
{
    if (Crc4(a) != ReceivedCheck(a)) return false;
    const int32_t distance = ((a[0] & 0x0F) * 128 + (a[1] & 0x7F)) * 2 + ((a[2] >> 6) & 1);
    const int32_t angle = (a[2] & 0x3F) * 128 + (a[3] & 0x7F);
    // Markers carry a code in the distance field, so the limit is not theirs.
    if (distance >= disMax && angle < klb::kScanPeriodMarker) return false;
    WriteFrame(node, 0, static_cast<int16_t>(angle), distance);
    return true;
}

inline bool Frame5(LaserNode* node, const uint8_t* a, int32_t disMax)
{
    if (Crc5(a) != ReceivedCheck(a)) return false;
    const int32_t distance = (a[1] & 0x7F) * 128 + (a[2] & 0x7F);
    if (distance > disMax) return false;
    const uint32_t energy = (a[0] & 3u) * 16384u + (a[3] & 0x7Fu) * 128u + (a[4] & 0x7Fu);
    // 16-bit energy in a signed field: 32768 and up read back negative.
    WriteFrame(node, static_cast<uint8_t>((a[3] >> 3) & 1), static_cast<int16_t>(static_cast<uint16_t>(energy)),
               distance);
    return true;
}

// Eight bytes in stream order, first byte in the low bits.
inline uint64_t Load8(const uint8_t* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

constexpr uint64_t kTopBits = 0x8080808080808080ull;

inline int32_t FindEnd(const uint8_t* data, int32_t length)
{
    int32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const uint64_t m = Load8(data + i) & kTopBits;
        if (m) return i + (std::countr_zero(m) >> 3);
    }
    for (; i < length; ++i)
        if (data[i] & 0x80) return i;
    return length;
}

// ---- "#CART" event lines -------------------------------------------------

inline bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
inline int HexValue(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decimal field: digits, spaces skipped, anything else ends it. Values past
// 32 bits wrap like the sensor tools' 32-bit accumulator instead of being
// undefined.
int32_t ReadDecimal(const uint8_t* p, const uint8_t* end)
{
    uint32_t value = 0;
    for (; p < end; ++p) {
        const uint8_t c = *p;
        if (c == ' ') continue;
        if (!IsDigit(c)) break;
        value = value * 10u + static_cast<uint32_t>(c - '0');
    }
    return static_cast<int32_t>(value);
}

// Field 2: up to 10 characters of 0-9, A-F, a-f, X, x (spaces skipped),
// converted as decimal or, with an "0x"/"x" prefix, as a 32-bit hex pattern.
// Anything that does not convert gives 0.
int32_t ReadField2(const uint8_t* p, const uint8_t* end)
{
    uint8_t text[10];
    int n = 0;
    for (; p < end && n < 10; ++p) {
        const uint8_t c = *p;
        if (c == ' ') continue;
        if (HexValue(c) < 0 && c != 'x' && c != 'X') break;
        text[n++] = c;
    }
    if (n == 0) return 0;
    int start = -1;
    if (text[0] == 'x' || text[0] == 'X')
        start = 1;
    else if (n >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        start = 2;
    if (start >= 0) {
        const int digits = n - start;
        if (digits < 1 || digits > 8) return 0;
        uint32_t value = 0;
        for (int i = start; i < n; ++i) {
            const int h = HexValue(text[i]);
            if (h < 0) return 0;
            value = (value << 4) | static_cast<uint32_t>(h);
        }
        return static_cast<int32_t>(value);
    }
    uint64_t value = 0;  // at most 10 digits: fits
    for (int i = 0; i < n; ++i) {
        if (!IsDigit(text[i])) return 0;
        value = value * 10u + static_cast<uint64_t>(text[i] - '0');
    }
    return value > 2147483647u ? 0 : static_cast<int32_t>(value);
}

inline const uint8_t* FindComma(const uint8_t* p, const uint8_t* end)
{
    return static_cast<const uint8_t*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
}

// Checks "#CART" + code; returns the code or -1.
int CartCode(const uint8_t* text, int32_t length)
{
    if (length < 9) return -1;
    if (std::memcmp(text + 1, "CART", 4) != 0) return -1;
    int high;
    if (text[5] == 'E')
        high = 0xE;
    else if (text[5] == 'F')
        high = 0xF;
    else
        return -1;
    const uint8_t low = text[6];
    int lowValue;
    if (low >= '0' && low <= '9')
        lowValue = low - '0';
    else if (low >= 'A' && low <= 'F')
        lowValue = low - 'A' + 10;
    else
        return -1;
    return high * 16 + lowValue;
}

void WriteEvent(LaserNode* node, int code, int32_t f1, int32_t f2, int32_t f3, int32_t f4)
{
    LaserNode n;
    n.TypeCode = 0;
    n.Channel = 0;
    n.Aux = static_cast<int16_t>(code);
    n.Distance = f1;
    n.Size = f3;
    if (code == 0xF4) {
        n.Extra = f2;
        n.Stamp = f4;
    } else {
        n.Stamp = f2;
        n.Extra = f4;
    }
    *node = n;
}

// The fields of a line are taken from the first four commas at or after its
// position 5, searched up to the end of the run, so consecutive lines often
// share commas. Within one run the line starts only move forward; this cache
// keeps the next few commas with their parsed fields so that a run full of
// short or comma-less lines still costs one pass instead of one pass per line.
class CommaCache {
public:
    CommaCache(const uint8_t* text, int32_t length) : text_(text), length_(length) {}

    // Fields for the line starting at `lineStart`; false when the line has
    // no comma after position 5 or nothing follows that comma.
    bool Fields(int32_t lineStart, int32_t& f1, int32_t& f2, int32_t& f3, int32_t& f4)
    {
        const int32_t from = lineStart + 5;
        while (count_ > 0 && entries_[0].pos < from) Drop();
        if (scan_ < from) scan_ = from;
        while (count_ < 4 && scan_ < length_) {
            const uint8_t* c = FindComma(text_ + scan_, text_ + length_);
            if (!c) {
                scan_ = length_;
                break;
            }
            Entry& e = entries_[count_++];
            e.pos = static_cast<int32_t>(c - text_);
            e.decimal = ReadDecimal(c + 1, text_ + length_);
            e.field2 = ReadField2(c + 1, text_ + length_);
            scan_ = e.pos + 1;
        }
        if (count_ == 0 || entries_[0].pos + 1 >= length_) return false;
        f1 = entries_[0].decimal;
        f2 = count_ > 1 ? entries_[1].field2 : 0;
        f3 = count_ > 2 ? entries_[2].decimal : 0;
        f4 = count_ > 3 ? entries_[3].decimal : 0;
        return true;
    }

private:
    struct Entry {
        int32_t pos;
        int32_t decimal;
        int32_t field2;
    };
    void Drop()
    {
        for (int i = 1; i < count_; ++i) entries_[i - 1] = entries_[i];
        --count_;
    }

    const uint8_t* text_;
    int32_t length_;
    int32_t scan_ = 0;
    Entry entries_[4] = {};
    int count_ = 0;
};

int32_t TextRun(LaserNode* out, int32_t capacity, const uint8_t* text, int32_t n)
{
    if (!out || !text || capacity <= 0 || n < 11) return 0;
    CommaCache commas(text, n);
    int32_t count = 0;
    int32_t i = 0;
    while (i < n && count < capacity) {
        const void* hash = std::memchr(text + i, '#', static_cast<size_t>(n - i));
        if (!hash) break;
        const int32_t start = static_cast<int32_t>(static_cast<const uint8_t*>(hash) - text);
        // The line ends after a CR or LF, before the next "#", or at the end.
        int32_t end = start;
        for (;;) {
            const uint8_t c = text[end];
            ++end;
            if (c == '\r' || c == '\n') break;
            if (end >= n || text[end] == '#') break;
        }
        if (end - start > 8) {
            const int code = CartCode(text + start, n - start);
            int32_t f1, f2, f3, f4;
            if (code >= 0 && commas.Fields(start, f1, f2, f3, f4)) {
                WriteEvent(out + count, code, f1, f2, f3, f4);
                ++count;
            }
        }
        i = end;
    }
    return count;
}

}  // namespace

TLaserDecode::TLaserDecode(uint8_t formatCode) : FormatCode_(formatCode) {}

uint8_t TLaserDecode::GetCrcPackage3Byte(const uint8_t* a) { return a ? static_cast<uint8_t>(Crc3(a)) : 0; }
uint8_t TLaserDecode::GetCrcPackage4Byte(const uint8_t* a) { return a ? static_cast<uint8_t>(Crc4(a)) : 0; }
uint8_t TLaserDecode::GetCrcPackage5Byte(const uint8_t* a) { return a ? static_cast<uint8_t>(Crc5(a)) : 0; }

bool TLaserDecode::DecodeFrame3(LaserNode* node, const uint8_t* a, int32_t DisMax)
{
    return node && a && Frame3(node, a, DisMax);
}

bool TLaserDecode::DecodeFrame4(LaserNode* node, const uint8_t* a, int32_t DisMax)
{
    return node && a && Frame4(node, a, DisMax);
}

bool TLaserDecode::DecodeFrame5(LaserNode* node, const uint8_t* a, int32_t DisMax)
{
    return node && a && Frame5(node, a, DisMax);
}

int32_t TLaserDecode::FindFrameEnd(const uint8_t* data, int32_t length)
{
    if (!data || length <= 0) return 0;
    return FindEnd(data, length);
}

int32_t TLaserDecode::ParseTextRun(LaserNode* out, int32_t capacity, const uint8_t* text, int32_t length)
{
    return TextRun(out, capacity, text, length);
}

bool TLaserDecode::ParseCartLine(LaserNode* node, const uint8_t* text, int32_t length)
{
    if (!node || !text) return false;
    const int code = CartCode(text, length);
    if (code < 0) return false;
    const uint8_t* end = text + length;
    const uint8_t* c1 = FindComma(text + 5, end);
    if (!c1 || c1 + 1 >= end) return false;
    int32_t f2 = 0, f3 = 0, f4 = 0;
    const int32_t f1 = ReadDecimal(c1 + 1, end);
    // A field never holds a comma, so "past the next comma after the field"
    // is the comma after the previous one.
    if (const uint8_t* c2 = FindComma(c1 + 1, end)) {
        f2 = ReadField2(c2 + 1, end);
        if (const uint8_t* c3 = FindComma(c2 + 1, end)) {
            f3 = ReadDecimal(c3 + 1, end);
            if (const uint8_t* c4 = FindComma(c3 + 1, end)) f4 = ReadDecimal(c4 + 1, end);
        }
    }
    WriteEvent(node, code, f1, f2, f3, f4);
    return true;
}

int32_t TLaserDecode::DecodeStream(LaserNode* out, int32_t capacity, const uint8_t* data, int32_t length,
                                   int32_t DisMax, IDecodeProgress* progress) const
{
    if (!out || !data || capacity <= 0 || length <= 0) return 0;
    const uint8_t* p = data;
    int32_t r = length;
    int32_t k = 0;
    int32_t lastBlock = 0;
    const int32_t maxBlock = length >> kProgressShift;

    while (r > 2 && k < capacity) {
        if (p[0] & 0x80) {  // a frame never starts with a terminator
            ++p;
            --r;
            continue;
        }
        if (progress) {
            const int32_t block = (length - r) >> kProgressShift;
            if (block != lastBlock) {
                lastBlock = block;
                progress->SetProgress(ProgressText, block, maxBlock);
            }
        }
        // The distance to the next terminator picks the frame kind; the
        // common short frames are tested without a call. (Decoding all
        // kinds branch-free was measured slower: the next frame's address
        // then waits for this one's terminator search.)
        int32_t e;
        if (p[1] & 0x80)
            e = 1;
        else if (p[2] & 0x80)
            e = 2;
        else
            e = 3 + FindEnd(p + 3, r - 3);

        switch (e) {
        case 1:  // fragment: A then a terminator
            p += 2;
            r -= 2;
            break;
        case 2:
            k += Frame3(out + k, p, DisMax);
            p += 3;
            r -= 3;
            break;
        case 3:
            if (e == r) goto tail;
            k += Frame4(out + k, p, DisMax);
            p += 4;
            r -= 4;
            break;
        case 4:
            if (e == r) goto tail;
            k += Frame5(out + k, p, DisMax);
            p += 5;
            r -= 5;
            break;
        default:
            if (e == r) goto tail;
            // Text up to two bytes before the terminator, where a 3-byte
            // frame would begin.
            k += TextRun(out + k, capacity - k, p, e - 2);
            p += e - 2;
            r -= e - 2;
            break;
        }
    }
    return k;

tail:  // no terminator in the rest: it can only be text
    k += TextRun(out + k, capacity - k, p, r);
    return k;
}

int32_t TLaserDecode::DecodableLength(const uint8_t* data, int32_t length, int32_t carryLimit)
{
    if (!data || length <= 0) return 0;
    const int32_t n = length;
    // Every frame terminator leaves the decoder at a fresh start.
    int32_t s = n;
    while (s > 0 && !(data[s - 1] & 0x80)) --s;
    int32_t cut = s;

    // The text after it. The decoder reads text up to two bytes before the
    // next terminator and takes 3 or 4 bytes before one for a frame, and it
    // reads nothing from a run of text shorter than 11 bytes. A cut inside
    // the text is therefore only made where at least kTextRest bytes follow
    // it: whatever comes next, the text after the cut then decodes as it does
    // within the whole. An event line that ends closer to the end waits for
    // the next piece (or the stream's end).
    //   Only the end of an event line ("#CART" and a code, more than 8 bytes)
    // is taken for the end of a unit: a shorter piece of text may be the
    // start of a frame, whose bytes can be anything below 0x80 ("#", CR and LF
    // included), and other text gives no record anyway.
    // The decoder reads an event line's four fields from the first four
    // commas after its code, wherever they stand: `need` counts the commas
    // the newest event line still lacks, and no cut may pass it before they
    // came (an older line never lacks more than a newer one).
    int32_t need = 0;
    for (int32_t j = s; j < n; ++j) {
        if (data[j] != '#') {
            if (data[j] == ',' && need > 0) --need;
            continue;
        }
        // A line runs to its CR or LF, or to the byte before the next "#".
        int32_t k = j;
        while (k < n && data[k] != '\r' && data[k] != '\n' && !(k + 1 < n && data[k + 1] == '#')) ++k;
        if (k >= n) break;  // unfinished line
        const int32_t len = k - j + 1;
        int32_t commas = 0;
        for (int32_t i = j + 5; i <= k; ++i) commas += data[i] == ',';
        const bool event = len > 8 && CartCode(data + j, len) >= 0;
        if (event) {
            need = commas >= 4 ? 0 : 4 - commas;
        } else {
            for (int32_t i = j; i < j + 5 && i <= k; ++i) commas += data[i] == ',';
            need = std::max(0, need - commas);
        }
        j = k;
        if (!event || (data[k] != '\r' && data[k] != '\n')) continue;
        if (data[k] == '\r') {
            if (k + 1 >= n) break;  // its LF may still come
            if (data[k + 1] == '\n') j = ++k;
        }
        if (need == 0 && n - (k + 1) >= kTextRest) cut = k + 1;
    }

    if (n - cut > carryLimit) {
        // Nothing unfinished is that long. Keep a line that may have begun
        // within the limit; otherwise keep the last kTextRest bytes (they may
        // begin a frame or a line).
        int32_t hash = n - 1;
        while (hash >= cut && data[hash] != '#') --hash;
        const bool recent = hash >= cut && n - hash <= carryLimit;
        cut = std::max(0, n - kTextRest);
        if (recent) cut = std::min(hash, cut);
    }
    return cut;
}
