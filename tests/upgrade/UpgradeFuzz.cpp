// libFuzzer targets (built with clang's address and undefined-behaviour
// sanitizers by tests/fuzz/Fuzzers.cmake; KLB_FUZZ_FRAMER picks the second):
//  - the upgrade engine: random packages through HandleBootPackage and
//    ShowReceivedText by way of timer steps;
//  - the package framer: random bytes with random idle gaps, checked
//    against a plain model of the rule.

#include "tests/upgrade/UpgradeTestSupport.h"

#ifdef KLB_FUZZ_FRAMER
#include "platform/PackageFramer.h"
#endif

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "upgrade fuzz: %s\n", what);
    std::abort();
}

}  // namespace

#ifndef KLB_FUZZ_FRAMER

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace upgradetest;
    static const std::string image = [] {
        const std::string p = "/tmp/klb-upgrade-fuzz-image.bin";
        std::FILE* f = std::fopen(p.c_str(), "wb");
        const Bytes b = RandomBytes(123, 9);
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
        return p;
    }();
    ScriptedDevice dev;
    RecordingView view;
    view.fileName = image;
    klb::TUpgradeEngine engine(view, dev);
    // Input: packages, each a length byte and that many bytes.
    for (size_t at = 0; at < size;) {
        const size_t n = std::min<size_t>(data[at], size - at - 1);
        dev.incoming.emplace_back(data + at + 1, data + at + 1 + n);
        at += 1 + n;
    }
    uint32_t now = 0;
    for (int step = 0; step < 100000 && (!dev.incoming.empty() || engine.Sending); ++step) {
        const size_t before = view.lines.size();
        engine.Step(now += 10);
        if (engine.SendPos > UpgradeImage.Length) Fail("send position past the image");
        for (size_t i = before; i < view.lines.size(); ++i)
            if (view.lines[i].size() > 101 * 4) Fail("a line too long");
    }
    if (engine.Sending) Fail("a transfer that never ends");
    for (const Bytes& p : dev.written)
        if (p.size() != 14 && (p.empty() || p.size() > 50)) Fail("a package of the wrong size");
    // The text rule on its own: lines of 2 to 101 printable characters.
    const std::vector<std::string> lines = klb::ReceivedTextLines(data, static_cast<int>(size));
    size_t chars = 0;
    for (const std::string& l : lines) {
        if (l.size() < 2 || l.size() > 101) Fail("text line length");
        for (char ch : l)
            if (ch < 0x20 || ch > 0x7E) Fail("unprintable character in a line");
        chars += l.size();
    }
    if (chars > size) Fail("more text than bytes");
    return 0;
}

#else

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t packageSize = 1 + data[0] % 64;
    const int64_t idle = 2000000;  // 2 ms
    std::vector<std::vector<uint8_t>> got;
    klb::PackageFramer framer(packageSize, idle, [&](const uint8_t* b, size_t n) { got.emplace_back(b, b + n); });
    // The model: runs split where the gap reaches the idle time.
    std::vector<std::vector<uint8_t>> runs;
    uint64_t truncated = 0;
    int64_t now = 0, last = 0;
    bool inRun = false;
    // Input after byte 0: chunks of [gap in 0.1 ms][length][bytes].
    for (size_t at = 1; at + 1 < size;) {
        now += static_cast<int64_t>(data[at]) * 100000;
        const size_t n = std::min<size_t>(data[at + 1], size - at - 2);
        const uint8_t* bytes = data + at + 2;
        at += 2 + n;
        if (n == 0) {
            framer.Idle(now);
            continue;
        }
        if (!inRun || now - last >= idle) runs.emplace_back();
        inRun = true;
        last = now;
        for (size_t i = 0; i < n; ++i) {
            if (runs.back().size() < packageSize)
                runs.back().push_back(bytes[i]);
            else
                ++truncated;
        }
        framer.Feed(bytes, n, now);
    }
    framer.Flush();
    if (got != runs) Fail("packages differ from the model");
    if (framer.TruncatedBytes() != truncated) Fail("truncated count differs");
    return 0;
}

#endif
