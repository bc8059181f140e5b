// The recorder: file set names, buffering, segment and archive rollover, and
// that no byte is lost silently or any loose file overwritten.

#include "record/Logfile.h"

#include "PackGate.h"
#include "RecordTestUtil.h"

#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>

using namespace rt;

namespace {

Bytes Block(uint32_t n, size_t size)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((n * 131 + i * 7) ^ (n >> 8));
    return b;
}

bool Put(TLogFile& rec, const Bytes& b) { return rec.Write(b.data(), static_cast<uint32_t>(b.size())); }

Bytes Concat(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<std::string> Notices(TLogFile& rec)
{
    std::vector<std::string> out;
    std::string text;
    while (rec.TakeFailureNotice(text)) out.push_back(text);
    return out;
}

// Runs `child` in a forked process, kills that with SIGKILL as soon as it
// has written a line to the descriptor it is given, and returns the line.
std::string KillAfterLine(const std::function<void(int fd)>& child)
{
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        ::close(fds[0]);
        child(fds[1]);
        for (;;) ::pause();
    }
    ::close(fds[1]);
    std::string line;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    return line;
}

Bytes Numbered(uint32_t i)
{
    Bytes b(4);
    std::memcpy(b.data(), &i, 4);
    return b;
}

}  // namespace

TEST(LogfileNames, FileSetFollowsTheChosenName)
{
    struct Case {
        const char* chosen;
        const char* zip;
        const char* segment;
        const char* text;
    };
    const Case cases[] = {
        {"run", "run.Zip", "run.000", "run.txt"},
        {"day.1.Zip", "day.1.Zip", "day.1.000", "day.1.txt"},
        {"out.csv", "out.Zip", "out.000", "out.txt"},
        {"set.d/run", "set.d/run.Zip", "set.d/run.000", "set.d/run.txt"},  // a dotted folder is no extension
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directory(dir.path() / "set.d");
        TLogFile rec(dir / c.chosen, 100, 1000, 20);
        EXPECT_TRUE(rec.IsOpen());
        EXPECT_EQ(rec.GetZipPath(), dir / c.zip) << c.chosen;
        EXPECT_EQ(rec.GetSegmentPath(), dir / c.segment) << c.chosen;
        EXPECT_EQ(rec.GetTextPath(), dir / c.text) << c.chosen;
    }
}

TEST(Logfile, EmptyRecordingLeavesNoFiles)
{
    TempDir dir;
    {
        TLogFile rec(dir / "run", 131072, 33554432, 20);
        EXPECT_EQ(dir.List(), std::vector<std::string>{"run.txt"});
        EXPECT_EQ(fs::file_size(dir.path() / "run.txt"), 0u);
    }
    EXPECT_TRUE(dir.List().empty());
}

TEST(Logfile, ShortRecordingIsPackedWhenStopped)
{
    TempDir dir;
    std::vector<Bytes> blocks;
    {
        TLogFile rec(dir / "run.Zip", 131072, 33554432, 20);
        for (uint32_t i = 0; i < 10; ++i) {
            blocks.push_back(Block(i, 1000));
            EXPECT_TRUE(Put(rec, blocks.back()));
        }
        EXPECT_EQ(dir.List(), std::vector<std::string>{"run.txt"});  // never flushed while running
        EXPECT_EQ(rec.GetBufferCount(), 10000);
    }
    EXPECT_EQ(dir.List(), std::vector<std::string>{"run.Zip"});
    const auto entries = DataContents(dir / "run.Zip");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, "run.000");
    EXPECT_EQ(entries[0].second, Concat(blocks));
    EXPECT_TRUE(ExternalZipOk(dir / "run.Zip", WithIndexes({"run.000"})));
}

