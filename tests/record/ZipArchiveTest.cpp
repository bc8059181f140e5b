// Archive writing and reading: round trips checked by independent readers,
// clear failures for bad archives, and entries that are read only into memory.

#include "record/ZipArchive.h"

#include "RecordTestUtil.h"
#include "ZipCraft.h"
#include "platform/Translate.h"
#include "record/History.h"
#include "record/TextExport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

using namespace rt;
using klb::TZipReader;
using klb::ZipError;

namespace {

void Add(const std::string& zip, const std::string& file, const std::string& name)
{
    std::string error;
    ASSERT_TRUE(klb::AddFileToZip(zip, file, name, error)) << error;
}

}  // namespace

TEST(ZipArchive, EntriesReadBackByteForByteInArchiveOrder)
{
    TempDir dir;
    const std::vector<std::pair<std::string, Bytes>> want = {
        {"run.000", RandomBytes(3 << 20, 1)},
        {"empty.001", {}},
        {"数据.002", Bytes(100000, 0x30)},  // non-ASCII name, very compressible
    };
    const std::string zip = dir / "set.Zip";
    for (const auto& [name, bytes] : want) {
        WriteFile(dir / "src", bytes);
        Add(zip, dir / "src", name);
    }
    TZipReader reader;
    ASSERT_TRUE(reader.Open(zip)) << reader.ErrorText();
    ASSERT_EQ(reader.EntryCount(), 3);
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(reader.Entries()[i].Name, want[i].first);
        EXPECT_EQ(reader.Entries()[i].Size, want[i].second.size());
    }
    EXPECT_LT(reader.Entries()[2].CompressedSize, 2000u);  // Deflate, not stored
    EXPECT_EQ(ZipContents(zip), want);
    EXPECT_TRUE(ExternalZipOk(zip, {"run.000", "empty.001", "数据.002"}));
}

TEST(ZipArchive, BadArchivesGiveClearErrors)
{
    TempDir dir;
    WriteFile(dir / "src", RandomBytes(20000, 2));
    Add(dir / "good.Zip", dir / "src", "run.000");
    const Bytes good = ReadFile(dir / "good.Zip");
    WriteFile(dir / "garbage.Zip", Bytes(5000, 0x41));
    WriteFile(dir / "half.Zip", Bytes(good.begin(), good.begin() + good.size() / 2));
    WriteFile(dir / "empty.Zip", {});
    fs::create_directory(dir.path() / "folder.Zip");

    const std::pair<const char*, ZipError> cases[] = {
        {"missing.Zip", ZipError::Missing}, {"folder.Zip", ZipError::Unreadable}, {"garbage.Zip", ZipError::Damaged},
        {"half.Zip", ZipError::Damaged},    {"empty.Zip", ZipError::Damaged},
    };
    for (const auto& [name, error] : cases) {
        TZipReader reader;
        EXPECT_FALSE(reader.Open(dir / name)) << name;
        EXPECT_EQ(reader.Error(), error) << name;
        EXPECT_NE(reader.ErrorText().find(dir / name), std::string::npos) << reader.ErrorText();
        EXPECT_FALSE(reader.IsOpen());
    }
    EXPECT_FALSE(ExternalZipOk(dir / "garbage.Zip", {}));  // the independent check does reject
}

TEST(ZipArchive, EntryReadFailures)
{
    TempDir dir;
    const Bytes data = RandomBytes(10000, 3);
    WriteFile(dir / "src", data);
    const std::string zip = dir / "a.Zip";
    Add(zip, dir / "src", "run.000");

    TZipReader reader;
    ASSERT_TRUE(reader.Open(zip));
    Bytes out{1, 2, 3};
    EXPECT_FALSE(reader.ReadEntry(0, out, 9999));
    EXPECT_EQ(reader.Error(), ZipError::TooLarge);
    EXPECT_TRUE(out.empty());
    for (int32_t index : {-1, 1}) {
        EXPECT_FALSE(reader.ReadEntry(index, out));
        EXPECT_EQ(reader.Error(), ZipError::NoSuchEntry);
    }
    reader.Close();

    // Flip one byte of the entry's data: the CRC check must catch it.
    Bytes bytes = ReadFile(zip);
    bytes[30 + 7 + 20 + 500] ^= 0x01;
    WriteFile(zip, bytes);
    ASSERT_TRUE(reader.Open(zip));
    EXPECT_FALSE(reader.ReadEntry(0, out));
    EXPECT_EQ(reader.Error(), ZipError::Damaged);
    EXPECT_TRUE(out.empty());
}

