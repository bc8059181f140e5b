// klbtool export with its formatting and writing threads, run as a separate
// process: the lines of many batches and entries in the order of a plain
// one-thread formatter, records before the message of a damaged entry, a
// failed write while the threads run, and klbtool render without (and
// with) its helper program klbtool-render.

#include "decode/Lasernode.h"
#include "decode/Revolutions.h"
#include "record/RecordTestUtil.h"
#include "record/TimeIndex.h"
#include "record/ZipCraft.h"
#include "tests/support/MixedStream.h"
#include "tools/klbsim/FrameEncoder.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>

using namespace rt;

namespace {

const char kHeader[] = "entry,index,TypeCode,Channel,Aux,Distance,Extra,Stamp,Size\n";

struct Result {
    int exitCode = -1;
    std::string out, err;
};

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

class KlbtoolExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* build = std::getenv("KLB_BUILD_DIR");
        ASSERT_NE(build, nullptr) << "KLB_BUILD_DIR must name the build folder (ctest sets it)";
        build_ = build;
        ASSERT_TRUE(fs::exists(build_ + "/klbtool"));
    }

    // Runs `program args` with stdout to `out` (a file name) and stderr to
    // a file of its own, or to stdout as well with `mergeErr`. A hang is a
    // fault: timeout ends it with 124.
    Result Run(const std::string& program, const std::string& args, const std::string& out = "", bool mergeErr = false)
    {
        const std::string o = out.empty() ? dir_ / "stdout" : out, e = dir_ / "stderr";
        const std::string cmd = "exec timeout 120 '" + program + "' " + args + " >'" + o + "' " +
                                (mergeErr ? std::string("2>&1") : "2>'" + e + "'");
        const int rc = Shell(cmd);
        Result r;
        r.exitCode = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        if (out.empty()) r.out = Text(ReadFile(o));
        if (!mergeErr) r.err = Text(ReadFile(e));
        return r;
    }
    Result Export(const std::string& file, const std::string& more = "", bool mergeErr = false)
    {
        return Run(build_ + "/klbtool", "export '" + (dir_ / file) + "'" + more, "", mergeErr);
    }

    TempDir dir_;
    std::string build_;
};

// A stream of 3-byte frames of every channel with distances on both sides of
// the small-number table (0 .. 32767), and now and then an event line whose
// fields differ from line to line and are negative at times.
Bytes Stream(int frames, int seed)
{
    Bytes s;
    for (int i = 0; i < frames; ++i) {
        AppendFrame3(s, int((int64_t(i) * 7919 + seed * 131) % 32768), (i / 5 + seed) % 8);
        if (i % 1499 == 0) {
            const std::string line = "#CARTE" + std::to_string((i + seed) % 10) + "," + std::to_string(i - 70000) +
                                     ",0x1A," + std::to_string(i % 300) + ",-" + std::to_string(i % 9) + "\r\n";
            s.insert(s.end(), line.begin(), line.end());
        }
    }
    return s;
}

// The lines a one-thread formatter makes of one decode over the whole entry.
std::string Reference(const std::string& field, const Bytes& stream, int32_t disMax, int32_t* records = nullptr)
{
    std::vector<LaserNode> nodes(stream.size() / 3 + 1);
    const int32_t n = TLaserDecode(3).DecodeStream(nodes.data(), int32_t(nodes.size()), stream.data(),
                                                   int32_t(stream.size()), disMax);
    if (records) *records = n;
    std::ostringstream csv;
    for (int32_t i = 0; i < n; ++i) {
        const LaserNode& x = nodes[size_t(i)];
        csv << field << ',' << i << ',' << int(x.TypeCode) << ',' << int(x.Channel) << ',' << x.Aux << ',' << x.Distance
            << ',' << x.Extra << ',' << x.Stamp << ',' << x.Size << '\n';
    }
    return csv.str();
}

// Where two texts first differ, shown around that place.
std::string FirstDifference(const std::string& got, const std::string& want)
{
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    if (at == got.size() && at == want.size()) return "none";
    const size_t from = at > 80 ? at - 80 : 0;
    return "byte " + std::to_string(at) + " of " + std::to_string(got.size()) + " (wanted " +
           std::to_string(want.size()) + "):\n" + got.substr(from, 160) + "\nwanted:\n" + want.substr(from, 160);
}

}  // namespace

