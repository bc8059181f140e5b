// klbtool run as a separate process on real recordings and on bad input.

#include "record/Logfile.h"

#include "tests/record/RecordTestUtil.h"
#include "tests/record/ZipCraft.h"
#include "decode/Lasernode.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

using namespace rt;

namespace {

constexpr int64_t kFirstUtc = 1718000000000;

struct Result {
    int exitCode = -1;
    std::string out, err;
};

class Klbtool : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* build = std::getenv("KLB_BUILD_DIR");
        ASSERT_NE(build, nullptr) << "KLB_BUILD_DIR must name the build folder (ctest sets it)";
        tool_ = std::string(build) + "/klbtool";
        ASSERT_TRUE(fs::exists(tool_)) << tool_;
    }

    Result Run(const std::string& args)
    {
        const std::string out = dir_ / "stdout", err = dir_ / "stderr";
        const int rc = Shell("'" + tool_ + "' " + args + " >'" + out + "' 2>'" + err + "'");
        Result r;
        r.exitCode = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        const Bytes o = ReadFile(out), e = ReadFile(err);
        r.out.assign(o.begin(), o.end());
        r.err.assign(e.begin(), e.end());
        return r;
    }

    // Runs klbtool and reports its peak resident memory in kB.
    Result RunMeasured(const std::string& args, long& peakKb)
    {
        const std::string out = dir_ / "stdout", err = dir_ / "stderr";
        // A hang would be a fault: timeout ends it with 124.
        const std::string cmd = "exec timeout 60 '" + tool_ + "' " + args + " >'" + out + "' 2>'" + err + "'";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        struct rusage ru {};
        ::wait4(pid, &status, 0, &ru);
        peakKb = ru.ru_maxrss;
        Result r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const Bytes o = ReadFile(out), e = ReadFile(err);
        r.out.assign(o.begin(), o.end());
        r.err.assign(e.begin(), e.end());
        return r;
    }

    // Records a stream of 3-byte frames: 25 blocks of 100 frames give the
    // segments run.000 (2000 frames) and run.001 (500 frames). Distances
    // run up to 32767, so some lie beyond the default limit of 30000.
    void Record()
    {
        TLogFile rec(dir_ / "run", 3000, 6000, 20);
        int64_t utc = kFirstUtc;
        rec.SetClock([&utc] { return utc += 150; });  // block b at kFirstUtc + 150 (b + 1)
        for (int b = 0; b < 25; ++b) {
            Bytes block;
            for (int k = 0; k < 100; ++k) {
                const int i = b * 100 + k;
                frames_.push_back({(i * 97) % 32768, i % 3});
                AppendFrame3(block, frames_.back().first, frames_.back().second);
            }
            ASSERT_TRUE(rec.Write(block.data(), static_cast<uint32_t>(block.size())));
        }
    }

    // The CSV klbtool must print for frames [first, first + count) of entry
    // `name`; with `times`, export --time's column (empty without `indexed`).
    std::string Expected(const std::string& name, size_t first, size_t count, int disMax, int& records,
                         bool times = false, bool indexed = true)
    {
        std::ostringstream csv;
        records = 0;
        for (size_t i = first; i < first + count; ++i) {
            const auto [d, ch] = frames_[i];
            if (d > disMax) continue;
            csv << name << ',' << records++ << ",0," << ch << ",7," << d << ",0,0,0";
            if (times) csv << ',';
            if (times && indexed) csv << kFirstUtc + 150 * int64_t(i / 100 + 1);  // the frame's block
            csv << '\n';
        }
        return csv.str();
    }

    TempDir dir_;
    std::string tool_;
    std::vector<std::pair<int, int>> frames_;  // distance, channel
};

const char* kHeader = "entry,index,TypeCode,Channel,Aux,Distance,Extra,Stamp,Size\n";
const std::string kInfoHeader = "entry,bytes,records,time_index,first_utc_ms,last_utc_ms\n";

}  // namespace