TEST(ZipArchive, HostileEntryNamesNeverTouchTheFolder)
{
    TempDir outer;
    fs::create_directory(outer.path() / "data");
    const std::string folder = outer / "data";
    const std::vector<std::string> names = {"../evil", "a/b", "/tmp/abs.000", "run.000"};
    const std::string zip = folder + "/h.Zip";
    for (size_t i = 0; i < names.size(); ++i) {
        WriteFile(outer / "src", Bytes(64, static_cast<uint8_t>('A' + i)));
        Add(zip, outer / "src", names[i]);
    }
    fs::remove(outer.path() / "src");
    WriteFile(folder + "/run.000", Bytes{'o', 'w', 'n'});  // operator's file with an entry's name

    TZipReader reader;
    ASSERT_TRUE(reader.Open(zip));
    ASSERT_EQ(reader.EntryCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        Bytes out;
        ASSERT_TRUE(reader.ReadEntry(i, out));
        EXPECT_EQ(reader.Entries()[static_cast<size_t>(i)].Name, names[static_cast<size_t>(i)]);
        EXPECT_EQ(out, Bytes(64, static_cast<uint8_t>('A' + i)));
    }
    EXPECT_EQ(outer.List(), std::vector<std::string>{"data"});
    std::vector<std::string> inFolder;
    for (const auto& e : fs::directory_iterator(folder)) inFolder.push_back(e.path().filename().string());
    std::sort(inFolder.begin(), inFolder.end());
    EXPECT_EQ(inFolder, (std::vector<std::string>{"h.Zip", "run.000"}));
    EXPECT_EQ(ReadFile(folder + "/run.000"), (Bytes{'o', 'w', 'n'}));
    EXPECT_FALSE(fs::exists("/tmp/abs.000"));
}

TEST(ZipArchive, FailedAddLeavesNoHalfArchive)
{
    TempDir dir;
    std::string error;
    // Nothing to add: no archive appears.
    EXPECT_FALSE(klb::AddFileToZip(dir / "a.Zip", dir / "missing", "x", error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(dir / "a.Zip"));
    // The archive's folder is missing.
    WriteFile(dir / "src", Bytes(10, 1));
    EXPECT_FALSE(klb::AddFileToZip(dir / "no/a.Zip", dir / "src", "x", error));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"src"});
}

// A failure and the system's reason are joined as the operator's language
// joins them: the joiner is a text of the catalogue, not a "：" in the code.
TEST(ZipArchive, TheReasonOfAFailureIsJoinedInTheOperatorsLanguage)
{
    TempDir dir;
    WriteFile(dir / "src", Bytes(10, 1));
    const std::string reason = std::strerror(ENOENT);
    struct Case {
        klb::TranslateHook hook;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, "无法创建压缩包：" + reason},
        {[](const char*, const char* source, const char*, int) -> std::string {
             const std::string s = source;
             if (s == "无法创建压缩包") return "Cannot create the archive";
             if (s == "%1：%2") return "%1: %2";
             return s;
         },
         "Cannot create the archive: " + reason},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        klb::SetTranslateHook(c.hook);
        std::string error;
        EXPECT_FALSE(klb::AddFileToZip(dir / "no/a.Zip", dir / "src", "x", error));
        EXPECT_EQ(error, c.expected);
    }
    klb::SetTranslateHook(nullptr);
}

// ---------------------------------------------------------------------------
// Hostile and unusual archives