TEST(Logfile, BlockThatFillsTheBufferExactlyIsFlushed)
{
    TempDir dir;
    std::vector<Bytes> blocks = {Block(1, 60), Block(2, 39), Block(3, 1), Block(4, 100), Block(5, 7)};
    TLogFile rec(dir / "run", 100, 1 << 20, 20);
    const std::string seg = dir / "run.000";
    EXPECT_TRUE(Put(rec, blocks[0]));
    EXPECT_TRUE(Put(rec, blocks[1]));
    EXPECT_EQ(rec.GetBufferCount(), 99);  // 99 < 100 stays buffered
    EXPECT_FALSE(fs::exists(seg));
    EXPECT_TRUE(Put(rec, blocks[2]));  // 99 + 1 == 100: the buffer never holds that much
    EXPECT_EQ(rec.GetBufferCount(), 0);
    EXPECT_EQ(fs::file_size(seg), 100u);
    EXPECT_TRUE(Put(rec, blocks[3]));  // a block as large as the buffer goes straight out
    EXPECT_EQ(fs::file_size(seg), 200u);
    EXPECT_EQ(rec.GetSegmentBytes(), 200);
    EXPECT_TRUE(Put(rec, blocks[4]));
    rec.Close();
    EXPECT_FALSE(Put(rec, blocks[4]));  // closed: refused
    EXPECT_EQ(DataContents(dir / "run.Zip")[0].second, Concat(blocks));
    EXPECT_EQ(rec.LostBytes(), 0u);
}

TEST(Logfile, SegmentEndsAtTheCallAfterTheFlushThatReachedTheLimit)
{
    TempDir dir;
    std::vector<Bytes> blocks;
    TLogFile rec(dir / "run", 10, 25, 20);
    for (uint32_t i = 0; i < 6; ++i) {  // flushes of 12 bytes: 12, 24, 36
        blocks.push_back(Block(i, 6));
        ASSERT_TRUE(Put(rec, blocks.back()));
    }
    EXPECT_EQ(rec.GetSegmentBytes(), 36);
    EXPECT_FALSE(fs::exists(dir / "run.Zip"));  // not yet: the next call ends it
    blocks.push_back(Block(6, 6));
    ASSERT_TRUE(Put(rec, blocks.back()));
    EXPECT_EQ(rec.GetSegmentIndex(), 1);
    EXPECT_EQ(rec.GetSegmentPath(), dir / "run.001");
    EXPECT_EQ(rec.GetBufferCount(), 6);  // the block went to the next segment
    rec.WaitForPacks();
    EXPECT_FALSE(fs::exists(dir / "run.000"));
    auto entries = DataContents(dir / "run.Zip");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].second, Concat({blocks.begin(), blocks.begin() + 6}));
    rec.Close();
    entries = DataContents(dir / "run.Zip");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].first, "run.001");
    EXPECT_EQ(entries[1].second, blocks[6]);
}

// One 4-byte block per segment (4 == buffer size flushes, 4 >= limit ends the
// segment at the next call), so block n lands in segment n.
TEST(Logfile, HundredSegmentsPerArchiveAndARingOfArchives)
{
    TempDir dir;
    WriteFile(dir / "run.002.Zip", Bytes(50, 'x'));  // left by an earlier recording
    std::vector<Bytes> blocks;
    for (uint32_t i = 0; i < 301; ++i) {
        Bytes b(4);
        std::memcpy(b.data(), &i, 4);
        blocks.push_back(b);
    }
    auto segmentsOf = [&](size_t first, size_t count) {
        std::vector<std::pair<std::string, Bytes>> want;
        for (size_t k = 0; k < count; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "run.%03zu", k);
            want.emplace_back(name, blocks[first + k]);
        }
        return want;
    };

    TLogFile rec(dir / "run", 4, 4, 3);
    {
        std::ofstream(dir / "run.txt", std::ios::app) << "note";
    }  // someone wrote a side note
    for (size_t i = 0; i < 101; ++i) ASSERT_TRUE(Put(rec, blocks[i])) << i;
    rec.WaitForPacks();

    // Segment 99 was packed, then the side note, then the recording moved on.
    auto want = segmentsOf(0, 100);
    want.emplace_back("run.txt", Bytes{'n', 'o', 't', 'e'});
    EXPECT_EQ(DataContents(dir / "run.Zip"), want);
    EXPECT_EQ(rec.GetZipPath(), dir / "run.001.Zip");
    EXPECT_EQ(rec.GetSegmentIndex(), 0);
    EXPECT_EQ(fs::file_size(dir / "run.txt"), 0u);  // created anew, empty
    EXPECT_EQ(ReadFile(dir / "run.000"), blocks[100]);

    for (size_t i = 101; i < 201; ++i) ASSERT_TRUE(Put(rec, blocks[i])) << i;
    rec.WaitForPacks();
    EXPECT_FALSE(fs::exists(dir / "run.002.Zip"));  // the stale archive went when the ring reached it
    for (size_t i = 201; i < 301; ++i) ASSERT_TRUE(Put(rec, blocks[i])) << i;
    rec.WaitForPacks();

    // Back to archive 0: the old run.Zip was deleted before the first new segment.
    EXPECT_EQ(rec.GetZipIndex(), 0);
    EXPECT_EQ(rec.GetZipPath(), dir / "run.Zip");
    EXPECT_FALSE(fs::exists(dir / "run.Zip"));
    rec.Close();

    EXPECT_EQ(dir.List(), (std::vector<std::string>{"run.001.Zip", "run.002.Zip", "run.Zip"}));
    EXPECT_EQ(DataContents(dir / "run.001.Zip"), segmentsOf(100, 100));
    EXPECT_EQ(DataContents(dir / "run.002.Zip"), segmentsOf(200, 100));
    EXPECT_EQ(DataContents(dir / "run.Zip"), segmentsOf(300, 1));
    std::vector<std::string> names;
    for (auto& e : segmentsOf(0, 100)) names.push_back(e.first);
    EXPECT_TRUE(ExternalZipOk(dir / "run.001.Zip", WithIndexes(names)));
    EXPECT_TRUE(ExternalZipOk(dir / "run.Zip", WithIndexes({"run.000"})));
}