TEST_F(Klbtool, ExportsEveryRecordOfEveryEntry)
{
    Record();
    int n0 = 0, n1 = 0;
    const std::string want = kHeader + Expected("run.000", 0, 2000, 30000, n0) + Expected("run.001", 2000, 500, 30000, n1);
    ASSERT_LT(n0, 2000);  // the limit did drop some
    Result r = Run("export '" + (dir_ / "run.Zip") + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, want);

    fs::copy_file(dir_ / "run.Zip", dir_ / "copy.zip");  // lower-case extension: still an archive
    r = Run("info '" + (dir_ / "copy.zip") + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // 2000 frames of 3 bytes are blocks 0 to 19, the rest blocks 20 to 24.
    EXPECT_EQ(r.out, kInfoHeader + "run.000,6000," + std::to_string(n0) +
                         ",yes,1718000000150,1718000003000\nrun.001,1500," + std::to_string(n1) +
                         ",yes,1718000003150,1718000003750\n");
}

// export --time adds each record's time from its entry's time index; an
// entry without one, or with one that breaks its rules, gets an empty column
// and a line on stderr. info tells the same of every entry.
TEST_F(Klbtool, TimeColumnAndTimeIndexesOfEntries)
{
    Record();
    const auto entries = ZipContents(dir_ / "run.Zip");
    ASSERT_EQ(ZipNames(dir_ / "run.Zip"), WithIndexes({"run.000", "run.001"}));
    // The same segments without their indexes, and with the first one's broken.
    WriteFile(dir_ / "none.zip", zc::Build({{"run.000", entries[0].second}, {"run.001", entries[2].second}}));
    WriteFile(dir_ / "broken.zip", zc::Build({{"run.000", entries[0].second},
                                              {"run.000.tix", Bytes{'e', 'n', 'd', ',', '1', '\n'}},
                                              {"run.001", entries[2].second},
                                              {"run.001.tix", entries[3].second}}));
    int n0 = 0, n1 = 0;
    const std::string timedHeader = "entry,index,TypeCode,Channel,Aux,Distance,Extra,Stamp,Size,utc_ms\n";
    const std::string noIndex0 = "klbtool: run.000: no time index; its utc_ms column is empty\n";
    const std::string broken0 = "klbtool: run.000: time index ignored: line 1: not the header \"offset,utc_ms\"\n";
    const std::string plain =
        kHeader + Expected("run.000", 0, 2000, 30000, n0) + Expected("run.001", 2000, 500, 30000, n1);
    const std::string info0 = "run.000,6000," + std::to_string(n0), info1 = "run.001,1500," + std::to_string(n1);
    const struct {
        const char* file;
        std::string out, err, info, infoErr;
    } cases[] = {
        {"run.Zip",
         timedHeader + Expected("run.000", 0, 2000, 30000, n0, true) + Expected("run.001", 2000, 500, 30000, n1, true),
         "", kInfoHeader + info0 + ",yes,1718000000150,1718000003000\n" + info1 + ",yes,1718000003150,1718000003750\n",
         ""},
        {"none.zip",
         timedHeader + Expected("run.000", 0, 2000, 30000, n0, true, false) +
             Expected("run.001", 2000, 500, 30000, n1, true, false),
         noIndex0 + "klbtool: run.001: no time index; its utc_ms column is empty\n",
         kInfoHeader + info0 + ",no,,\n" + info1 + ",no,,\n", ""},
        {"broken.zip",
         timedHeader + Expected("run.000", 0, 2000, 30000, n0, true, false) +
             Expected("run.001", 2000, 500, 30000, n1, true),
         broken0, kInfoHeader + info0 + ",damaged,,\n" + info1 + ",yes,1718000003150,1718000003750\n", broken0},
    };
    for (const auto& c : cases) {
        Result r = Run("export '" + (dir_ / c.file) + "' --time");
        EXPECT_EQ(r.exitCode, 0) << c.file << ": " << r.err;
        EXPECT_TRUE(r.out == c.out) << c.file << ":\n" << r.out.substr(0, 400);
        EXPECT_EQ(r.err, c.err) << c.file;
        r = Run("info '" + (dir_ / c.file) + "'");
        EXPECT_EQ(r.exitCode, 0) << c.file << ": " << r.err;
        EXPECT_EQ(r.out, c.info) << c.file;
        EXPECT_EQ(r.err, c.infoErr) << c.file;
    }

    // A raw segment with its index beside it, as a segment that could not be
    // packed is left.
    WriteFile(dir_ / "run.000", entries[0].second);
    WriteFile(dir_ / "run.000.tix", entries[1].second);
    int limited = 0;
    Result r = Run("export '" + (dir_ / "run.000") + "' --time --dismax 20000");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, timedHeader + Expected("run.000", 0, 2000, 20000, limited, true));
    EXPECT_EQ(r.err, "");
    r = Run("info '" + (dir_ / "run.000") + "'");
    EXPECT_EQ(r.out, kInfoHeader + info0 + ",yes,1718000000150,1718000003000\n");
    // Without --time, the export is as it always was.
    r = Run("export '" + (dir_ / "run.Zip") + "'");
    EXPECT_EQ(r.out, plain);
    EXPECT_EQ(r.err, "");

    for (const std::string& args :
         {"info '" + (dir_ / "run.Zip") + "' --time",
          "export '" + (dir_ / "run.Zip") + "' --time --revolution 1 -o '" + (dir_ / "rev.csv") + "'"}) {
        r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_NE(r.err.find("--time"), std::string::npos) << r.err;
    }
}