namespace {

using zc::Build;
using zc::Entry;
using zc::Layout;

std::string Status(const std::string& path)
{
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all;
}

// Peak resident memory (kB) of this process since fork, from the kernel.
long PeakKb()
{
    const std::string s = Status("/proc/self/status");
    const size_t at = s.find("VmHWM:");
    return at == std::string::npos ? -1 : std::strtol(s.c_str() + at + 6, nullptr, 10);
}

}  // namespace

TEST(ZipArchiveHostile, DirectoryAndEndRecordCases)
{
    TempDir dir;
    const Bytes abc{'a', 'b', 'c'};
    const std::vector<Entry> three = {{"e0", abc}, {"e1", abc, true}, {"e2", abc}};
    Layout fewer, more, z64, shifted;
    fewer.CountDelta = -1;
    more.CountDelta = 1;
    z64.Zip64End = true;
    shifted.Prefix = Bytes(1000, 'M');  // a stub in front: offsets count from the archive's start
    std::vector<Entry> big3 = three;
    for (auto& e : big3) e.Zip64 = true;
    std::vector<Entry> many;
    for (int i = 0; i < 65535; ++i) many.push_back({"e" + std::to_string(i), {}});

    const struct {
        const char* name;
        Bytes bytes;
        bool opens;
        int32_t entries;
    } cases[] = {
        {"fewer.zip", Build(three, fewer), false, 0},  // would hide e2
        {"more.zip", Build(three, more), false, 0},   {"empty.zip", Build({}), true, 0},
        {"zip64.zip", Build(big3, z64), true, 3},     {"shifted.zip", Build(three, shifted), true, 3},
        {"65535.zip", Build(many), true, 65535},
    };
    for (const auto& c : cases) {
        WriteFile(dir / c.name, c.bytes);
        TZipReader reader;
        EXPECT_EQ(reader.Open(dir / c.name), c.opens) << c.name << ": " << reader.ErrorText();
        EXPECT_EQ(reader.EntryCount(), c.entries) << c.name;
        if (!c.opens) {
            EXPECT_EQ(reader.Error(), ZipError::Damaged) << c.name;
        }
        for (int32_t i = 0; i < reader.EntryCount() && i < 3; ++i) {
            Bytes out;
            EXPECT_TRUE(reader.ReadEntry(i, out)) << c.name << " " << i << ": " << reader.ErrorText();
            if (c.entries == 3) {
                EXPECT_EQ(out, abc) << c.name;
            }
        }
        if (c.entries == 65535) {
            EXPECT_EQ(reader.Entries().back().Name, "e65534");
        }
    }
}

