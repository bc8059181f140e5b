// libFuzzer target for the telnet codec. The input's first byte picks where
// the rest, what a server sends after our opening, is cut into two calls.
//
// Checked on every input: no out-of-bounds access or undefined behaviour
// (the sanitizers); the cut changes nothing (line bytes, answers, report and
// fault equal those of one whole call and of a feed byte by byte); no more
// line bytes than input bytes; answers bounded by the negotiation limit; the
// report holds only values an answer can give; once Fault() is set, more
// input gives no line bytes, no answers and no report; the input sent as
// line bytes (escaped) comes back whole on a fresh codec, whatever the cut;
// and the codec's own heap stays within what its answers and the
// subnegotiation limit need, whatever the input's size or claims.

#include "platform/Telnet.h"
#include "tests/support/FuzzMemory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using klb::TelnetClient;
using Bytes = std::vector<uint8_t>;

// The codec's heap once Output() holds `output` bytes: that vector grows by
// doubling and briefly holds its old and new block together (at most three
// times its size); the subnegotiation likewise, at most kMaxSubnegotiation
// bytes; then the text of a fault. Nothing depends on the input's size.
size_t CodecHeap(size_t output) { return 3 * output + 2 * TelnetClient::kMaxSubnegotiation + 128; }

// What the opening and a server that uses up every negotiation leave in
// Output() when nobody sends it.
constexpr size_t kMostOutput = 12 + 3 * size_t{TelnetClient::kMaxNegotiations};

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "telnet fuzz: %s\n", what);
    std::abort();
}

bool SameReport(const klb::ComPortReport& a, const klb::ComPortReport& b)
{
    return a.accepted == b.accepted && a.refused == b.refused && a.baud == b.baud && a.dataBits == b.dataBits &&
           a.parity == b.parity && a.stopBits == b.stopBits && a.lineAnswers == b.lineAnswers &&
           a.controlAnswers == b.controlAnswers && a.purgeAnswers == b.purgeAnswers;
}

bool SameCodec(TelnetClient& a, TelnetClient& b)
{
    return a.Output() == b.Output() && SameReport(a.Report(), b.Report()) && a.Fault() == b.Fault();
}

void CheckReport(const klb::ComPortReport& r)
{
    if (r.accepted && r.refused) Fail("accepted and refused at once");
    if (r.baud < 0) Fail("negative baud");
    if (r.dataBits < 0 || r.dataBits > 255) Fail("data bits not from one byte");
    if (r.parity != 0 && !std::strchr("NOEMS", r.parity)) Fail("unknown parity");
    if (r.stopBits < 0 || r.stopBits > 3) Fail("unknown stop bits");
}

// Once faulted, nothing more comes out of the codec.
void CheckSilentAfterFault(TelnetClient& t, const uint8_t* in, size_t n)
{
    const Bytes output = t.Output();
    const klb::ComPortReport report = t.Report();
    const std::string fault = t.Fault();
    Bytes more;
    t.Receive(in, n, more);
    if (!more.empty()) Fail("line bytes after a fault");
    if (t.Output() != output || !SameReport(t.Report(), report) || t.Fault() != fault)
        Fail("the codec changed after a fault");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t* in = data + 1;
    const size_t n = size - 1;
    const size_t at = n * data[0] / 255;  // n is bounded by -max_len

    // One call, the codec's heap counted alone (the line bytes have their
    // room before counting starts).
    TelnetClient whole;
    Bytes wholeData;
    wholeData.reserve(n);
    fuzzmem::Begin();
    whole.Start();
    whole.Receive(in, n, wholeData);
    fuzzmem::End(CodecHeap(whole.Output().size()), "telnet fuzz");

    if (wholeData.size() > n) Fail("more line bytes than input");
    if (whole.Output().size() > kMostOutput) Fail("more answers than negotiations");
    CheckReport(whole.Report());
    if (!std::memchr(in, klb::telnet::kIac, n) && (wholeData != Bytes(in, in + n) || whole.Output().size() != 12))
        Fail("input without IAC is not all line bytes");

    // Two calls cut at `at`, and one byte a call.
    TelnetClient split;
    split.Start();
    Bytes splitData;
    split.Receive(in, at, splitData);
    split.Receive(in + at, n - at, splitData);
    if (splitData != wholeData || !SameCodec(split, whole)) Fail("the cut changed the result");
    TelnetClient bytewise;
    bytewise.Start();
    Bytes bytewiseData;
    for (size_t i = 0; i < n; ++i) bytewise.Receive(in + i, 1, bytewiseData);
    if (bytewiseData != wholeData || !SameCodec(bytewise, whole)) Fail("one byte a call changed the result");

    // A fault, the input's own or one forced by a flood of negotiation
    // (from any state a command may have been left in), silences the codec.
    if (whole.Fault().empty()) {
        Bytes flood;
        for (uint32_t k = 0; k < TelnetClient::kMaxNegotiations + 2; ++k)
            flood.insert(flood.end(), {klb::telnet::kIac, klb::telnet::kDo, 24});
        Bytes floodData;
        whole.Receive(flood.data(), flood.size(), floodData);
        if (whole.Fault().empty()) Fail("a flood of negotiation did not fault");
        if (whole.Output().size() > kMostOutput) Fail("more answers than negotiations");
    }
    CheckSilentAfterFault(whole, in, n);

    // The input as the serial line's own bytes.
    Bytes wire;
    TelnetClient::Escape(in, n, wire);
    const size_t wireAt = wire.size() * data[0] / 255;
    TelnetClient fresh;
    Bytes back;
    fresh.Receive(wire.data(), wireAt, back);
    fresh.Receive(wire.data() + wireAt, wire.size() - wireAt, back);
    if (back != Bytes(in, in + n)) Fail("escaped line bytes did not come back");
    if (!fresh.Output().empty() || !fresh.Fault().empty()) Fail("escaped line bytes were taken for commands");
    return 0;
}
