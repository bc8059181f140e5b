// The host's UTC time beside the raw bytes: the rows the recorder writes for
// every block, the refusal of a hostile index, and the time each decoded
// record gets.

#include "record/Logfile.h"
#include "record/TimeIndex.h"

#include "RecordTestUtil.h"
#include "ZipCraft.h"
#include "tests/support/FrameBytes.h"

#include <cstring>
#include <iterator>
#include <limits>
#include <random>

using namespace rt;

namespace {

constexpr int64_t kT0 = 1718000000000;  // 2024-06-10 06:13:20 UTC

bool Put(TLogFile& rec, const Bytes& b) { return rec.Write(b.data(), static_cast<uint32_t>(b.size())); }

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

// What a recording wrote, block by block, and where each block must be found.
struct Written {
    std::vector<Bytes> blocks;
    std::vector<int64_t> times;

    // The rows a segment holding stream bytes [start, start + size) must have:
    // every block that starts in it, none of them cut by its end.
    std::vector<klb::TimeRow> RowsOf(uint64_t start, uint64_t size) const
    {
        std::vector<klb::TimeRow> rows;
        uint64_t at = 0;
        for (size_t i = 0; i < blocks.size(); at += blocks[i].size(), ++i) {
            if (at < start || at >= start + size) continue;
            EXPECT_LE(at + blocks[i].size(), start + size) << "block " << i << " split between segments";
            rows.push_back({static_cast<uint32_t>(at - start), times[i]});
        }
        return rows;
    }
    Bytes All() const
    {
        Bytes all;
        for (const Bytes& b : blocks) all.insert(all.end(), b.begin(), b.end());
        return all;
    }
};

// Walks the archives in order: every data entry but the side file must be
// followed by its index, whose rows are those of the blocks it holds.
// Returns the data bytes found.
Bytes CheckArchives(const std::vector<std::string>& zips, const Written& w, size_t& segments)
{
    Bytes all;
    for (const std::string& path : zips) {
        klb::TZipReader zip;
        EXPECT_TRUE(zip.Open(path)) << zip.Reason();
        const auto& entries = zip.Entries();
        for (int32_t i = 0; i < zip.EntryCount(); ++i) {
            const std::string& name = entries[size_t(i)].Name;
            if (klb::IsTimeIndexName(name)) {
                EXPECT_TRUE(i > 0 && entries[size_t(i) - 1].Name + ".tix" == name) << name << " follows no segment";
                continue;
            }
            if (name.ends_with(".txt")) continue;
            ++segments;
            Bytes data;
            EXPECT_TRUE(zip.ReadEntry(i, data)) << name;
            klb::TTimeIndex index;
            EXPECT_EQ(klb::ReadTimeIndex(zip, i, index), klb::TimeIndexStatus::Read) << name << ": " << index.Reason();
            EXPECT_EQ(index.Rows(), w.RowsOf(all.size(), data.size())) << path << ": " << name;
            all.insert(all.end(), data.begin(), data.end());
        }
    }
    return all;
}

}  // namespace

// ---------------------------------------------------------------------------
// What the recorder writes

// Blocks of 1 to 30 bytes into segments of about 40 bytes: some 170
// segments, so the recording moves from the first archive of the ring to the
// second; empty blocks between them give no row.
TEST(TimeIndexRecorder, EveryBlockHasItsRowAcrossSegmentsAndArchives)
{
    TempDir dir;
    Written w;
    {
        TLogFile rec(dir / "run", 16, 40, 3);
        int64_t now = kT0;
        rec.SetClock([&now] { return now; });
        std::mt19937 gen(7);
        for (uint32_t i = 0; i < 600; ++i) {
            w.blocks.push_back(RandomBytes(1 + gen() % 30, i));
            w.times.push_back(now);
            ASSERT_TRUE(Put(rec, w.blocks.back())) << i;
            now += 1 + gen() % 200;
            if (i % 7 == 0) {
                ASSERT_TRUE(rec.Write(nullptr, 0));
            }
        }
        EXPECT_EQ(rec.GetZipPath(), dir / "run.001.Zip");
    }
    size_t segments = 0;
    EXPECT_EQ(CheckArchives({dir / "run.Zip", dir / "run.001.Zip"}, w, segments), w.All());
    EXPECT_GT(segments, 100u);
    EXPECT_EQ(DataContents(dir / "run.Zip").size(), 100u);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"run.001.Zip", "run.Zip"}));
}

