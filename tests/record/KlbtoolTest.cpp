// klbtool run as a separate process on real recordings and on bad input.

#include "record/Logfile.h"

#include "RecordTestUtil.h"

#include <cstdlib>
#include <sstream>

using namespace rt;

namespace {

// An exit code of -1 means that the tool did not end by a normal exit.
struct Result {
    int exitCode = -1;
    std::string out, err;
};

// Each test gets a fresh fixture, so the folder and the recorded frames are not shared between
// tests.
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
        // Both streams go to files that the next run overwrites, so they are read back at once.
        // The arguments reach the shell as they are; callers must quote paths themselves.
        const std::string out = dir_ / "stdout", err = dir_ / "stderr";
        const int rc = Shell("'" + tool_ + "' " + args + " >'" + out + "' 2>'" + err + "'");
        Result r;
        r.exitCode = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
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
        // A block is 300 bytes, so ten fill the 3000-byte buffer and twenty reach the 6000-byte
        // segment limit; the 21st opens run.001. The recorder is local to this function, so its
        // destructor has packed run.Zip before the tool is started.
        TLogFile rec(dir_ / "run", 3000, 6000, 20);
        for (int b = 0; b < 25; ++b) {
            Bytes block;
            for (int k = 0; k < 100; ++k) {
                const int i = b * 100 + k;
                // Distances climb by 97 and wrap at 32768. Frame 309 has 29973; frames 310 to 337
                // lie between 30070 and 32689, above the default limit; frame 338 is back at 18.
                frames_.push_back({(i * 97) % 32768, i % 3});
                AppendFrame3(block, frames_.back().first, frames_.back().second);
            }
            ASSERT_TRUE(rec.Write(block.data(), static_cast<uint32_t>(block.size())));
        }
    }

    // The CSV klbtool must print for frames [first, first + count) of entry `name`.
    std::string Expected(const std::string& name, size_t first, size_t count, int disMax, int& records)
    {
        std::ostringstream csv;
        records = 0;
        for (size_t i = first; i < first + count; ++i) {
            const auto [d, ch] = frames_[i];
            if (d > disMax) continue;
            // The index advances only for frames that are kept, so dropped ones leave no gap: with
            // the limit at 30000, frame 338 gets index 310. It restarts at 0 for each entry.
            csv << name << ',' << records++ << ",0," << ch << ",7," << d << ",0,0,0\n";
        }
        return csv.str();
    }

    TempDir dir_;
    std::string tool_;
    std::vector<std::pair<int, int>> frames_;  // distance, channel
};

const char* kHeader = "entry,index,TypeCode,Channel,Aux,Distance,Extra,Stamp,Size\n";

}  // namespace

TEST_F(Klbtool, ExportsEveryRecordOfEveryEntry)
{
    Record();
    int n0 = 0, n1 = 0;
    // The frames run on across both segments, so the second entry starts at frame 2000.
    const std::string want = kHeader + Expected("run.000", 0, 2000, 30000, n0) + Expected("run.001", 2000, 500, 30000, n1);
    ASSERT_LT(n0, 2000);  // the limit did drop some
    Result r = Run("export '" + (dir_ / "run.Zip") + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, want);

    fs::copy_file(dir_ / "run.Zip", dir_ / "copy.zip");  // lower-case extension: still an archive
    r = Run("info '" + (dir_ / "copy.zip") + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The byte counts cover the whole segment, 2000 x 3 and 500 x 3, while the record counts leave
    // out frames beyond the distance limit.
    EXPECT_EQ(r.out, "entry,bytes,records\nrun.000,6000," + std::to_string(n0) + "\nrun.001,1500," +
                         std::to_string(n1) + "\n");
}

TEST_F(Klbtool, RawSegmentAndDistanceLimit)
{
    // Called here for the frames it leaves in memory; the raw file is then built from the first
    // 2000 of them, without an archive.
    Record();
    Bytes raw;
    for (size_t i = 0; i < 2000; ++i) AppendFrame3(raw, frames_[i].first, frames_[i].second);
    WriteFile(dir_ / "seg.001", raw);
    int n = 0;
    Result r = Run("export '" + (dir_ / "seg.001") + "' --dismax 100");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, kHeader + Expected("seg.001", 0, 2000, 100, n));
    // Guards against a limit that drops everything, when the comparison would hold for a header
    // alone.
    EXPECT_GT(n, 0);
}

// Wrong arguments give exit code 2, and input that cannot be read gives 1. The argument cases name
// a good file, where they name one, so only the arguments can be at fault.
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
        // Standard output must stay empty on failure, so that nobody takes a partial table for a
        // result.
        EXPECT_TRUE(r.out.empty()) << c.args << ": " << r.out;
    }
    // Shows that ok.000 is readable, yielding one record with distance 129, so the failures above
    // did not come from the file.
    const Result good = Run("export " + ok);
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(good.out, std::string(kHeader) + "ok.000,0,0,0,7,129,0,0,0\n");
}