// Entries of many batches each, entries of a record or none, a name that
// needs quoting and a name so long that a batch's lines do not fit its text
// at once: every line in the order of the one-thread formatter, in archives
// and in a raw segment.
TEST_F(KlbtoolExport, ManyBatchesAndEntriesInTheOrderOfOneThread)
{
    const std::string longName(400, 'n');
    const std::vector<std::pair<std::string, Bytes>> entries = {
        {"a.000", Stream(300000, 1)},
        {"one.001", Stream(1, 2)},
        {"empty.002", {}},
        {"b,c.003", Stream(150001, 3)},
        {longName + ".004", Stream(120000, 4)},
        {"d.005", Stream(99, 5)},
    };
    std::vector<zc::Entry> zipped;
    std::string want = kHeader;
    for (const auto& [name, data] : entries) {
        zipped.push_back({name, data, true});
        want += Reference(name.find(',') == std::string::npos ? name : '"' + name + '"', data, 40000);
    }
    WriteFile(dir_ / "many.zip", zc::Build(zipped));
    Result r = Export("many.zip", " --dismax 40000");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out == want) << "differs at " << FirstDifference(r.out, want);

    WriteFile(dir_ / "seg.000", entries[0].second);
    r = Export("seg.000");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string wantRaw = kHeader + Reference("seg.000", entries[0].second, 30000);
    EXPECT_TRUE(r.out == wantRaw) << "differs at " << FirstDifference(r.out, wantRaw);
}

// export --time gives each record the time the workstation's window gives
// it (klb::DecodeWithTimes over the whole entry), while it reads the entry in
// pieces of 64 KiB: frames and event lines cut by blocks of one byte to more
// than a piece, in an archive and in a raw segment with its index beside it.
TEST_F(KlbtoolExport, TimesAreThoseTheWindowShows)
{
    const Bytes stream = Stream(300000, 12);
    std::mt19937 gen(5);
    std::vector<klb::TimeRow> rows;
    int64_t utc = 1718000000000;
    for (uint64_t at = 0; at < stream.size(); utc += 1 + gen() % 300) {
        rows.push_back({uint32_t(at), utc});
        at += gen() % 8 == 0 ? 1 + gen() % 100000 : 1 + gen() % 40;
    }
    const std::string indexText = klb::TimeIndexText(rows, stream.size());
    const Bytes index(indexText.begin(), indexText.end());
    klb::TTimeIndex parsed;
    ASSERT_TRUE(parsed.Parse(indexText, stream.size())) << parsed.Reason();

    std::vector<LaserNode> nodes(stream.size() / 3 + 1);
    klb::TRecordTimes times;
    TLaserDecode decoder(3);
    const int32_t n = klb::DecodeWithTimes(decoder, nodes.data(), int32_t(nodes.size()), stream.data(),
                                           int32_t(stream.size()), 30000, parsed, times);
    const auto want = [&](const std::string& field) {
        std::ostringstream csv;
        csv << "entry,index,TypeCode,Channel,Aux,Distance,Extra,Stamp,Size,utc_ms\n";
        for (int32_t i = 0; i < n; ++i) {
            const LaserNode& x = nodes[size_t(i)];
            csv << field << ',' << i << ',' << int(x.TypeCode) << ',' << int(x.Channel) << ',' << x.Aux << ','
                << x.Distance << ',' << x.Extra << ',' << x.Stamp << ',' << x.Size << ',' << times.At(i) << '\n';
        }
        return csv.str();
    };
    int32_t whole = 0;
    Reference("x", stream, 30000, &whole);
    ASSERT_EQ(n, whole);
    for (int32_t i = 0; i < n; ++i) ASSERT_NE(times.At(i), klb::kNoTime) << i;

    WriteFile(dir_ / "timed.zip", zc::Build({{"seg.000", stream, true}, {"seg.000.tix", index, true}}));
    WriteFile(dir_ / "seg.000", stream);
    WriteFile(dir_ / "seg.000.tix", index);
    for (const char* file : {"timed.zip", "seg.000"}) {
        const Result r = Export(file, " --time");
        EXPECT_EQ(r.exitCode, 0) << file << ": " << r.err;
        EXPECT_EQ(r.err, "") << file;
        const std::string w = want("seg.000");
        EXPECT_TRUE(r.out == w) << file << " differs at " << FirstDifference(r.out, w);
    }
}

