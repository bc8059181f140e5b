// DecodeStream throughput on 32 MiB inputs, in MB/s of input, beside a
// memcpy of the same number of output bytes (the ceiling: the decoder
// writes 20-byte records for 3- to 5-byte frames).

#include "decode/Lasernode.h"
#include "tests/support/FrameBytes.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace klbtest;

namespace {

constexpr size_t kInputBytes = 32u << 20;
// One above the largest second value MakeInput passes to Frame3: rng() % 30000 gives 0 to 29999.
constexpr int32_t kDisMax = 30000;

// The values 0 to 3 index the table in Get, so a new kind needs a larger table there as well as a
// case in MakeInput.
enum Kind { k3Byte, k4Byte, kMix, kCommaLessText };

struct Workload {
    Bytes input;
    std::vector<LaserNode> out;
    int32_t records = 0;
};

Bytes MakeInput(Kind kind)
{
    Bytes in;
    // The loop stops at the first item that reaches the target, so the vector can overshoot by
    // most of one item. The longest is a 34-byte event line plus a frame, and the 64 spare bytes
    // spare a reallocation.
    in.reserve(kInputBytes + 64);
    // The fixed seed gives a build the same bytes on every run, so its figures can be compared.
    std::mt19937 rng(42);
    while (in.size() < kInputBytes) {
        Bytes item;
        switch (kind) {
        case k3Byte: item = Frame3(int(rng() % 3), int(rng() % 30000)); break;
        case k4Byte: item = Frame4(int(rng() % 4000), int(rng() % 5760)); break;
        case kMix: {
            // Shares are of items, not bytes: 2 % event lines, 48 % 3-byte, 35 % 4-byte and 15 %
            // 5-byte frames.
            const unsigned r = rng() % 100;
            if (r < 2)  // an event line, followed by a 3-byte frame as the sensors do
                item = Cat({Text("#CARTF5,1234,0x1A2B,5000000,4096\r\n"), Frame3(0, int(rng() % 30000))});
            else if (r < 50)
                item = Frame3(int(rng() % 3), int(rng() % 30000));
            else if (r < 85)
                item = Frame4(int(rng() % 4000), int(rng() % 5760));
            else
                item = Frame5(int(rng() % 2), int(rng() % 16000), int(rng() % 65536));
            break;
        }
        case kCommaLessText:  // worst case for the event-line parser
            item = Text("#CARTE5xx");
            break;
        }
        in.insert(in.end(), item.begin(), item.end());
    }
    // Cuts the overshoot to the exact size, so the input may end in the middle of a frame or line.
    in.resize(kInputBytes);
    return in;
}

// Builds a workload on first use, with empty input as the sign that it is unbuilt, and keeps it
// until exit. Both benchmarks of a kind share it, and neither times the building.
Workload& Get(Kind kind)
{
    static Workload w[4];
    Workload& x = w[kind];
    if (x.input.empty()) {
        x.input = MakeInput(kind);
        // Room for one record per three input bytes, the shortest frame, rounded up: 33554432 / 3
        // + 1 = 11184811 records.
        x.out.resize(kInputBytes / 3 + 1);
        const TLaserDecode decoder(3);
        x.records =
            decoder.DecodeStream(x.out.data(), int32_t(x.out.size()), x.input.data(), int32_t(x.input.size()), kDisMax);
    }
    return x;
}

void BM_Decode(benchmark::State& state, Kind kind)
{
    Workload& w = Get(kind);
    const TLaserDecode decoder(3);
    int32_t n = 0;
    for (auto _ : state) {
        n = decoder.DecodeStream(w.out.data(), int32_t(w.out.size()), w.input.data(), int32_t(w.input.size()), kDisMax);
        benchmark::DoNotOptimize(n);
        // Makes the compiler treat the written records as read, so the stores cannot be optimised
        // away.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.input.size()));
    state.counters["records"] = n;
}

// The same output volume copied with memcpy, rated by the same input size.
void BM_Memcpy(benchmark::State& state, Kind kind)
{
    Workload& w = Get(kind);
    const size_t bytes = size_t(w.records) * sizeof(LaserNode);
    std::vector<LaserNode> target(size_t(w.records));
    std::memcpy(target.data(), w.out.data(), bytes);  // touch the pages once
    for (auto _ : state) {
        std::memcpy(target.data(), w.out.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    // Counting input bytes lets this rate be set directly against BM_Decode's. At one 20-byte
    // record per 3-byte frame, the copy really moves about 6.7 times the bytes reported.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.input.size()));
    state.counters["records"] = w.records;
}

}  // namespace

// Each decode run is registered just before its memcpy, so the two figures appear together.
BENCHMARK_CAPTURE(BM_Decode, frames3, k3Byte)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, frames3, k3Byte)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, frames4, k4Byte)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, frames4, k4Byte)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, mix_with_events, kMix)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, mix_with_events, kMix)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, commaless_text, kCommaLessText)->Unit(benchmark::kMillisecond);