// A segment holds kMaxTimeRows blocks at the most: the next block starts a
// new segment, with the buffered blocks written out first.
TEST(TimeIndexRecorder, ASegmentFullOfRowsEndsAtTheNextBlock)
{
    TempDir dir;
    Written w;
    {
        TLogFile rec(dir / "run", 1000, 1 << 20, 20);
        rec.SetTimeRowLimit(3);
        for (uint32_t i = 0; i < 10; ++i) {
            rec.SetClock([i] { return kT0 + 10 * i; });
            w.blocks.push_back(Bytes{uint8_t(i), uint8_t(i)});
            w.times.push_back(kT0 + 10 * i);
            ASSERT_TRUE(Put(rec, w.blocks.back()));
        }
    }
    EXPECT_EQ(ZipNames(dir / "run.Zip"), WithIndexes({"run.000", "run.001", "run.002", "run.003"}));
    size_t segments = 0;
    EXPECT_EQ(CheckArchives({dir / "run.Zip"}, w, segments), w.All());
    EXPECT_EQ(segments, 4u);
}

// Bytes the disk did not take have no row: a block cut short keeps the row
// of its first byte, one that wrote nothing has none, and the next block's
// row is where its bytes really are.
TEST(TimeIndexRecorder, BlocksThatWereLostHaveNoRow)
{
    TempDir dir;
    const std::string why = InChild([&]() -> std::string {
        TLogFile rec(dir / "run", 100, 1 << 20, 20);
        for (uint32_t i = 0; i < 13; ++i) {
            rec.SetClock([i] { return kT0 + 150 * i; });
            if (i == 10) FileSizeLimit(1050);  // block 10 half written, block 11 not at all
            if (i == 12) FileSizeLimit(RLIM_INFINITY);
            Put(rec, Bytes(100, uint8_t(i)));
        }
        rec.Close();
        return rec.LostBytes() == 150 ? "" : "lost " + std::to_string(rec.LostBytes());
    });
    ASSERT_EQ(why, "");
    std::vector<klb::TimeRow> want;
    for (uint32_t i = 0; i <= 10; ++i) want.push_back({100 * i, kT0 + 150 * int64_t(i)});
    want.push_back({1050, kT0 + 150 * 12});
    klb::TZipReader zip;
    ASSERT_TRUE(zip.Open(dir / "run.Zip"));
    ASSERT_EQ(zip.Entries()[0].Size, 1150u);
    klb::TTimeIndex index;
    ASSERT_EQ(klb::ReadTimeIndex(zip, 0, index), klb::TimeIndexStatus::Read) << index.Reason();
    EXPECT_EQ(index.Rows(), want);
}

// The file the recorder writes is the documented text.
TEST(TimeIndexRecorder, TheIndexIsTheDocumentedText)
{
    TempDir dir;
    {
        TLogFile rec(dir / "run", 8, 1 << 20, 20);
        int64_t now = kT0;
        rec.SetClock([&now] { return now += 150; });
        for (const size_t n : {5, 2, 9, 1}) ASSERT_TRUE(Put(rec, Bytes(n, 0x41)));
    }
    const auto all = ZipContents(dir / "run.Zip");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(Text(all[1].second),
              "offset,utc_ms\n0,1718000000150\n5,1718000000300\n7,1718000000450\n16,1718000000600\nend,17\n");
}