TEST(LogfileFaults, ExistingLooseFilesAreNeverOverwritten)
{
    struct Case {
        std::vector<std::string> existing;
        std::string packedAs;
    };
    const Case cases[] = {
        {{"run.000"}, "run~1.000"},
        {{"run.000", "run~1.000"}, "run~2.000"},
        {{"run.txt"}, "run.000"},  // an operator's note under the side file's name is left alone
        {{"run.000.tix"}, "run~1.000"},  // the name the segment's time index would take
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const auto& name : c.existing) WriteFile(dir / name, Bytes{'m', 'i', 'n', 'e'});
        const Bytes data = Block(9, 500);
        {
            TLogFile rec(dir / "run", 100, 1 << 20, 20);
            EXPECT_TRUE(Put(rec, data));
            EXPECT_EQ(rec.GetSegmentPath(), dir / c.packedAs);
        }
        for (const auto& name : c.existing) EXPECT_EQ(ReadFile(dir / name), (Bytes{'m', 'i', 'n', 'e'})) << name;
        auto listing = c.existing;
        listing.push_back("run.Zip");
        std::sort(listing.begin(), listing.end());
        EXPECT_EQ(dir.List(), listing);
        EXPECT_EQ(DataContents(dir / "run.Zip"), (std::vector<std::pair<std::string, Bytes>>{{c.packedAs, data}}));
    }
}

TEST(LogfileFaults, UncreatableSegmentLosesVisiblyAndRecovers)
{
    TempDir dir;
    const std::string base = dir / "sub/run";  // the folder does not exist yet
    TLogFile rec(base, 10, 1 << 20, 20);
    EXPECT_TRUE(rec.IsOpen());
    EXPECT_TRUE(Put(rec, Block(1, 6)));  // buffered
    EXPECT_FALSE(Put(rec, Block(2, 6)));  // the flush cannot create the file
    EXPECT_EQ(rec.LostBytes(), 12u);
    EXPECT_FALSE(Put(rec, Block(3, 10)));
    EXPECT_EQ(rec.LostBytes(), 22u);
    auto notices = Notices(rec);
    ASSERT_EQ(notices.size(), 1u);  // one per episode
    EXPECT_NE(notices[0].find(base + ".000"), std::string::npos) << notices[0];

    fs::create_directory(dir.path() / "sub");
    const Bytes kept = Block(4, 10);
    EXPECT_TRUE(Put(rec, kept));  // tried again at the next flush
    EXPECT_EQ(rec.LostBytes(), 22u);
    rec.Close();
    EXPECT_TRUE(Notices(rec).empty());
    EXPECT_EQ(DataContents(base + ".Zip"), (std::vector<std::pair<std::string, Bytes>>{{"run.000", kept}}));
}