TEST_F(Klbtool, RawSegmentAndDistanceLimit)
{
    Record();
    Bytes raw;
    for (size_t i = 0; i < 2000; ++i) AppendFrame3(raw, frames_[i].first, frames_[i].second);
    WriteFile(dir_ / "seg.001", raw);
    int n = 0;
    Result r = Run("export '" + (dir_ / "seg.001") + "' --dismax 100");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, kHeader + Expected("seg.001", 0, 2000, 100, n));
    EXPECT_GT(n, 0);
}

TEST_F(Klbtool, ErrorsGoToStderrWithNonZeroExit)
{
    WriteFile(dir_ / "garbage.zip", Bytes(4000, 0x42));
    WriteFile(dir_ / "ok.000", Bytes{0x30, 0x01, 0x81});
    fs::create_directory(dir_.path() / "folder.000");
    const std::string ok = "'" + (dir_ / "ok.000") + "'";
    const struct {
        std::string args;
        int exitCode;
    } cases[] = {
        {"", 2},
        {"frob " + ok, 2},
        {"export", 2},
        {"export " + ok + " --dismax", 2},
        {"export " + ok + " --dismax abc", 2},
        {"export " + ok + " --dismax -5", 2},
        {"export " + ok + " --bogus", 2},
        {"export " + ok + " " + ok, 2},
        {"export '" + (dir_ / "missing.Zip") + "'", 1},
        {"info '" + (dir_ / "missing.000") + "'", 1},
        {"export '" + (dir_ / "garbage.zip") + "'", 1},
        {"info '" + (dir_ / "folder.000") + "'", 1},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
        EXPECT_FALSE(r.err.empty()) << c.args;
        EXPECT_TRUE(r.out.empty()) << c.args << ": " << r.out;
    }
    // The reason, in English, after the file's name.
    const struct {
        std::string file, says;
    } reasons[] = {
        {dir_ / "missing.Zip", "file does not exist"},
        {dir_ / "missing.000", "file does not exist"},
        {dir_ / "garbage.zip", "not a ZIP archive"},
        {dir_ / "folder.000", "is a folder"},
        {dir_ / "folder.000/x.zip", "file does not exist"},
        // A regular file whose read fails: this process's memory at address 0.
        {"/proc/self/mem", "cannot read: Input/output error"},
    };
    for (const auto& c : reasons) {
        for (const char* command : {"info", "export"}) {
            const Result r = Run(std::string(command) + " '" + c.file + "'");
            EXPECT_EQ(r.exitCode, 1) << command << " " << c.file;
            EXPECT_EQ(r.err.rfind("klbtool: " + c.file + ": " + c.says, 0), 0u) << command << ": " << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << command << ": " << r.err;
        }
    }
    const Result good = Run("export " + ok);
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(good.out, std::string(kHeader) + "ok.000,0,0,0,7,129,0,0,0\n");
}

// ---------------------------------------------------------------------------
// Hostile and unusual files

TEST_F(Klbtool, HostileArchives)
{
    const Bytes abc{'a', 'b', 'c'};
    zc::Layout fewer;
    fewer.CountDelta = -1;
    WriteFile(dir_ / "fewer.zip", zc::Build({{"e0", abc}, {"e1", abc}, {"e2", abc}}, fewer));
    WriteFile(dir_ / "empty.zip", zc::Build({}));
    WriteFile(dir_ / "names.zip", zc::Build({{"a\x1b]0;pwned\x07.000", abc}, {std::string("b\0\\c.001", 8), abc},
                                              {"数据,1.002", abc}}));
    WriteFile(dir_ / "claims.zip", zc::Build({{"x.000", RandomBytes(1000, 4), false, 0x7FFFFFF0}}));
    ASSERT_EQ(::mkfifo((dir_ / "x.000").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir_ / "x.zip").c_str(), 0600), 0);

    const struct {
        std::string args;
        int exitCode;
        std::string out;
    } cases[] = {
        {"info '" + (dir_ / "fewer.zip") + "'", 1, ""},
        {"info '" + (dir_ / "empty.zip") + "'", 0, kInfoHeader},
        {"info '" + (dir_ / "names.zip") + "'", 0,
         kInfoHeader + "a\\x1B]0;pwned\\x07.000,3,0,no,,\nb\\x00\\\\c.001,3,0,no,,\n\"数据,1.002\",3,0,no,,\n"},
        {"info '" + (dir_ / "claims.zip") + "'", 1, kInfoHeader},
        {"info '" + (dir_ / "x.000") + "'", 1, ""},
        {"export '" + (dir_ / "x.zip") + "'", 1, ""},
    };
    for (const auto& c : cases) {
        long peakKb = 0;
        const Result r = RunMeasured(c.args, peakKb);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args;
        EXPECT_EQ(r.err.empty(), c.exitCode == 0) << c.args << ": " << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
        // English only (the paths here are ASCII).
        EXPECT_TRUE(std::all_of(r.err.begin(), r.err.end(), [](char ch) { return uint8_t(ch) < 0x80; })) << r.err;
        EXPECT_LT(peakKb, 64 * 1024) << c.args;
    }
}