// klbtool reads in pieces of 64 KiB: a piece that ends where an event line
// meets the frame after it (every junction, the piece's end at every byte
// near it) gives, in export, export --time and info, the records of one
// decode of the whole entry, as the workstation's history view shows them.
TEST_F(KlbtoolExport, EveryCommandGivesTheRecordsOfOneDecodeWhereverAPieceEnds)
{
    Bytes stream;
    uint32_t seed = 1;
    for (const klbtest::NamedStream& j : klbtest::JunctionStreams()) {
        const size_t n = j.bytes.size();
        for (size_t p = n > 24 ? n - 24 : 0; p <= n; ++p) {
            // Everything else, then stray terminators up to where the
            // junction must begin for the piece to end after its p-th byte.
            const Bytes mixed = klbtest::MixedStream(seed++, 40);
            stream.insert(stream.end(), mixed.begin(), mixed.end());
            const size_t boundary = (stream.size() / 65536 + 1) * 65536;
            stream.resize(boundary - p, 0x80);
            stream.insert(stream.end(), j.bytes.begin(), j.bytes.end());
        }
    }
    std::vector<klb::TimeRow> rows;
    for (uint32_t at = 0; at < stream.size(); at += 10000) rows.push_back({at, 1718000000000 + at});
    const std::string indexText = klb::TimeIndexText(rows, stream.size());
    klb::TTimeIndex parsed;
    ASSERT_TRUE(parsed.Parse(indexText, stream.size())) << parsed.Reason();
    const std::vector<LaserNode> whole = klbtest::WholeDecode(stream, 30000);
    std::vector<LaserNode> nodes(stream.size() / 3 + 1);
    klb::TRecordTimes times;
    TLaserDecode decoder(3);
    nodes.resize(size_t(klb::DecodeWithTimes(decoder, nodes.data(), int32_t(nodes.size()), stream.data(),
                                             int32_t(stream.size()), 30000, parsed, times)));
    ASSERT_TRUE(klbtest::SameRecords(nodes, whole)) << "the history view with times decodes as the whole";
    std::ostringstream timed;
    timed << "entry,index,TypeCode,Channel,Aux,Distance,Extra,Stamp,Size,utc_ms\n";
    for (size_t i = 0; i < whole.size(); ++i) {
        const LaserNode& x = whole[i];
        timed << "seg.000," << i << ',' << int(x.TypeCode) << ',' << int(x.Channel) << ',' << x.Aux << ',' << x.Distance
              << ',' << x.Extra << ',' << x.Stamp << ',' << x.Size << ',' << times.At(int32_t(i)) << '\n';
    }

    const Bytes index(indexText.begin(), indexText.end());
    WriteFile(dir_ / "run.zip", zc::Build({{"seg.000", stream, true}, {"seg.000.tix", index, true}}));
    WriteFile(dir_ / "seg.000", stream);
    WriteFile(dir_ / "seg.000.tix", index);
    const std::string plain = kHeader + Reference("seg.000", stream, 30000);
    for (const char* file : {"run.zip", "seg.000"}) {
        SCOPED_TRACE(file);
        Result r = Export(file);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.out == plain) << "export differs at " << FirstDifference(r.out, plain);
        r = Export(file, " --time");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.out == timed.str()) << "export --time differs at " << FirstDifference(r.out, timed.str());
        r = Run(build_ + "/klbtool", "info '" + (dir_ / file) + "'");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("seg.000," + std::to_string(stream.size()) + "," + std::to_string(whole.size()) + ","),
                  std::string::npos)
            << r.out;
    }
}