TEST(LogfileFaults, ALossEpisodeIsToldWhenItBeginsAndWhenItEnds)
{
    TempDir dir;
    const std::string base = dir / "sub/run";  // the folder does not exist yet
    TLogFile rec(base, 10, 1 << 20, 20);
    EXPECT_TRUE(Put(rec, Block(1, 6)));
    EXPECT_FALSE(Put(rec, Block(2, 6)));
    EXPECT_FALSE(Put(rec, Block(3, 10)));
    fs::create_directory(dir.path() / "sub");
    EXPECT_TRUE(Put(rec, Block(4, 10)));
    EXPECT_TRUE(Put(rec, Block(5, 10)));
    rec.Close();
    using Kind = RecorderEvent::Kind;
    std::vector<std::pair<Kind, uint64_t>> events;
    for (RecorderEvent e; rec.TakeEvent(e);) {
        events.emplace_back(e.What, e.Bytes);
        EXPECT_EQ(e.File, base + ".000");
        if (e.What == Kind::StoringFailed) {
            EXPECT_FALSE(e.ReasonEnglish.empty());
        }
    }
    // The loss of the first flush, then the whole episode once it is over.
    EXPECT_EQ(events, (std::vector<std::pair<Kind, uint64_t>>{{Kind::StoringFailed, 12}, {Kind::StoringResumed, 22}}));
}

TEST(LogfileFaults, ASegmentDeletedWhileWrittenIsCountedLostAndTheRecordingGoesOn)
{
    using Kind = RecorderEvent::Kind;
    const struct {
        const char* remove;  // under the test's folder
        bool buffered;  // a block waits in the buffer when it goes
        bool writeAfter;  // a block comes after
        std::vector<Kind> events;
    } cases[] = {
        {"sub/run.000", true, true, {Kind::SegmentRemoved}},
        {"sub", true, true, {Kind::SegmentRemoved, Kind::FolderMade}},
        {"sub", false, true, {Kind::SegmentRemoved, Kind::FolderMade}},
        {"sub", true, false, {Kind::SegmentRemoved, Kind::FolderMade}},  // found at the end
        {"sub", false, false, {Kind::SegmentRemoved}},  // nothing left to keep
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.remove) + (c.buffered ? " buffered" : "") + (c.writeAfter ? " write after" : ""));
        TempDir dir;
        fs::create_directory(dir.path() / "sub");
        const std::string base = dir / "sub/run";
        Bytes kept;
        {
            TLogFile rec(base, 100, 1 << 20, 20);
            EXPECT_TRUE(Put(rec, Block(0, 60)));
            EXPECT_TRUE(Put(rec, Block(1, 60)));  // both in the file
            ASSERT_EQ(fs::file_size(base + ".000"), 120u);
            if (c.buffered) {
                EXPECT_TRUE(Put(rec, Block(2, 60)));
                kept = Block(2, 60);
            }
            fs::remove_all(dir / c.remove);
            if (c.writeAfter) {
                // A flush finds the loss, and says so.
                EXPECT_EQ(Put(rec, Block(3, 60)), !c.buffered);
                const Bytes more = Block(3, 60);
                kept.insert(kept.end(), more.begin(), more.end());
            }
            rec.Close();
            EXPECT_EQ(rec.LostBytes(), 120u);
            std::vector<Kind> kinds;
            std::vector<std::string> notices;  // what the workstation shows
            for (RecorderEvent e; rec.TakeEvent(e);) {
                kinds.push_back(e.What);
                if (e.What == Kind::SegmentRemoved) {
                    EXPECT_EQ(e.Bytes, 120u);
                }
                if (!RecorderNoticeText(e).empty()) notices.push_back(RecorderNoticeText(e));
            }
            EXPECT_EQ(kinds, c.events);
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_NE(notices[0].find(base + ".000"), std::string::npos) << notices[0];
            EXPECT_NE(notices[0].find("120"), std::string::npos) << notices[0];
        }
        if (kept.empty()) {
            EXPECT_FALSE(fs::exists(base + ".Zip"));
        } else {
            EXPECT_EQ(DataContents(base + ".Zip"), (std::vector<std::pair<std::string, Bytes>>{{"run.000", kept}}));
            EXPECT_TRUE(ExternalZipOk(base + ".Zip", WithIndexes({"run.000"})));
        }
    }
}

