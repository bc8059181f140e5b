// libFuzzer target for the stream decoder (built with clang's address and
// undefined-behaviour sanitizers by tests/fuzz/Fuzzers.cmake).
//
// Input: byte 0 picks the capacity, bytes 1-2 the distance limit, the rest
// is the stream. Checked on every input: the result lies in 0..capacity, no
// slot past it is touched, every record is one the frame rules allow, and
// the text-run parser agrees with parsing each line on its own.

#include "decode/Lasernode.h"
#include "tests/decode/LineByLine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kCanary = 0xA5;

[[noreturn]] void Fail(const char* what, long index)
{
    std::fprintf(stderr, "decode fuzz: %s (record %ld)\n", what, index);
    std::abort();
}

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

bool FrameFieldsZero(const LaserNode& n) { return n.Extra == 0 && n.Stamp == 0 && n.Size == 0; }

bool Allowed(const LaserNode& n, int32_t disMax)
{
    if (n.TypeCode != 0) return false;
    if (n.Channel == 0 && n.Aux >= 0xE0 && n.Aux <= 0xFF) return true;  // event line
    if (!FrameFieldsZero(n)) return false;
    // 3-byte sample
    if (n.Aux == 7 && n.Channel <= 7 && n.Distance >= 0 && n.Distance <= Min(32767, disMax)) return true;
    // 4-byte scan point or marker
    if (n.Channel == 0 && n.Aux >= 0 && n.Aux <= 8191 && n.Distance >= 0 && n.Distance <= 4095 &&
        (n.Aux >= 5760 || n.Distance < disMax))
        return true;
    // 5-byte energy sample: the channel is energy bit 10
    if (n.Channel <= 1 && n.Channel == ((static_cast<uint16_t>(n.Aux) >> 10) & 1) && n.Distance >= 0 &&
        n.Distance <= Min(16383, disMax))
        return true;
    return false;
}

class CheckedProgress final : public IDecodeProgress {
public:
    explicit CheckedProgress(int32_t length) : maximum_(length / 262144) {}
    void SetProgress(const char* text, int32_t position, int32_t maximum) override
    {
        if (std::strcmp(text, TLaserDecode::ProgressText) != 0) Fail("progress text", position);
        if (maximum != maximum_ || position <= last_ || position > maximum) Fail("progress position", position);
        last_ = position;
    }

private:
    int32_t maximum_;
    int32_t last_ = 0;
};

const int32_t kLimits[] = {-1, 0, 1, 100, 4094, 4095, 4096, 16383, 16384, 30000, 32767, 32768, 2147483647};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    const int32_t capacity = data[0] % 48;
    const int32_t disMax =
        (data[1] & 0x80) ? kLimits[data[2] % (sizeof kLimits / sizeof kLimits[0])] : ((data[1] << 8) | data[2]);
    const uint8_t* input = data + 3;
    const int32_t length = static_cast<int32_t>(size - 3);

    // Exactly `capacity` slots on the heap: a write past them is an ASan
    // report, a write past the result a canary mismatch.
    LaserNode* out = new LaserNode[static_cast<size_t>(capacity)];
    std::memset(static_cast<void*>(out), kCanary, sizeof(LaserNode) * static_cast<size_t>(capacity));
    CheckedProgress progress(length);
    const TLaserDecode decoder(3);
    const int32_t n = decoder.DecodeStream(out, capacity, input, length, disMax, &progress);
    if (n < 0 || n > capacity) Fail("result outside 0..capacity", n);
    const auto* raw = reinterpret_cast<const uint8_t*>(out);
    for (size_t i = sizeof(LaserNode) * static_cast<size_t>(n); i < sizeof(LaserNode) * static_cast<size_t>(capacity);
         ++i)
        if (raw[i] != kCanary) Fail("slot past the result written", static_cast<long>(i / sizeof(LaserNode)));
    for (int32_t i = 0; i < n; ++i)
        if (!Allowed(out[i], disMax)) Fail("record the frame rules do not allow", i);
    delete[] out;

    // The run parser's comma cache against the plain line-by-line reading.
    std::vector<LaserNode> fast(static_cast<size_t>(capacity) + 1), slow(static_cast<size_t>(capacity) + 1);
    const int32_t a = TLaserDecode::ParseTextRun(fast.data(), capacity, input, length);
    const int32_t b = LineByLine(slow.data(), capacity, input, length);
    if (a != b) Fail("text run count differs from line-by-line", a);
    for (int32_t i = 0; i < a; ++i)
        if (std::memcmp(&fast[size_t(i)], &slow[size_t(i)], sizeof(LaserNode)) != 0)
            Fail("text run record differs from line-by-line", i);
    return 0;
}