// A damaged entry (its CRC) is found at its end, after its records have gone
// to the formatting threads: the message follows every one of them and the
// records of the entries before it, on one stream, and nothing after it.
TEST_F(KlbtoolExport, DamagedEntryToldAfterItsRecords)
{
    const Bytes good = Stream(200000, 6), bad = Stream(200000, 7), after = Stream(1000, 8);
    Bytes zip = zc::Build({{"good.000", good}, {"bad.001", bad}, {"after.002", after}});
    // Every copy of bad.001's CRC (local and central header) made wrong.
    const uint32_t crc = uint32_t(crc32(0, bad.data(), uInt(bad.size())));
    const uint8_t le[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
    int patched = 0;
    for (size_t i = 0; i + 4 <= zip.size(); ++i)
        if (std::equal(le, le + 4, zip.begin() + std::ptrdiff_t(i))) {
            zip[i] ^= 0x5A;
            ++patched;
        }
    ASSERT_EQ(patched, 2);
    WriteFile(dir_ / "damaged.zip", zip);

    const Result r = Export("damaged.zip", "", true);
    EXPECT_EQ(r.exitCode, 1);
    const std::string records = kHeader + Reference("good.000", good, 30000) + Reference("bad.001", bad, 30000);
    // A frame the decoder still held at the fault (the stream's last) is not a printed record.
    ASSERT_GT(r.out.size(), records.size() - 200);
    const size_t message = r.out.find("klbtool: ");
    ASSERT_NE(message, std::string::npos) << r.out.substr(r.out.size() - 300);
    EXPECT_GE(message, records.size() - 60) << "the message came before records";
    EXPECT_TRUE(records.compare(0, message, r.out, 0, message) == 0)
        << FirstDifference(r.out.substr(0, message), records.substr(0, message));
    EXPECT_EQ(r.out.find('\n', message), r.out.size() - 1) << "printed after the message: " << r.out.substr(message);
    EXPECT_EQ(r.out.find("after.002"), std::string::npos);
}

// Standard output that takes nothing (/dev/full) while the threads format:
// the usual message and exit code, no hang, nothing left running.
TEST_F(KlbtoolExport, FailedWriteWhileFormatting)
{
    WriteFile(dir_ / "big.000", Stream(600000, 9));
    WriteFile(dir_ / "big.zip", zc::Build({{"x.000", Stream(300000, 10)}, {"y.001", Stream(300000, 11)}}));
    for (const char* file : {"big.000", "big.zip"}) {
        const Result r = Run(build_ + "/klbtool", "export '" + (dir_ / file) + "'", "/dev/full");
        EXPECT_EQ(r.exitCode, 1) << file;
        EXPECT_EQ(r.err, "klbtool: writing the output failed\n") << file;
    }
}

// klbtool render runs klbtool-render with the same arguments, found beside
// klbtool or in ../libexec/klbws/ from there; without it, a message and the
// exit code of a file that cannot be read.
TEST_F(KlbtoolExport, RenderHelperBesideOrInLibexec)
{
    fs::create_directories(dir_.path() / "bin");
    const std::string tool = dir_ / "bin/klbtool";
    fs::copy_file(build_ + "/klbtool", tool);  // a copy: /proc/self/exe names it, not the build's
    WriteFile(dir_ / "seg.000", Stream(2000, 12));
    const std::string draw =
        "render '" + (dir_ / "seg.000") + "' --mode 160 --size 300x200 -o '" + (dir_ / "p.png") + "'";

    Result r = Run(tool, draw);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("klbtool-render is missing"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dir_ / "bin"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(fs::exists(dir_ / "p.png"));

    fs::create_directories(dir_.path() / "libexec/klbws");
    fs::create_symlink(build_ + "/klbtool-render", dir_ / "libexec/klbws/klbtool-render");
    r = Run(tool, draw);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "p.png"));
    // Arguments arrive as they were given: a bad one is told by the helper.
    r = Run(tool, "render '" + (dir_ / "seg.000") + "' --mode 999 -o x.png");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.rfind("klbtool render: ", 0), 0u) << r.err;
    r = Run(tool, "render --help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("usage: klbtool render FILE", 0), 0u) << r.out;
}