TEST(LogfileFaults, ASegmentDeletedBeforeItIsPackedIsCountedLost)
{
    TempDir dir;
    fs::create_directory(dir.path() / "sub");
    const std::string base = dir / "sub/run";
    PackGate gate("run.000");
    std::vector<Bytes> blocks;
    for (uint32_t i = 0; i < 9; ++i) blocks.push_back(Block(i, 6));
    TLogFile rec(base, 10, 25, 20);
    gate.Install(rec);
    for (size_t i = 0; i < 7; ++i) ASSERT_TRUE(Put(rec, blocks[i]));  // the seventh ends segment 0
    gate.WaitHeld();
    fs::remove_all(dir / "sub");  // with segment 0, not yet packed
    gate.Release();
    rec.WaitForPacks();
    for (size_t i = 7; i < 9; ++i) Put(rec, blocks[i]);
    rec.Close();
    EXPECT_EQ(rec.LostBytes(), 36u);
    using Kind = RecorderEvent::Kind;
    std::vector<std::pair<Kind, uint64_t>> events;
    for (RecorderEvent e; rec.TakeEvent(e);) events.emplace_back(e.What, e.Bytes);
    EXPECT_EQ(events, (std::vector<std::pair<Kind, uint64_t>>{{Kind::SegmentRemoved, 36}, {Kind::FolderMade, 0}}));
    EXPECT_EQ(DataContents(base + ".Zip"),
              (std::vector<std::pair<std::string, Bytes>>{{"run.001", Concat({blocks.begin() + 6, blocks.end()})}}));
    EXPECT_FALSE(fs::exists(base + ".000.tix"));
}

TEST(LogfileFaults, FullDiskIsReportedOncePerEpisode)
{
    TempDir dir;
    std::vector<Bytes> blocks;
    for (uint32_t i = 0; i < 14; ++i) blocks.push_back(Block(i, 100));
    const std::string why = InChild([&]() -> std::string {
        TLogFile rec(dir / "run", 100, 1 << 20, 20);
        FileSizeLimit(1050);
        for (int i = 0; i < 10; ++i)
            if (!Put(rec, blocks[i])) return "write " + std::to_string(i) + " failed";
        if (Put(rec, blocks[10])) return "short write reported as success";
        if (rec.LostBytes() != 50) return "lost " + std::to_string(rec.LostBytes()) + " after short write";
        if (Put(rec, blocks[11])) return "EFBIG reported as success";
        if (rec.LostBytes() != 150) return "lost count wrong";
        if (Notices(rec).size() != 1) return "not exactly one notice in the first episode";
        FileSizeLimit(RLIM_INFINITY);
        if (!Put(rec, blocks[12])) return "no recovery";
        FileSizeLimit(1150);
        if (Put(rec, blocks[13])) return "second episode reported as success";
        if (Notices(rec).size() != 1) return "not exactly one notice in the second episode";
        if (rec.LostBytes() != 250) return "lost count wrong at the end";
        FileSizeLimit(RLIM_INFINITY);
        rec.Close();
        return "";
    });
    EXPECT_EQ(why, "");
    Bytes want = Concat({blocks.begin(), blocks.begin() + 10});
    want.insert(want.end(), blocks[10].begin(), blocks[10].begin() + 50);
    want.insert(want.end(), blocks[12].begin(), blocks[12].end());
    EXPECT_EQ(DataContents(dir / "run.Zip"), (std::vector<std::pair<std::string, Bytes>>{{"run.000", want}}));
}