// A host clock before 1970 or after 9999 is written as the limit it passed,
// which the reader takes: the segment keeps every other block's time.
TEST(TimeIndexRecorder, AClockOutOfRangeIsWrittenAsTheLimitTheReaderTakes)
{
    const struct {
        int64_t clock;
        int64_t row;
    } cases[] = {
        {kT0, kT0},
        {-3895, 0},
        {-1, 0},
        {std::numeric_limits<int64_t>::min(), 0},
        {0, 0},
        {klb::kMaxUtcMs, klb::kMaxUtcMs},
        {klb::kMaxUtcMs + 1, klb::kMaxUtcMs},
        {999999999999999, klb::kMaxUtcMs},  // 15 digits, after 9999
        {std::numeric_limits<int64_t>::max(), klb::kMaxUtcMs},
        {kT0 + 150, kT0 + 150},
    };
    TempDir dir;
    std::vector<klb::TimeRow> want;
    {
        TLogFile rec(dir / "run", 8, 1 << 20, 20);
        size_t i = 0;
        rec.SetClock([&] { return cases[i].clock; });
        for (; i < std::size(cases); ++i) {
            want.push_back({uint32_t(3 * i), cases[i].row});
            ASSERT_TRUE(Put(rec, Bytes(3, 0x41)));
        }
    }
    klb::TZipReader zip;
    ASSERT_TRUE(zip.Open(dir / "run.Zip")) << zip.Reason();
    klb::TTimeIndex index;
    ASSERT_EQ(klb::ReadTimeIndex(zip, 0, index), klb::TimeIndexStatus::Read) << index.Reason();
    EXPECT_EQ(index.Rows(), want);
}

// ---------------------------------------------------------------------------
// Reading an index: anything that breaks a rule refuses the whole of it

TEST(TimeIndexReading, HostileTextIsRefusedWhole)
{
    const std::string head = "offset,utc_ms\n";
    const std::string tooLong = [&] {
        std::string s = head;
        for (int i = 0; i < 1000; ++i) s += "0,0\n";
        return s + "end,10\n";
    }();
    struct Case {
        const char* what;
        std::string text;
        uint64_t dataBytes;
        const char* reason;  // nullptr: read
    };
    const Case cases[] = {
        {"rows", head + "0,100\n5,200\nend,10\n", 10, nullptr},
        {"CR LF lines", "offset,utc_ms\r\n0,100\r\n5,200\r\nend,10\r\n", 10, nullptr},
        {"garbage", Text(RandomBytes(300, 5)), 1000, ""},
        {"empty", "", 10, "empty"},
        {"another header", "offset;utc_ms\n0,1\nend,10\n", 10, "line 1: not the header"},
        {"header only", head, 10, "no end line"},
        {"cut inside a line", head + "0,100\n5,2", 10, "line 3: cut short (no line end)"},
        {"cut after a row", head + "0,100\n5,200\n", 10, "no end line"},
        {"offsets going back", head + "0,100\n7,200\n5,300\nend,10\n", 10, "line 4: offsets do not increase"},
        {"an offset twice", head + "0,100\n5,200\n5,300\nend,10\n", 10, "line 4: offsets do not increase"},
        {"first row not at 0", head + "3,100\nend,10\n", 10, "line 2: the first row is not at offset 0"},
        {"offset past the data", head + "0,1\n10,2\nend,10\n", 10, "line 3: offset beyond the end"},
        {"more rows than bytes", head + "0,1\n1,2\n2,3\n3,4\nend,3\n", 3, "line 5: offset beyond the end"},
        {"no rows for data", head + "end,10\n", 10, "no rows"},
        {"end of other data", head + "0,100\nend,11\n", 10, "line 3: ends at byte 11, but its data has 10"},
        {"text after the end", head + "0,100\nend,10\n0,100\n", 10, "line 4: text after the end line"},
        {"negative time", head + "0,-5\nend,10\n", 10, "line 2: not a row"},
        {"a space", head + "0, 5\nend,10\n", 10, "line 2: not a row"},
        {"hexadecimal", head + "0x0,5\nend,10\n", 10, "line 2: not a row"},
        {"one column", head + "0\nend,10\n", 10, "line 2: not a row"},
        {"after the year 9999", head + "0,253402300800000\nend,10\n", 10, "line 2: not a row"},
        {"offset of 20 digits", head + "0,1\n18446744073709551616,2\nend,10\n", 10, "line 3: not a row"},
        {"longer than its data allows", tooLong, 10, "larger than an index of its data can be"},
    };
    for (const Case& c : cases) {
        klb::TTimeIndex index;
        const bool read = index.Parse(c.text, c.dataBytes);
        EXPECT_EQ(read, c.reason == nullptr) << c.what << ": " << index.Reason();
        if (c.reason) {
            EXPECT_TRUE(index.Empty()) << c.what;
            EXPECT_NE(index.Reason().find(c.reason), std::string::npos) << c.what << ": " << index.Reason();
        }
    }
    klb::TTimeIndex index;
    ASSERT_TRUE(index.Parse(head + "0,100\n5,200\nend,10\n", 10));
    EXPECT_EQ(index.Rows(), (std::vector<klb::TimeRow>{{0, 100}, {5, 200}}));
    EXPECT_EQ(index.RowAt(4), 0u);
    EXPECT_EQ(index.RowAt(5), 1u);
    EXPECT_EQ(index.RowAt(9), 1u);
}