namespace {

// A scanner's stream: revolutions numbered `first` on, each a period marker,
// a start marker and a point every 16/16 degree at `points` angles, some
// without an echo (distance 0).
Bytes ScannerStream(int revolutions, int first, int points)
{
    Bytes s;
    auto put = [&](int distance, int angle) {
        const auto f = klbsim::Encode4(distance, angle);
        s.insert(s.end(), f.begin(), f.end());
    };
    for (int r = 0; r < revolutions; ++r) {
        put(40, klb::kScanPeriodMarker);
        put(first + r, klb::kRevolutionMarker);
        for (int i = 0; i < points; ++i) put(i % 7 == 3 ? 0 : 100 + r * 10 + i, i * 16);
    }
    return s;
}

}  // namespace

TEST_F(KlbtoolExport, RevolutionsListedAndExportedAcrossEntries)
{
    // Five revolutions started; the last never ends. The archive cuts the
    // stream inside revolution 2, which still counts whole.
    constexpr int kPoints = 40;  // 34 with an echo
    const Bytes stream = ScannerStream(5, 11, kPoints);
    const size_t cut = (2 + kPoints) * 4 + 20 * 4;
    WriteFile(dir_ / "scan.zip", zc::Build({{"scan.000", Bytes(stream.begin(), stream.begin() + long(cut))},
                                            {"scan.001", Bytes(stream.begin() + long(cut), stream.end())}}));
    const std::string zip = "'" + (dir_ / "scan.zip") + "'";

    Result r = Run(build_ + "/klbtool", "info " + zip + " --revolutions");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string want = "revolution,number,first_record,last_record,points\n";
    for (int k = 1; k <= 4; ++k) {
        const int first = (k - 1) * (2 + kPoints) + 1;
        want += std::to_string(k) + "," + std::to_string(10 + k) + "," + std::to_string(first) + "," +
                std::to_string(first + kPoints + 1) + ",34\n";  // up to the next start marker
    }
    EXPECT_EQ(r.out, want);

    r = Run(build_ + "/klbtool", "export " + zip + " --revolution 2 --format csv -o '" + (dir_ / "r2.csv") + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream csv(Text(ReadFile(dir_ / "r2.csv")));
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    EXPECT_EQ(line, "angle_deg,distance_cm,x_cm,y_cm");
    int rows = 0;
    for (int i = 0; i < kPoints; ++i) {
        if (i % 7 == 3) continue;  // no echo: no point
        ASSERT_TRUE(std::getline(csv, line));
        double angle = 0, x = 0, y = 0;
        int d = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%d,%lf,%lf", &angle, &d, &x, &y), 4) << line;
        EXPECT_DOUBLE_EQ(angle, i);
        EXPECT_EQ(d, 110 + i);
        EXPECT_NEAR(x, d * std::sin(i * M_PI / 180), 1e-3);
        EXPECT_NEAR(y, d * std::cos(i * M_PI / 180), 1e-3);
        ++rows;
    }
    EXPECT_EQ(rows, 34);
    EXPECT_FALSE(std::getline(csv, line)) << line;

    r = Run(build_ + "/klbtool", "export " + zip + " --revolution all --format pcd -o '" + (dir_ / "all") + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (int k = 1; k <= 4; ++k) {
        const std::string pcd = Text(ReadFile(dir_ / ("all/revolution_00000" + std::to_string(k) + ".pcd")));
        EXPECT_NE(pcd.find("\nPOINTS 34\n"), std::string::npos) << k;
    }
    EXPECT_FALSE(fs::exists(dir_ / "all/revolution_000005.pcd")) << "the last revolution never ended";

    const struct {
        const char* args;
        const char* says;
    } bad[] = {
        {" --revolution 5 -o x.csv", "there is no revolution 5; it has 4 complete revolutions"},
        {" --revolution 0 -o x.csv", "is not all or a number from 1"},
        {" --revolution 1", "needs --revolution K|all and -o OUT"},
        {" --revolution 1 --format ply -o x.ply", "is not csv or pcd"},
    };
    for (const auto& b : bad) {
        r = Run(build_ + "/klbtool", "export " + zip + b.args);
        EXPECT_EQ(r.exitCode, 2) << b.args;
        EXPECT_NE(r.err.find(b.says), std::string::npos) << b.args << ": " << r.err;
    }
}

// What info --revolutions must list for `stream` decoded as one.
std::string RevolutionList(const Bytes& stream)
{
    const std::vector<LaserNode> whole = klbtest::WholeDecode(stream, 30000);
    std::string want = "revolution,number,first_record,last_record,points\n";
    int k = 0;
    for (const klb::Revolution& r : klb::FindRevolutions(whole.data(), int32_t(whole.size())))
        want += std::to_string(++k) + "," + std::to_string(r.number) + "," + std::to_string(r.begin) + "," +
                std::to_string(r.end - 1) + "," + std::to_string(r.points) + "\n";
    return want;
}

// The recorder starts a new segment between any two blocks, and a frame may
// straddle two blocks: a start marker or a point cut by the boundary between
// two entries is decoded whole, so no revolution merges with the next and no
// point is lost, wherever the boundary falls.
TEST_F(KlbtoolExport, RevolutionsAreTheWholeStreamsWhereverASegmentEnds)
{
    constexpr int kPoints = 40;
    const Bytes stream = ScannerStream(4, 11, kPoints);
    const std::string want = RevolutionList(stream);
    ASSERT_EQ(std::count(want.begin(), want.end(), '\n'), 4);  // the header and three revolutions
    // Revolution 2's period marker, start marker and first two points.
    const size_t from = size_t(2 + kPoints) * 4;
    for (size_t cut = from; cut <= from + 16; ++cut) {
        SCOPED_TRACE(cut);
        WriteFile(dir_ / "scan.zip", zc::Build({{"scan.000", Bytes(stream.begin(), stream.begin() + long(cut))},
                                                {"scan.001", Bytes(stream.begin() + long(cut), stream.end())}}));
        const Result r = Run(build_ + "/klbtool", "info '" + (dir_ / "scan.zip") + "' --revolutions");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, want);
    }
}

// A revolution longer than klbtool keeps is listed as too long and keeps its
// number; exporting it says why it cannot, the others keep their numbers.
TEST_F(KlbtoolExport, ARevolutionTooLongIsListedAndItsNumberKept)
{
    Bytes stream = ScannerStream(1, 11, 10);  // revolution 1 (10 points)
    const auto put = [&](int distance, int angle) {
        const auto f = klbsim::Encode4(distance, angle);
        stream.insert(stream.end(), f.begin(), f.end());
    };
    put(12, klb::kRevolutionMarker);  // revolution 2: more records than are kept
    for (int i = 0; i < int(klb::TRevolutionCollector::kMostRecords) + 5; ++i) put(100 + i % 1000, (i * 16) % 5760);
    const Bytes tail = ScannerStream(2, 13, 10);  // revolution 3 and the start of 4
    stream.insert(stream.end(), tail.begin(), tail.end());
    WriteFile(dir_ / "long.zip", zc::Build({{"long.000", stream}}));
    const std::string zip = "'" + (dir_ / "long.zip") + "'";

    Result r = Run(build_ + "/klbtool", "info " + zip + " --revolutions");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string want = RevolutionList(stream);
    const size_t second = want.find("\n2,") + 1;
    const size_t lastComma = want.rfind(',', want.find('\n', second));
    want.replace(lastComma + 1, want.find('\n', second) - lastComma - 1, "too long");
    EXPECT_EQ(r.out, want);
    EXPECT_NE(r.out.find("\n3,13,"), std::string::npos) << r.out;

    r = Run(build_ + "/klbtool", "export " + zip + " --revolution 2 -o '" + (dir_ / "r2.csv") + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("revolution 2 has more than 1048576 records: too long to export"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "r2.csv"));

    r = Run(build_ + "/klbtool", "export " + zip + " --revolution all -o '" + (dir_ / "all") + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("revolution 2 has more than"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "all/revolution_000001.csv"));
    EXPECT_FALSE(fs::exists(dir_ / "all/revolution_000002.csv"));
    EXPECT_TRUE(fs::exists(dir_ / "all/revolution_000003.csv"));
}

namespace {

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A revolution export never replaces the recording it reads, however the
// output is named: refused before anything is written. With --revolution
// all, a file of the series that would be the recording is refused as it
// comes.
TEST_F(KlbtoolExport, RevolutionExportNeverWritesOverTheRecording)
{
    const Bytes stream = ScannerStream(5, 11, 40);
    WriteFile(dir_ / "rec.000", stream);
    WriteFile(dir_ / "scan.zip", zc::Build({{"scan.000", stream}}));
    fs::create_hard_link(dir_ / "rec.000", dir_ / "rec-hard.000");
    fs::create_symlink("rec.000", dir_ / "rec.lnk");
    const std::string folder = dir_.path().filename().string();
    const std::string cases[] = {
        "rec.000 -o rec.000",
        "rec.000 -o ./rec.000",
        "rec.000 -o " + (dir_ / "rec.000"),
        "rec.000 -o ../" + folder + "/rec.000",
        "rec.000 -o rec-hard.000",
        "rec.000 -o rec.lnk",
        "rec.lnk -o rec.000",
        "scan.zip -o scan.zip",
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        const std::string input = c.substr(0, c.find(' ')), out = c.substr(c.rfind(' ') + 1);
        const int rc = Shell("cd '" + dir_.path().string() + "' && exec timeout 120 '" + build_ + "/klbtool' export " +
                             input + " --revolution 3 -o " + out + " 2>'" + (dir_ / "stderr") + "'");
        EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 2);
        EXPECT_EQ(Text(ReadFile(dir_ / "stderr")),
                  "klbtool: -o '" + out + "' is the file being read: give the output another name\n");
        EXPECT_EQ(ReadFile(dir_ / "rec.000"), stream);
        EXPECT_TRUE(fs::is_symlink(dir_ / "rec.lnk"));
    }
    EXPECT_EQ(ReadFile(dir_ / "scan.zip"), zc::Build({{"scan.000", stream}}));

    fs::create_directory(dir_ / "all");
    WriteFile(dir_ / "all/revolution_000002.csv", stream);
    const Result r = Run(build_ + "/klbtool", "export '" + (dir_ / "all/revolution_000002.csv") +
                                                  "' --revolution all -o '" + (dir_ / "all") + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "klbtool: " + (dir_ / "all/revolution_000002.csv") +
                         ": is the file being read: give the output another name\n");
    EXPECT_EQ(ReadFile(dir_ / "all/revolution_000002.csv"), stream);
    EXPECT_EQ(Names(dir_ / "all"), (std::vector<std::string>{"revolution_000001.csv", "revolution_000002.csv"}));
}

// A revolution export whose write fails part way (the file size limit fails
// it with EFBIG as a full disk does with ENOSPC) keeps the file the name
// held, leaves no fragment or new file beside it and says why.
TEST_F(KlbtoolExport, FailedRevolutionWriteKeepsTheOldFile)
{
    WriteFile(dir_ / "rec.000", ScannerStream(3, 11, 600));
    fs::create_directory(dir_ / "out");
    const std::string old = "old,contents\n";
    for (const char* format : {"csv", "pcd"}) {
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(std::string(format) + (existing ? " over a file" : " a new file"));
            const std::string name = std::string("out/r.") + format;
            fs::remove(dir_ / name);
            if (existing) WriteFile(dir_ / name, Bytes(old.begin(), old.end()));
            const std::string before = existing ? "r." + std::string(format) : "";
            const int rc = Shell("cd '" + dir_.path().string() + "' && ulimit -f 4 && exec timeout 120 '" + build_ +
                                 "/klbtool' export rec.000 --revolution 1 --format " + format + " -o " + name + " 2>'" +
                                 (dir_ / "stderr") + "'");
            EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 1);
            EXPECT_EQ(Text(ReadFile(dir_ / "stderr")), "klbtool: " + name + ": cannot write: File too large\n");
            if (existing) {
                EXPECT_EQ(Text(ReadFile(dir_ / name)), old);
                EXPECT_EQ(Names(dir_ / "out"), std::vector<std::string>{before});
            } else {
                EXPECT_TRUE(Names(dir_ / "out").empty());
            }
        }
    }
    // Without the limit the same export is larger than it and succeeds.
    const Result r = Run(build_ + "/klbtool",
                         "export '" + (dir_ / "rec.000") + "' --revolution 1 -o '" + (dir_ / "out/r.csv") + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GT(fs::file_size(dir_ / "out/r.csv"), 4096u * 2);
}