TEST(LogfileFaults, FailedPackKeepsTheSegmentAndTheArchiveIntact)
{
    TempDir dir;
    std::vector<Bytes> blocks;
    for (uint32_t i = 0; i < 13; ++i) blocks.push_back(RandomBytes(1000, i));  // incompressible
    const std::string zip = dir / "run.Zip";
    const std::string why = InChild([&]() -> std::string {
        TLogFile rec(dir / "run", 1000, 4000, 20);
        for (int i = 0; i < 5; ++i) Put(rec, blocks[i]);  // the fifth ends segment 0
        rec.WaitForPacks();
        const Bytes before = ReadFile(zip);
        if (before.empty()) return "segment 0 not packed";
        FileSizeLimit(before.size() + 1000);  // room for segments, not for the next pack
        for (int i = 5; i < 9; ++i)
            if (!Put(rec, blocks[i])) return "block " + std::to_string(i) + " not stored";
        rec.WaitForPacks();  // the pack of segment 1 fails under the limit
        if (ReadFile(zip) != before) return "failed pack changed the archive";
        auto notices = Notices(rec);
        if (notices.size() != 1 || notices[0].find(dir / "run.001") == std::string::npos)
            return "no notice naming run.001";
        FileSizeLimit(RLIM_INFINITY);
        for (int i = 9; i < 13; ++i) Put(rec, blocks[i]);  // the last one ends segment 2
        rec.Close();
        if (!Notices(rec).empty()) return "notice after a good pack";
        return "";
    });
    EXPECT_EQ(why, "");
    const std::vector<std::pair<std::string, Bytes>> want = {
        {"run.000", Concat({blocks.begin(), blocks.begin() + 4})},
        {"run.002", Concat({blocks.begin() + 8, blocks.begin() + 12})},
        {"run.003", blocks[12]},
    };
    EXPECT_EQ(DataContents(zip), want);
    EXPECT_TRUE(ExternalZipOk(zip, WithIndexes({"run.000", "run.002", "run.003"})));
    EXPECT_EQ(ReadFile(dir / "run.001"), Concat({blocks.begin() + 4, blocks.begin() + 8}));
    // The segment that could not be packed keeps its time index beside it.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"run.001", "run.001.tix", "run.Zip"}));
    klb::TTimeIndex beside;
    ASSERT_EQ(klb::ReadTimeIndexFile(dir / "run.001", 4000, beside), klb::TimeIndexStatus::Read) << beside.Reason();
    ASSERT_EQ(beside.Rows().size(), 4u);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(beside.Rows()[k].Offset, 1000 * k);
}

TEST(LogfileFaults, DamagedArchiveIsLeftAloneAndTheSegmentKept)
{
    TempDir dir;
    const Bytes garbage(3000, 0x55);
    WriteFile(dir / "run.Zip", garbage);
    const Bytes data = Block(3, 700);
    std::vector<std::string> notices;
    {
        TLogFile rec(dir / "run", 1000, 1 << 20, 20);
        EXPECT_TRUE(Put(rec, data));
        rec.Close();
        notices = Notices(rec);
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(dir / "run.000"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "run.Zip"), garbage);
    EXPECT_EQ(ReadFile(dir / "run.000"), data);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"run.000", "run.000.tix", "run.Zip"}));
}

TEST(LogfileFaults, CountWithoutDataIsRefused)
{
    TempDir dir;
    TLogFile rec(dir / "run", 100, 1 << 20, 20);
    EXPECT_TRUE(Put(rec, Block(1, 10)));
    EXPECT_FALSE(rec.Write(nullptr, 0xFFFFFFFFu));
    EXPECT_EQ(rec.GetBufferCount(), 10);
}

// A recording killed outright keeps every packed archive readable and loses
// no more than what was still in its buffer.
TEST(LogfileFaults, KilledRecordingLosesOnlyTheBuffer)
{
    TempDir dir;
    Bytes all;
    for (uint32_t i = 0; i < 23; ++i) {
        const Bytes b = Block(i, 700);
        all.insert(all.end(), b.begin(), b.end());
    }
    const std::string report = KillAfterLine([&](int fd) {
        auto* rec = new TLogFile(dir / "run", 1000, 5000, 20);  // never deleted: killed
        for (size_t off = 0; off < all.size(); off += 700) rec->Write(all.data() + off, 700);
        rec->WaitForPacks();
        const std::string line = std::to_string(rec->GetBufferCount()) + " " + rec->GetSegmentPath() + "\n";
        (void)!::write(fd, line.data(), line.size());
    });

    const size_t space = report.find(' ');
    ASSERT_NE(space, std::string::npos) << report;
    const size_t buffered = std::stoul(report.substr(0, space));
    const std::string loose = report.substr(space + 1);
    Bytes recovered;
    std::vector<std::string> names;
    for (auto& e : DataContents(dir / "run.Zip")) {
        names.push_back(e.first);
        recovered.insert(recovered.end(), e.second.begin(), e.second.end());
    }
    EXPECT_GE(names.size(), 2u);
    EXPECT_TRUE(ExternalZipOk(dir / "run.Zip", WithIndexes(names)));
    if (fs::exists(loose)) {
        const Bytes tail = ReadFile(loose);
        recovered.insert(recovered.end(), tail.begin(), tail.end());
    }
    EXPECT_LT(buffered, 1000u);
    ASSERT_EQ(recovered.size(), all.size() - buffered);
    EXPECT_TRUE(std::equal(recovered.begin(), recovered.end(), all.begin()));
}