// Any byte of a valid index changed, dropped or doubled: whatever is still
// read keeps every rule, so no row ever points outside its data.
TEST(TimeIndexReading, MutatedIndexesAreReadOnlyWhenTheyKeepTheRules)
{
    std::vector<klb::TimeRow> rows;
    for (uint32_t k = 0; k < 40; ++k) rows.push_back({k * 25, kT0 + 150 * k});
    const std::string good = klb::TimeIndexText(rows, 1000);
    std::mt19937 gen(3);
    const char alphabet[] = "0123456789,\n\r-e ";
    int read = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = good;
        for (int edits = 1 + int(gen() % 3); edits > 0; --edits) {
            const size_t at = gen() % text.size();
            switch (gen() % 3) {
            case 0: text[at] = alphabet[gen() % (sizeof alphabet - 1)]; break;
            case 1: text.erase(at, 1); break;
            default: text.insert(at, 1, text[at]); break;
            }
        }
        klb::TTimeIndex index;
        if (!index.Parse(text, 1000)) {
            EXPECT_TRUE(index.Empty());
            EXPECT_FALSE(index.Reason().empty());
            continue;
        }
        ++read;
        const auto& got = index.Rows();
        ASSERT_FALSE(got.empty()) << text;
        EXPECT_EQ(got.front().Offset, 0u) << text;
        for (size_t k = 0; k < got.size(); ++k) {
            ASSERT_LT(got[k].Offset, 1000u) << text;
            ASSERT_LE(got[k].UtcMs, klb::kMaxUtcMs) << text;
            if (k > 0) {
                ASSERT_GT(got[k].Offset, got[k - 1].Offset) << text;
            }
        }
    }
    EXPECT_GT(read, 0);  // some changes keep the rules (a time's digit)
}

