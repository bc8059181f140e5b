// Recording and history costs at the workstation's real sizes:
//  - the Write call that ends a 32 MiB segment (it hands the segment to the
//    packing thread) and the pack itself, for the first and the hundredth
//    entry of an archive;
//  - CPU seconds spent per second of data recorded at the highest line rate;
//  - the longest acquisition tick of a recording at 1382400 baud that crosses
//    three segment ends (what the operator sees as a frozen window);
//  - the Deflate compressors at their fastest level on one segment;
//  - reading a 32 MiB segment of 3-byte frames and decoding it.
// Disk use stays below about 200 MiB and is removed afterwards.

#include "decode/Lasernode.h"
#include "record/History.h"
#include "record/Logfile.h"
#include "record/ZipArchive.h"
#include "tests/support/TempDir.h"
#include "tools/klbsim/FrameEncoder.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int32_t kSegment = 33554432;
constexpr int32_t kBuffer = 131072;

using Scratch = klbtest::TempDir;

// A sensor-like stream: 3-byte frames of a slowly wandering distance with
// noise on the low bits, as a single-point sensor sends at 1382400 baud.
const std::vector<uint8_t>& SensorStream(size_t bytes)
{
    static std::vector<uint8_t> data;
    if (data.size() >= bytes) return data;
    data.clear();
    data.reserve(bytes + 3);
    std::mt19937 gen(7);
    double base = 1500;
    while (data.size() < bytes) {
        base += std::uniform_real_distribution<double>(-2, 2)(gen);
        if (base < 50) base = 50;
        if (base > 30000) base = 30000;
        const int d = static_cast<int>(base) + static_cast<int>(gen() % 9) - 4;
        const auto f = klbsim::Encode3(0, d);
        data.insert(data.end(), f.begin(), f.end());
    }
    return data;
}

// Feeds `bytes` of the stream in 10000-byte blocks (the acquisition cycle's).
void Feed(TLogFile& rec, size_t bytes)
{
    const auto& data = SensorStream(bytes);
    for (size_t off = 0; off < bytes; off += 10000) {
        const size_t n = std::min<size_t>(10000, bytes - off);
        rec.Write(data.data() + off, static_cast<uint32_t>(n));
    }
}

double CpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Write call that ends a full segment; range(0) = entry number it becomes.
void BM_SegmentEndingWrite(benchmark::State& state)
{
    const int entry = static_cast<int>(state.range(0));
    Scratch dir;
    // For entry 100 an archive of 99 earlier entries (256 KiB each: the append
    // cost depends on the directory, not on the old entries' data).
    const std::string seed = dir / "seed.Zip";
    if (entry > 1) {
        const auto& data = SensorStream(kSegment + 20000);
        for (int i = 0; i < entry - 1; ++i) {
            std::ofstream(dir / "piece", std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(data.data()) + i * 3000, 262144);
            char name[32];
            std::snprintf(name, sizeof name, "pre.%03d", i);
            std::string error;
            if (!klb::AddFileToZip(seed, dir / "piece", name, error)) state.SkipWithError(error.c_str());
        }
        fs::remove(dir / "piece");
    }
    const uint8_t block[10000] = {};
    double cpu = 0, pack = 0;
    for (auto _ : state) {
        fs::create_directory(dir / "rec");
        if (entry > 1) fs::copy_file(seed, dir / "rec/run.Zip");
        TLogFile rec(dir / "rec/run", kBuffer, kSegment, 20);
        Feed(rec, kSegment);
        // The buffer is flushed at 131072-byte boundaries; top up to the limit.
        while (rec.GetSegmentBytes() < kSegment) rec.Write(block, 10000);
        const double c0 = CpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        rec.Write(block, 10000);  // ends the segment and queues its pack
        const auto t1 = std::chrono::steady_clock::now();
        rec.WaitForPacks();
        const auto t2 = std::chrono::steady_clock::now();
        cpu += CpuSeconds() - c0;
        pack += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        if (rec.GetSegmentIndex() != 1) state.SkipWithError("segment did not end");
        rec.Close();
        fs::remove_all(dir / "rec");
    }
    // Wall time depends on the machine's load; CPU time does not.
    state.counters["pack_cpu_ms"] = 1000 * cpu / state.iterations();
    state.counters["pack_ms"] = 1000 * pack / state.iterations();
}
BENCHMARK(BM_SegmentEndingWrite)->Arg(1)->Arg(100)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// CPU spent recording one full segment at 138240 bytes/s (blocks of at most
// 10000 bytes per 150 ms tick), its pack included, per second of data.
void BM_RecordingCpuPerDataSecond(benchmark::State& state)
{
    Scratch dir;
    constexpr double kRate = 138240.0;
    const size_t perTick = static_cast<size_t>(kRate * 0.150);
    const auto& data = SensorStream(kSegment + 2 * perTick);
    double cpuPerDataSecond = 0;
    for (auto _ : state) {
        TLogFile rec(dir / "run", kBuffer, kSegment, 20);
        const double c0 = CpuSeconds();
        size_t off = 0;
        while (rec.GetSegmentIndex() == 0) {
            for (size_t left = perTick; left > 0;) {
                const size_t n = std::min<size_t>(10000, left);
                rec.Write(data.data() + off, static_cast<uint32_t>(n));
                off += n;
                left -= n;
            }
        }
        rec.WaitForPacks();  // the pack runs on the recorder's thread: counted too
        const double cpu = CpuSeconds() - c0;
        cpuPerDataSecond = cpu / (off / kRate);
        state.PauseTiming();
        rec.Close();
        dir.Clear();
        state.ResumeTiming();
    }
    state.counters["cpu_s_per_data_s"] = cpuPerDataSecond;
}
BENCHMARK(BM_RecordingCpuPerDataSecond)->Iterations(2)->Unit(benchmark::kMillisecond);