// Packing runs behind the recording: segments end, the recording moves to
// the next archive and the side file is handed over while a pack is still
// running, and every file still lands in its archive in the order it was
// finished. Block n is segment n (see above).
TEST(LogfilePacking, PacksRunBehindInOrderAcrossAnArchiveChange)
{
    TempDir dir;
    PackGate gate("run.098");
    TLogFile rec(dir / "run", 4, 4, 2);
    gate.Install(rec);
    ASSERT_TRUE(rec.WriteTextLine("start"));
    for (uint32_t i = 0; i < 100; ++i) ASSERT_TRUE(Put(rec, Numbered(i))) << i;
    gate.WaitHeld();  // segments 0 to 97 are packed, 98 is held
    for (uint32_t i = 100; i < 104; ++i) ASSERT_TRUE(Put(rec, Numbered(i))) << i;  // the writes never wait
    EXPECT_TRUE(rec.WriteTextLine("gap"));  // the side file is queued: the line waits in memory

    EXPECT_TRUE(rec.Packing());
    EXPECT_EQ(rec.GetZipPath(), dir / "run.001.Zip");
    for (const char* loose : {"run.098", "run.099", "run.txt", "run.000", "run.001", "run.002", "run.003"})
        EXPECT_TRUE(fs::exists(dir / loose)) << loose;
    EXPECT_FALSE(fs::exists(dir / "run.001.Zip"));
    EXPECT_EQ(ZipNames(dir / "run.Zip").size(), 2 * 98u);  // complete and readable meanwhile

    gate.Release();
    rec.WaitForPacks();
    EXPECT_FALSE(rec.Packing());
    auto archive0 = DataContents(dir / "run.Zip");
    ASSERT_EQ(archive0.size(), 101u);
    EXPECT_EQ(archive0[99], (std::pair<std::string, Bytes>{"run.099", Numbered(99)}));
    EXPECT_EQ(archive0[100], (std::pair<std::string, Bytes>{"run.txt", Bytes{'s', 't', 'a', 'r', 't', '\r', '\n'}}));
    EXPECT_EQ(ReadFile(dir / "run.txt"), (Bytes{'g', 'a', 'p', '\r', '\n'}));  // the new side file
    const auto seen = gate.Seen();
    ASSERT_GE(seen.size(), 2 * 98u + 6);
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 2 * 98, seen.begin() + 2 * 98 + 6),
              (std::vector<std::string>{"run.098", "run.098.tix", "run.099", "run.099.tix", "run.txt", "run.000"}));

    rec.Close();
    const std::vector<std::pair<std::string, Bytes>> want1 = {{"run.000", Numbered(100)},
                                                              {"run.001", Numbered(101)},
                                                              {"run.002", Numbered(102)},
                                                              {"run.003", Numbered(103)},
                                                              {"run.txt", Bytes{'g', 'a', 'p', '\r', '\n'}}};
    EXPECT_EQ(DataContents(dir / "run.001.Zip"), want1);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"run.001.Zip", "run.Zip"}));
    EXPECT_TRUE(
        ExternalZipOk(dir / "run.001.Zip", WithIndexes({"run.000", "run.001", "run.002", "run.003", "run.txt"})));
}

// Stopping while a pack runs waits for it (telling the caller as it waits),
// and the last segment and the side file follow it into the archive.
TEST(LogfilePacking, CloseWaitsForThePackInProgress)
{
    TempDir dir;
    PackGate gate("run.000");
    std::vector<Bytes> blocks;
    for (uint32_t i = 0; i < 7; ++i) blocks.push_back(Block(i, 6));
    TLogFile rec(dir / "run", 10, 25, 20);
    gate.Install(rec);
    rec.WriteTextLine("note");
    for (const Bytes& b : blocks) ASSERT_TRUE(Put(rec, b));  // the seventh ends segment 0
    gate.WaitHeld();
    int calls = 0;
    uint32_t lastWaited = 0;
    rec.Close([&](uint32_t waitedMs) {
        EXPECT_GE(waitedMs, lastWaited);
        lastWaited = waitedMs;
        if (calls++ == 0) {
            EXPECT_FALSE(fs::exists(dir / "run.Zip"));  // still held: nothing packed yet
            gate.Release();
        }
    });
    EXPECT_GE(calls, 1);
    EXPECT_FALSE(rec.Packing());
    EXPECT_FALSE(rec.IsOpen());
    const std::vector<std::pair<std::string, Bytes>> want = {{"run.000", Concat({blocks.begin(), blocks.begin() + 6})},
                                                             {"run.001", blocks[6]},
                                                             {"run.txt", Bytes{'n', 'o', 't', 'e', '\r', '\n'}}};
    EXPECT_EQ(DataContents(dir / "run.Zip"), want);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"run.Zip"});
    EXPECT_EQ(gate.Seen(), WithIndexes({"run.000", "run.001", "run.txt"}));
}