// Entries whose ranges (local header, name, extra field and compressed data)
// overlap make the reader decode the same bytes again and again: 65,535
// entries sharing one stream claim 65,535 times its size. They are refused
// when the archive is opened, with the damaged-archive text, before any
// entry is decoded.
TEST(ZipArchiveHostile, OverlappingEntriesAreRefusedWhenOpened)
{
    TempDir dir;
    const Bytes frames = RandomBytes(3000, 21);
    Layout shared;
    shared.SharedCopies = 65534;
    // b's local header and data quoted inside a's stored data (a's range
    // covers b's whole), and the other way round in the directory.
    const Entry b{"b.000", frames};
    const Entry a{"a.000", zc::LocalRecord(b)};
    // d's header inside c's local extra field: c is empty, so only the
    // local header's own name and extra lengths tell its range.
    const Entry d{"d.000", frames};
    Entry c{"c.000", {}};
    c.LocalExtra = {0x99, 0x99, 0, 0};
    const Bytes quotedD = zc::LocalRecord(d);
    c.LocalExtra[2] = uint8_t(quotedD.size());
    c.LocalExtra[3] = uint8_t(quotedD.size() >> 8);
    c.LocalExtra.insert(c.LocalExtra.end(), quotedD.begin(), quotedD.end());
    Entry bAt = b, dAt = d, again{"again.000", frames};
    bAt.HeaderAt = 30 + 5;  // a's data
    dAt.HeaderAt = 30 + 5 + 4;  // past c's name and the extra field's own header
    again.HeaderAt = 0;  // a second entry at the first one's header
    Layout reversed;
    reversed.ReverseDirectory = true;

    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"shared.zip", Build({{"x.000", Bytes(4u << 20, 0), true}}, shared)},
        {"quoted.zip", Build({a, bAt})},
        {"quoted-reversed.zip", Build({a, bAt}, reversed)},
        {"in-extra.zip", Build({c, dAt})},
        {"same-header.zip", Build({{"x.000", frames}, again})},
        {"empty-same-header.zip", Build({{"x.000", {}}, {"y.000", {}, false, -1, false, {}, 0}})},
    };
    for (const auto& k : cases) {
        const std::string path = dir / k.name;
        WriteFile(path, k.bytes);
        TZipReader reader;
        EXPECT_FALSE(reader.Open(path)) << k.name;
        EXPECT_EQ(reader.Error(), ZipError::Damaged) << k.name;
        EXPECT_EQ(reader.ErrorText(), "压缩文件已损坏：" + path) << k.name;
        EXPECT_NE(reader.Reason().find("overlap"), std::string::npos) << k.name << ": " << reader.Reason();
        EXPECT_FALSE(reader.IsOpen());
    }
    TZipReader reader;
    ASSERT_FALSE(reader.Open(dir / "shared.zip"));
    EXPECT_EQ(reader.Reason(), "damaged archive: entries 'x.000' and 'x.000.1' overlap (they share data)");
    // Info-ZIP's unzip refuses the same archive.
    if (Shell("command -v unzip >/dev/null 2>&1") == 0) {
        EXPECT_NE(Shell("unzip -tqq '" + (dir / "shared.zip") + "' >/dev/null 2>&1"), 0);
    }
}

// Entries side by side, in any order in the directory, with local extra
// fields longer than the directory's, open and read as before.
TEST(ZipArchiveHostile, EntriesSideBySideStillOpen)
{
    TempDir dir;
    std::vector<Entry> entries = {{"e0.000", RandomBytes(5000, 22), true},
                                  {"e1.000", {}},
                                  {"e2.000", RandomBytes(300, 23)},
                                  {"e3.000", {}},
                                  {"e4.000", RandomBytes(70000, 24), true, -1, true}};
    entries[2].LocalExtra = Bytes(300, 0);
    entries[2].LocalExtra[0] = 0x99;
    entries[2].LocalExtra[2] = 296 & 0xFF;
    entries[2].LocalExtra[3] = 296 >> 8;
    Layout reversed, z64;
    reversed.ReverseDirectory = true;
    z64.Zip64End = true;
    for (const Layout& layout : {Layout{}, reversed, z64}) {
        WriteFile(dir / "side.zip", Build(entries, layout));
        TZipReader reader;
        ASSERT_TRUE(reader.Open(dir / "side.zip")) << reader.Reason();
        ASSERT_EQ(reader.EntryCount(), 5);
        for (int32_t i = 0; i < 5; ++i) {
            const size_t k = layout.ReverseDirectory ? size_t(4 - i) : size_t(i);
            Bytes out;
            ASSERT_TRUE(reader.ReadEntry(i, out)) << reader.Reason();
            EXPECT_EQ(reader.Entries()[size_t(i)].Name, entries[k].Name);
            EXPECT_EQ(out, entries[k].Data);
        }
    }
}