// An index is its data entry's when it follows it under its name; a damaged
// one (or one that claims a size no index of its data can have) is refused
// without keeping the data from being read.
TEST(TimeIndexReading, AnArchiveEntrysIndexFollowsIt)
{
    const Bytes data(10, 0x41);
    const Bytes good = FromText("offset,utc_ms\n0,100\n5,200\nend,10\n");
    struct Case {
        const char* what;
        std::vector<zc::Entry> entries;
        klb::TimeIndexStatus status;
        const char* reason;
    };
    const Case cases[] = {
        {"right after, compressed", {{"a.000", data}, {"a.000.tix", good, true}}, klb::TimeIndexStatus::Read, ""},
        {"of another entry", {{"a.000", data}, {"b.000.tix", good}}, klb::TimeIndexStatus::Absent, ""},
        {"not right after", {{"a.000", data}, {"a.txt", good}, {"a.000.tix", good}}, klb::TimeIndexStatus::Absent, ""},
        {"none", {{"a.000", data}}, klb::TimeIndexStatus::Absent, ""},
        {"garbage", {{"a.000", data}, {"a.000.tix", RandomBytes(64, 3)}}, klb::TimeIndexStatus::Damaged, ""},
        {"for a longer entry",
         {{"a.000", Bytes(4, 0)}, {"a.000.tix", good}},
         klb::TimeIndexStatus::Damaged,
         "offset beyond"},
        {"claiming 2 GiB",
         {{"a.000", data}, {"a.000.tix", good, false, 0x7FFFFFF0}},
         klb::TimeIndexStatus::Damaged,
         "larger than an index"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        WriteFile(dir / "t.zip", zc::Build(c.entries));
        klb::TZipReader zip;
        ASSERT_TRUE(zip.Open(dir / "t.zip")) << c.what;
        klb::TTimeIndex index;
        EXPECT_EQ(klb::ReadTimeIndex(zip, 0, index), c.status) << c.what << ": " << index.Reason();
        EXPECT_NE(index.Reason().find(c.reason), std::string::npos) << c.what << ": " << index.Reason();
        EXPECT_EQ(index.Empty(), c.status != klb::TimeIndexStatus::Read) << c.what;
        Bytes read;
        EXPECT_TRUE(zip.ReadEntry(0, read)) << c.what;
        EXPECT_EQ(read.size(), c.entries[0].Data.size()) << c.what;
        std::vector<int32_t> dataEntries;
        for (int32_t i = 0; i < int32_t(c.entries.size()); ++i)
            if (!c.entries[size_t(i)].Name.ends_with(".tix")) dataEntries.push_back(i);
        EXPECT_EQ(klb::DataEntries(zip), dataEntries) << c.what;
    }
}

// A raw segment's index is the file beside it.
TEST(TimeIndexReading, ARawSegmentsIndexIsTheFileBesideIt)
{
    TempDir dir;
    klb::TTimeIndex index;
    EXPECT_EQ(klb::ReadTimeIndexFile(dir / "run.000", 10, index), klb::TimeIndexStatus::Absent);
    WriteFile(dir / "run.000.tix", FromText("offset,utc_ms\n0,100\n5,200\nend,10\n"));
    EXPECT_EQ(klb::ReadTimeIndexFile(dir / "run.000", 10, index), klb::TimeIndexStatus::Read);
    EXPECT_EQ(index.Rows().size(), 2u);
    EXPECT_EQ(klb::ReadTimeIndexFile(dir / "run.000", 12, index), klb::TimeIndexStatus::Damaged);
    EXPECT_TRUE(index.Empty());
    WriteFile(dir / "run.000.tix", Bytes(1u << 20, '0'));  // far more than an index of 10 bytes
    EXPECT_EQ(klb::ReadTimeIndexFile(dir / "run.000", 10, index), klb::TimeIndexStatus::Damaged);
    EXPECT_NE(index.Reason().find("larger"), std::string::npos) << index.Reason();
    fs::remove(dir / "run.000.tix");
    fs::create_directory(dir / "run.000.tix");
    EXPECT_EQ(klb::ReadTimeIndexFile(dir / "run.000", 10, index), klb::TimeIndexStatus::Damaged);
}

// ---------------------------------------------------------------------------
// The time of each record

namespace {

struct Timed {
    std::vector<LaserNode> records;
    std::vector<int64_t> times;
};

Timed DecodeTimed(const Bytes& stream, const klb::TTimeIndex& index)
{
    Timed out;
    out.records.resize(stream.size() / 3 + 1);
    klb::TRecordTimes times;
    TLaserDecode decoder(3);
    const int32_t n = klb::DecodeWithTimes(decoder, out.records.data(), int32_t(out.records.size()), stream.data(),
                                           int32_t(stream.size()), 30000, index, times);
    out.records.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) out.times.push_back(times.At(i));
    return out;
}

std::vector<LaserNode> AtOnce(const Bytes& stream)
{
    std::vector<LaserNode> out(stream.size() / 3 + 1);
    out.resize(size_t(
        TLaserDecode(3).DecodeStream(out.data(), int32_t(out.size()), stream.data(), int32_t(stream.size()), 30000)));
    return out;
}

bool Same(const std::vector<LaserNode>& a, const std::vector<LaserNode>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(LaserNode)) == 0;
}