// A side file that cannot be packed when the recording moves on is kept, and
// the lines written while it was being packed follow it: the next archive
// gets all of them. The notice is taken up on the recording's own thread.
TEST(LogfilePacking, SideFileThatCannotBePackedIsKeptWithLaterLines)
{
    TempDir dir;
    PackGate gate("run.txt");  // outlives the recorder, whose thread calls it
    TLogFile rec(dir / "run", 4, 4, 2);
    gate.Install(rec);
    ASSERT_TRUE(rec.WriteTextLine("one"));
    for (uint32_t i = 0; i < 100; ++i) ASSERT_TRUE(Put(rec, Numbered(i)));
    rec.WaitForPacks();
    WriteFile(dir / "run.Zip", Bytes(300, 0x55));  // the archive is damaged behind the recorder's back
    ASSERT_TRUE(Put(rec, Numbered(100)));  // ends segment 99 and moves on
    gate.WaitHeld();
    EXPECT_TRUE(rec.WriteTextLine("two"));
    gate.Release();
    rec.WaitForPacks();
    auto notices = Notices(rec);
    ASSERT_EQ(notices.size(), 1u);  // one per episode: the segment and the side file
    EXPECT_NE(notices[0].find(dir / "run.099"), std::string::npos) << notices[0];
    EXPECT_EQ(ReadFile(dir / "run.099"), Numbered(99));
    EXPECT_EQ(ReadFile(dir / "run.txt"), (Bytes{'o', 'n', 'e', '\r', '\n', 't', 'w', 'o', '\r', '\n'}));
    rec.Close();
    EXPECT_TRUE(Notices(rec).empty());
    const auto archive1 = DataContents(dir / "run.001.Zip");
    ASSERT_EQ(archive1.size(), 2u);
    EXPECT_EQ(archive1[1], (std::pair<std::string, Bytes>{
                               "run.txt", (Bytes{'o', 'n', 'e', '\r', '\n', 't', 'w', 'o', '\r', '\n'})}));
    EXPECT_EQ(ReadFile(dir / "run.Zip"), Bytes(300, 0x55));
}

// Killed while the packing thread works on the second archive: the first
// one, finished before, is whole and holds every byte of its segments.
TEST(LogfilePacking, KilledDuringAPackKeepsEarlierArchives)
{
    TempDir dir;
    const std::string line = KillAfterLine([&](int fd) {
        auto* rec = new TLogFile(dir / "run", 1000, 3000, 20);  // never deleted: killed
        auto packs = std::make_shared<int>(0);  // touched by the packing thread only
        rec->SetPackGate([packs, fd](const std::string& file) {
            if (klb::IsTimeIndexName(file)) return;
            if (++*packs == 103) (void)!::write(fd, "packing\n", 8);  // the second archive's third segment
        });
        for (uint32_t i = 0; i < 105 * 3; ++i) {
            const Bytes b = Block(i, 1000);
            rec->Write(b.data(), 1000);
        }
    });
    ASSERT_EQ(line, "packing");

    const auto archive0 = DataContents(dir / "run.Zip");
    ASSERT_EQ(archive0.size(), 100u);
    std::vector<std::string> names;
    for (uint32_t s = 0; s < 100; ++s) {
        char name[16];
        std::snprintf(name, sizeof name, "run.%03u", s);
        names.push_back(name);
        // Segment s holds blocks 3s .. 3s+2 (3000 bytes reached: the fourth block ends it).
        Bytes want;
        for (uint32_t b = 3 * s; b < 3 * s + 3; ++b) {
            const Bytes block = Block(b, 1000);
            want.insert(want.end(), block.begin(), block.end());
        }
        EXPECT_EQ(archive0[s].first, name);
        EXPECT_EQ(archive0[s].second, want) << name;
    }
    EXPECT_TRUE(ExternalZipOk(dir / "run.Zip", WithIndexes(names)));
}