// A recording at 1382400 baud (138240 bytes/s: 20736 bytes per 150 ms tick,
// handed over in blocks of at most 10000 bytes as the acquisition cycle does)
// through three segment ends. Ticks follow each other without the 150 ms
// pause, so any packing left to the background competes with them for the
// processor: the worst case for the ticks. Counters: the longest tick (wall
// and the calling thread's CPU), the longest tick that did not end a segment,
// and the stop that follows (it waits for the packs still running). The
// archive is read back afterwards; KLB_BENCH_KEEP_ARCHIVE=path keeps a copy
// for other readers.
void BM_RecordingTickStall(benchmark::State& state)
{
    Scratch dir;
    constexpr size_t kPerTick = 20736;
    const auto& data = SensorStream(3 * size_t(kSegment) + (4u << 20));
    double maxWall = 0, maxCpu = 0, maxOther = 0, stop = 0;
    size_t ticks = 0;
    for (auto _ : state) {
        TLogFile rec(dir / "run", kBuffer, kSegment, 20);
        size_t off = 0;
        while (rec.GetSegmentIndex() < 3 && off + kPerTick <= data.size()) {
            const int32_t segment = rec.GetSegmentIndex();
            const double c0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            const auto t0 = std::chrono::steady_clock::now();
            for (size_t left = kPerTick; left > 0;) {
                const size_t n = std::min<size_t>(10000, left);
                rec.Write(data.data() + off, static_cast<uint32_t>(n));
                off += n;
                left -= n;
            }
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            maxWall = std::max(maxWall, wall);
            maxCpu = std::max(maxCpu, CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c0);
            if (rec.GetSegmentIndex() == segment) maxOther = std::max(maxOther, wall);
            ++ticks;
        }
        if (rec.GetSegmentIndex() != 3) state.SkipWithError("three segments did not end");
        const auto s0 = std::chrono::steady_clock::now();
        rec.Close();
        stop = std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count();
        state.PauseTiming();
        // The archive holds the stream, checked by our reader (sizes and CRCs).
        klb::TZipReader zip;
        std::vector<uint8_t> entry;
        size_t at = 0;
        bool same = zip.Open(dir / "run.Zip") && zip.EntryCount() == 4;
        for (int32_t i = 0; same && i < 4; ++i) {
            same = zip.ReadEntry(i, entry) && at + entry.size() <= off &&
                   std::equal(entry.begin(), entry.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
            at += entry.size();
        }
        if (!same || at != off) state.SkipWithError("the archive does not hold the stream");
        if (const char* keep = std::getenv("KLB_BENCH_KEEP_ARCHIVE"))
            fs::copy_file(dir / "run.Zip", keep, fs::copy_options::overwrite_existing);
        dir.Clear();
        state.ResumeTiming();
    }
    state.counters["max_tick_ms"] = 1000 * maxWall;
    state.counters["max_tick_cpu_ms"] = 1000 * maxCpu;
    state.counters["max_plain_tick_ms"] = 1000 * maxOther;
    state.counters["stop_ms"] = 1000 * stop;
    state.counters["ticks"] = static_cast<double>(ticks);
}
BENCHMARK(BM_RecordingTickStall)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// One 32 MiB segment of sensor data compressed whole at the fastest level:
// range(0) 0 = zlib (raw Deflate, as minizip drives it), 1 = libdeflate.
// Counters: CPU ms and the compressed size in per cent of the input.
void BM_DeflateSegment(benchmark::State& state)
{
    const auto& data = SensorStream(kSegment);
    std::vector<uint8_t> out(compressBound(kSegment));
    size_t packed = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double c0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        if (state.range(0) == 0) {
            z_stream z{};
            deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            z.next_in = const_cast<uint8_t*>(data.data());
            z.avail_in = kSegment;
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            if (deflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("deflate failed");
            packed = z.total_out;
            deflateEnd(&z);
        } else {
            libdeflate_compressor* c = libdeflate_alloc_compressor(1);
            packed = libdeflate_deflate_compress(c, data.data(), kSegment, out.data(), out.size());
            libdeflate_free_compressor(c);
            if (packed == 0) state.SkipWithError("libdeflate failed");
        }
        cpu += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c0;
    }
    state.counters["cpu_ms"] = 1000 * cpu / state.iterations();
    state.counters["size_pct"] = 100.0 * packed / kSegment;
}
BENCHMARK(BM_DeflateSegment)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// History load of one 32 MiB segment: read into memory, then decode into an
// array of one record per 3 bytes plus one. range(0): 1 = the array is
// allocated by the load (first large file), 0 = already there.
void BM_LoadSegment(benchmark::State& state)
{
    Scratch dir;
    const std::string path = dir / "run.000";
    {
        const auto& data = SensorStream(kSegment);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), kSegment);
    }
    const int32_t capacity = klb::EnlargedCapacity(1000000, kSegment);
    std::vector<LaserNode> kept(static_cast<size_t>(capacity));
    const TLaserDecode decoder(3);
    int32_t decoded = 0;
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        if (klb::ReadWholeFile(path, bytes) != klb::ReadFileStatus::Ok) state.SkipWithError("read failed");
        std::unique_ptr<LaserNode[]> fresh;
        LaserNode* nodes = kept.data();
        if (state.range(0)) {
            fresh.reset(new LaserNode[static_cast<size_t>(capacity)]);
            nodes = fresh.get();
        }
        decoded = decoder.DecodeStream(nodes, capacity, bytes.data(), static_cast<int32_t>(bytes.size()), 30000);
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["records"] = decoded;
    state.counters["capacity"] = capacity;
}
BENCHMARK(BM_LoadSegment)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