// Rows for blocks cut at the given sizes; block k at kT0 + 150 k.
klb::TTimeIndex IndexOf(const std::vector<size_t>& sizes, uint64_t total)
{
    std::vector<klb::TimeRow> rows;
    uint64_t at = 0;
    for (size_t k = 0; k < sizes.size() && at < total; at += sizes[k], ++k)
        rows.push_back({uint32_t(at), kT0 + 150 * int64_t(k)});
    klb::TTimeIndex index;
    EXPECT_TRUE(index.Parse(klb::TimeIndexText(rows, total), total));
    return index;
}

}  // namespace

// Frames in blocks of 1 to 40 bytes (a frame cut across three blocks at
// times) and in blocks larger than a decoding piece: the records of one
// decode of the whole, each with the time of the block its first byte is in.
TEST(TimeIndexDecoding, AFrameTakesTheTimeOfTheBlockItStartsIn)
{
    for (const size_t most : {40u, 150000u}) {
        std::mt19937 gen{static_cast<uint32_t>(most)};
        Bytes stream;
        std::vector<uint64_t> starts;
        for (int i = 0; i < 100000; ++i) {
            starts.push_back(stream.size());
            const Bytes f = klbtest::Frame3(i % 8, int(gen() % 30000));
            stream.insert(stream.end(), f.begin(), f.end());
        }
        std::vector<size_t> sizes;
        for (uint64_t at = 0; at < stream.size(); at += sizes.back()) sizes.push_back(1 + gen() % most);
        const klb::TTimeIndex index = IndexOf(sizes, stream.size());

        const Timed got = DecodeTimed(stream, index);
        ASSERT_TRUE(Same(got.records, AtOnce(stream))) << most;
        ASSERT_EQ(got.records.size(), starts.size());
        for (size_t i = 0; i < starts.size(); ++i)
            ASSERT_EQ(got.times[i], index.Rows()[index.RowAt(starts[i])].UtcMs) << "record " << i << ", most " << most;
    }
}

// Frames of every length, event lines whole and cut short, and noise, in
// blocks as short as one byte: the records of one decode of the whole, and
// times that never go back.
TEST(TimeIndexDecoding, MixedStreamsGiveTheRecordsOfOneDecode)
{
    for (uint32_t seed = 0; seed < 20; ++seed) {
        std::mt19937 gen(seed);
        Bytes stream;
        const auto add = [&stream](const Bytes& b) { stream.insert(stream.end(), b.begin(), b.end()); };
        for (int i = 0; i < 3000; ++i) {
            const uint32_t kind = gen() % 10;
            add(kind < 6   ? klbtest::Frame3(i % 8, int(gen() % 32768))
                : kind < 8 ? klbtest::Frame4(int(gen() % 4096), int(gen() % 8192))
                           : klbtest::Frame5(i % 2, int(gen() % 16384), int(gen() % 65536)));
            if (gen() % 20 == 0) {
                std::string line = "#CARTE" + std::to_string(i % 10) + "," + std::to_string(i) + ",0x1A,3,4\r\n";
                if (gen() % 3 == 0) line.resize(gen() % line.size());
                add(FromText(line));
            }
            if (gen() % 15 == 0) add(RandomBytes(1 + gen() % 4, uint32_t(i)));
        }
        const size_t most = seed % 2 ? 4 : 300;
        std::vector<size_t> sizes;
        for (uint64_t at = 0; at < stream.size(); at += sizes.back()) sizes.push_back(1 + gen() % most);
        const Timed got = DecodeTimed(stream, IndexOf(sizes, stream.size()));
        ASSERT_TRUE(Same(got.records, AtOnce(stream))) << "seed " << seed;
        EXPECT_TRUE(std::is_sorted(got.times.begin(), got.times.end())) << "seed " << seed;
        EXPECT_EQ(got.times.front(), kT0) << "seed " << seed;
    }
}