// 65,535 directory entries sharing one Deflate stream of 64 MiB (a 4 MB
// file that claims 4 TiB): refused as damaged at once, where decoding every
// entry would take hours.
TEST_F(Klbtool, EntriesSharingDataAreRefusedAtOnce)
{
    // Made in a child: the 64 MiB behind the stream must not stay in this
    // process, whose size a forked klbtool starts with.
    ASSERT_EQ(InChild([&] {
                  zc::Layout shared;
                  shared.SharedCopies = 65534;
                  WriteFile(dir_ / "shared.zip", zc::Build({{"x.000", Bytes(64u << 20, 0), true}}, shared));
                  return std::string();
              }),
              "");
    for (const char* command : {"info", "export"}) {
        long peakKb = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const Result r = RunMeasured(std::string(command) + " '" + (dir_ / "shared.zip") + "'", peakKb);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(r.exitCode, 1) << command << ": " << r.err;
        EXPECT_EQ(r.out, "") << command;
        EXPECT_EQ(r.err, "klbtool: " + (dir_ / "shared.zip") +
                             ": damaged archive: entries 'x.000' and 'x.000.1' overlap (they share data)\n");
        EXPECT_LT(seconds, 10.0) << command;
        EXPECT_LT(peakKb, 64 * 1024) << command;
    }
}

// A small archive of a large entry (256 MiB of zeros packed into a few
// hundred kB): memory stays the same whatever the entry's size.
TEST_F(Klbtool, MemoryDoesNotFollowTheEntrySize)
{
    {
        std::ofstream f(dir_ / "zeros.000", std::ios::binary);
        f.seekp((256 << 20) - 1);
        f.put(0);
    }
    std::string error;
    ASSERT_TRUE(klb::AddFileToZip(dir_ / "bomb.zip", dir_ / "zeros.000", "zeros.000", error)) << error;
    fs::remove(dir_ / "zeros.000");
    long peakKb = 0;
    const Result r = RunMeasured("info '" + (dir_ / "bomb.zip") + "'", peakKb);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, kInfoHeader + "zeros.000,268435456,0,no,,\n");
    EXPECT_LT(peakKb, 64 * 1024);
}

// Decoded piece by piece, a long entry of frames and event lines gives
// exactly the records of one decode over the whole entry.
TEST_F(Klbtool, PiecewiseDecodingMatchesOnePiece)
{
    Bytes stream;
    for (int i = 0; i < 400000; ++i) {
        AppendFrame3(stream, int((int64_t(i) * 7919) % 30000), i % 8);
        if (i % 977 == 0) {
            const std::string line = "#CARTE" + std::to_string(i % 10) + "," + std::to_string(i) + ",0x1A," +
                                     std::to_string(i % 300) + ",7\r\n";
            stream.insert(stream.end(), line.begin(), line.end());
        }
    }
    WriteFile(dir_ / "mix.000", stream);
    std::string error;
    ASSERT_TRUE(klb::AddFileToZip(dir_ / "mix.zip", dir_ / "mix.000", "mix.000", error)) << error;

    std::vector<LaserNode> nodes(stream.size() / 3 + 1);
    const int32_t n = TLaserDecode(3).DecodeStream(nodes.data(), int32_t(nodes.size()), stream.data(),
                                                   int32_t(stream.size()), 30000);
    ASSERT_GT(n, 400000);
    std::ostringstream want;
    want << kHeader;
    for (int32_t i = 0; i < n; ++i) {
        const LaserNode& x = nodes[size_t(i)];
        want << "mix.000," << i << ',' << int(x.TypeCode) << ',' << int(x.Channel) << ',' << x.Aux << ','
             << x.Distance << ',' << x.Extra << ',' << x.Stamp << ',' << x.Size << '\n';
    }
    for (const char* file : {"mix.000", "mix.zip"}) {
        const Result r = Run(std::string("export '") + (dir_ / file) + "'");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string w = want.str();
        size_t at = 0;
        while (at < r.out.size() && at < w.size() && r.out[at] == w[at]) ++at;
        EXPECT_TRUE(r.out == w) << file << ": output differs from one-piece decoding at byte " << at << ": "
                                << r.out.substr(at > 80 ? at - 80 : 0, 160) << "\nwanted: "
                                << w.substr(at > 80 ? at - 80 : 0, 160);
    }
}