// Archives that the recorder appends to again and again (the whole-file
// path of libdeflate, the streaming path of zlib for a file over 64 MiB,
// empty files) and that Info-ZIP's zip writes (plain, Zip64, grown by later
// calls, streamed with data descriptors, with folder entries), and Info-ZIP
// archives the recorder then appends to, all open and read back.
TEST(ZipArchive, ArchivesOfTheRecorderAndOfInfoZipOpen)
{
    TempDir dir;
    std::vector<std::pair<std::string, Bytes>> want;
    const std::string ours = dir / "ours.Zip";
    for (int i = 0; i < 40; ++i) {
        const std::string name = "run." + std::to_string(1000 + i).substr(1);
        Bytes bytes = i % 7 == 3 ? Bytes() : RandomBytes(size_t(1000 + 997 * i), uint32_t(100 + i));
        if (i == 20) bytes.assign((65u << 20) + 123, 0x30);  // streamed through zlib
        WriteFile(dir / "src", bytes);
        Add(ours, dir / "src", name);
        want.emplace_back(name, std::move(bytes));
    }
    EXPECT_EQ(ZipContents(ours), want);

    if (Shell("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "Info-ZIP zip is not installed";
    fs::create_directory(dir.path() / "in");
    fs::create_directory(dir.path() / "in" / "sub");
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"in/a.000", RandomBytes(40000, 31)}, {"in/b.000", {}}, {"in/sub/c.000", Bytes(200000, 0x41)}};
    for (const auto& [name, bytes] : files) WriteFile(dir / name, bytes);
    const std::string cd = "cd '" + dir.path().string() + "' && ";
    ASSERT_EQ(Shell(cd + "zip -qr plain.zip in"), 0);
    ASSERT_EQ(Shell(cd + "zip -qr -fz z64.zip in"), 0);
    ASSERT_EQ(Shell(cd + "zip -q grown.zip in/a.000 && zip -q grown.zip in/b.000 && zip -q grown.zip in/sub/c.000"), 0);
    ASSERT_EQ(Shell(cd + "zip -q - in/a.000 in/sub/c.000 | cat > streamed.zip"), 0);
    ASSERT_EQ(Shell(cd + "cp plain.zip mixed.Zip"), 0);
    Add(dir / "mixed.Zip", dir / "in/a.000", "added.000");
    for (const char* name : {"plain.zip", "z64.zip", "grown.zip", "streamed.zip", "mixed.Zip"}) {
        SCOPED_TRACE(name);
        TZipReader reader;
        ASSERT_TRUE(reader.Open(dir / name)) << reader.Reason();
        int files = 0;
        for (int32_t i = 0; i < reader.EntryCount(); ++i) {
            const std::string& entry = reader.Entries()[size_t(i)].Name;
            Bytes out;
            ASSERT_TRUE(reader.ReadEntry(i, out)) << entry << ": " << reader.Reason();
            if (entry.back() == '/') continue;  // a folder
            ++files;
            EXPECT_EQ(out, ReadFile(dir / (entry == "added.000" ? "in/a.000" : entry))) << entry;
        }
        EXPECT_GE(files, 2);
        EXPECT_EQ(Shell("unzip -tqq '" + (dir / name) + "' >/dev/null 2>&1"), 0);
    }
}

