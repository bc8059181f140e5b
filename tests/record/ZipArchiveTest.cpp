// Archive writing and reading: round trips checked by independent readers,
// clear failures for bad archives, and entries that are read only into memory.

#include "record/ZipArchive.h"

#include "RecordTestUtil.h"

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
        {"missing.Zip", ZipError::Missing},   {"folder.Zip", ZipError::Unreadable},
        {"garbage.Zip", ZipError::Damaged},   {"half.Zip", ZipError::Damaged},
        {"empty.Zip", ZipError::Damaged},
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