TEST(ZipArchiveHostile, Zip64FromInfoZip)
{
    if (Shell("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "Info-ZIP zip is not installed";
    TempDir dir;
    const Bytes data = RandomBytes(70000, 9);
    WriteFile(dir / "f.000", data);
    ASSERT_EQ(Shell("cd '" + dir.path().string() + "' && zip -q -fz z.zip f.000"), 0);
    TZipReader reader;
    ASSERT_TRUE(reader.Open(dir / "z.zip")) << reader.ErrorText();
    ASSERT_EQ(reader.EntryCount(), 1);
    EXPECT_EQ(reader.Entries()[0].Size, data.size());
    Bytes out;
    ASSERT_TRUE(reader.ReadEntry(0, out)) << reader.ErrorText();
    EXPECT_EQ(out, data);
}

// Our own writer past 4 GiB: an archive whose first entry is a stored
// 4 GiB + 1 MiB hole (sparse, costs no disk), to which the recorder's add
// appends a segment at an offset beyond 32 bits.
TEST(ZipArchiveHostile, OwnArchivePastFourGiB)
{
    TempDir dir;
    const uint64_t holeSize = (4ull << 30) + (1u << 20);
    // CRC of the zeros, doubled up from 1 MiB.
    const Bytes mib(1u << 20, 0);
    uLong crc = crc32(0, mib.data(), uInt(mib.size()));
    for (uint64_t len = 1u << 20; len < (4ull << 30); len *= 2) crc = crc32_combine64(crc, crc, z_off64_t(len));
    crc = crc32_combine64(crc, crc32(0, mib.data(), uInt(mib.size())), z_off64_t(1u << 20));
    const std::string zip = dir / "big.Zip";
    {
        Bytes head;
        const std::string name = "big.000";
        using zc::Put16, zc::Put32, zc::Put64;
        Put32(head, 0x04034b50);
        Put16(head, 45);
        Put16(head, 0);
        Put16(head, 0);
        Put32(head, 0x00210000);
        Put32(head, uint32_t(crc));
        Put32(head, 0xFFFFFFFFu);
        Put32(head, 0xFFFFFFFFu);
        Put16(head, uint32_t(name.size()));
        Put16(head, 20);
        head.insert(head.end(), name.begin(), name.end());
        Put16(head, 1);
        Put16(head, 16);
        Put64(head, holeSize);
        Put64(head, holeSize);
        const uint64_t dirOffset = head.size() + holeSize;
        Bytes tail;
        Put32(tail, 0x02014b50);
        Put16(tail, 0x031E);
        Put16(tail, 45);
        Put16(tail, 0);
        Put16(tail, 0);
        Put32(tail, 0x00210000);
        Put32(tail, uint32_t(crc));
        Put32(tail, 0xFFFFFFFFu);
        Put32(tail, 0xFFFFFFFFu);
        Put16(tail, uint32_t(name.size()));
        Put16(tail, 20);
        Put16(tail, 0);
        Put16(tail, 0);
        Put16(tail, 0);
        Put32(tail, 0100644u << 16);
        Put32(tail, 0);
        tail.insert(tail.end(), name.begin(), name.end());
        Put16(tail, 1);
        Put16(tail, 16);
        Put64(tail, holeSize);
        Put64(tail, holeSize);
        const uint64_t dirSize = tail.size();
        Put32(tail, 0x06064b50);
        Put64(tail, 44);
        Put16(tail, 0x031E);
        Put16(tail, 45);
        Put32(tail, 0);
        Put32(tail, 0);
        Put64(tail, 1);
        Put64(tail, 1);
        Put64(tail, dirSize);
        Put64(tail, dirOffset);
        Put32(tail, 0x07064b50);
        Put32(tail, 0);
        Put64(tail, dirOffset + dirSize);
        Put32(tail, 1);
        Put32(tail, 0x06054b50);
        Put16(tail, 0);
        Put16(tail, 0);
        Put16(tail, 0xFFFF);
        Put16(tail, 0xFFFF);
        Put32(tail, 0xFFFFFFFFu);
        Put32(tail, 0xFFFFFFFFu);
        Put16(tail, 0);
        WriteFile(zip, head);
        std::fstream f(zip, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(std::streamoff(dirOffset));
        f.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
    }
    const Bytes segment = RandomBytes(50000, 11);
    WriteFile(dir / "big.001", segment);
    Add(zip, dir / "big.001", "big.001");

    TZipReader reader;
    ASSERT_TRUE(reader.Open(zip)) << reader.ErrorText();
    ASSERT_EQ(reader.EntryCount(), 2);
    EXPECT_EQ(reader.Entries()[0].Size, holeSize);
    Bytes out;
    EXPECT_FALSE(reader.ReadEntry(0, out));  // more than one piece can decode
    EXPECT_EQ(reader.Error(), ZipError::TooLarge);
    EXPECT_EQ(reader.ErrorText(), "申请内存失败，不能打开文件！");
    ASSERT_TRUE(reader.ReadEntry(1, out)) << reader.ErrorText();
    EXPECT_EQ(out, segment);
}

TEST(ZipArchiveHostile, ClaimedSizesAreNeverAllocated)
{
    TempDir dir;
    // A stored entry of 1000 bytes that claims 2 GiB: impossible, refused at once.
    WriteFile(dir / "stored.zip", Build({{"x.000", RandomBytes(1000, 4), false, 0x7FFFFFF0}}));
    // A Deflate entry of 2 MiB of noise that claims 2 GiB: plausible for its
    // compressed size, so it is read, and memory follows the real data.
    WriteFile(dir / "deflate.zip", Build({{"x.000", RandomBytes(2u << 20, 5), true, 0x7FFFFFF0}}));
    for (const char* name : {"stored.zip", "deflate.zip"}) {
        const std::string why = InChild([&]() -> std::string {
            TZipReader reader;
            if (!reader.Open(dir / name)) return "open failed: " + reader.ErrorText();
            const long before = PeakKb();
            Bytes out;
            if (reader.ReadEntry(0, out)) return "read a damaged entry";
            if (reader.Error() != ZipError::Damaged) return "not reported as damaged: " + reader.ErrorText();
            const long grown = PeakKb() - before;
            if (grown > 64 * 1024) return "peak memory grew by " + std::to_string(grown) + " kB";
            return "";
        });
        EXPECT_EQ(why, "") << name;
    }
}

TEST(ZipArchiveHostile, NamesAreKeptAsStored)
{
    TempDir dir;
    const std::string names[] = {std::string("a\x1b[31m.000"), std::string("b\0c.001", 7), "数据.002"};
    WriteFile(dir / "n.zip", Build({{names[0], {1}}, {names[1], {2}}, {names[2], {3}}}));
    TZipReader reader;
    ASSERT_TRUE(reader.Open(dir / "n.zip"));
    ASSERT_EQ(reader.EntryCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(reader.Entries()[size_t(i)].Name, names[i]);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(ZipArchiveHostile, OutOfMemoryForAnEntryGivesTheLoadersText)
{
    TempDir dir;
    WriteFile(dir / "src", Bytes(48u << 20, 0x30));
    Add(dir / "m.Zip", dir / "src", "m.000");
    const std::string why = InChild([&]() -> std::string {
        TZipReader reader;
        if (!reader.Open(dir / "m.Zip")) return "open failed";
        const std::string s = Status("/proc/self/status");
        const long vm = std::strtol(s.c_str() + s.find("VmSize:") + 7, nullptr, 10);
        struct rlimit r;
        ::getrlimit(RLIMIT_AS, &r);
        r.rlim_cur = rlim_t(vm + 16 * 1024) * 1024;  // 16 MiB more than now
        ::setrlimit(RLIMIT_AS, &r);
        Bytes out;
        if (reader.ReadEntry(0, out)) return "read without memory";
        if (reader.Error() != ZipError::NoMemory) return "error " + reader.ErrorText();
        return reader.ErrorText() == "申请内存失败，不能打开文件！" ? "" : "text " + reader.ErrorText();
    });
    EXPECT_EQ(why, "");
}
#endif

TEST(ZipArchiveHostile, OnlyRegularFilesAreOpened)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "x.zip").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "x.000").c_str(), 0600), 0);
    // A hang would be the fault: the child is stopped by an alarm.
    const std::string why = InChild([&]() -> std::string {
        ::alarm(20);
        TZipReader reader;
        if (reader.Open(dir / "x.zip")) return "opened a FIFO";
        if (reader.Error() != ZipError::NotRegular) return "zip: " + reader.ErrorText();
        Bytes out;
        if (klb::ReadWholeFile(dir / "x.000", out) != klb::ReadFileStatus::NotRegular) return "raw: not refused";
        if (klb::ReadFileChunks(dir / "x.000", [](const uint8_t*, size_t) { return true; }) !=
            klb::ReadFileStatus::NotRegular)
            return "raw chunks: not refused";
        std::string error;
        const LaserNode node{};
        if (klb::WriteDistanceText(dir / "x.000", &node, 1, error)) return "exported into a FIFO";
        // With a reader waiting the open succeeds, and the type check refuses.
        const int reader2 = ::open((dir / "x.000").c_str(), O_RDONLY | O_NONBLOCK);
        if (klb::WriteDistanceText(dir / "x.000", &node, 1, error)) return "exported into a read FIFO";
        ::close(reader2);
        if (klb::ReadFileMessage(klb::ReadFileStatus::NotRegular) == std::string()) return "no message";
        return "";
    });
    EXPECT_EQ(why, "");
}
