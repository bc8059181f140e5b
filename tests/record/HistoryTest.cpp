// History loading's pure pieces: whole-file reads with their messages, the
// array enlargement rule, the panel text, the step buttons and file names.

#include "record/FilePaths.h"
#include "record/History.h"

#include "RecordTestUtil.h"

#include <cstdlib>
#include <ctime>
#include <limits>

using namespace rt;
using klb::ReadFileStatus;

// Each status is paired with its message, and a missing folder counts as a missing file. The
// 70000-byte file against a limit of 69999 shows that one byte too many is refused.
TEST(History, ReadWholeFileOutcomes)
{
    TempDir dir;
    const Bytes data = RandomBytes(70000, 5);
    WriteFile(dir / "run.000", data);
    WriteFile(dir / "empty.000", {});
    fs::create_directory(dir.path() / "folder.000");

    struct Case {
        std::string path;
        uint64_t maxBytes;
        ReadFileStatus status;
        const char* message;
    };
    const Case cases[] = {
        {dir / "missing.000", klb::kMaxHistoryFileBytes, ReadFileStatus::Missing, "文件不存在！"},
        {dir / "no/such/run.000", klb::kMaxHistoryFileBytes, ReadFileStatus::Missing, "文件不存在！"},
        {dir / "folder.000", klb::kMaxHistoryFileBytes, ReadFileStatus::OpenFailed, "文件打开失败！"},
        {dir / "run.000", 69999, ReadFileStatus::NoMemory, "申请内存失败，不能打开文件！"},
        {dir / "run.000", klb::kMaxHistoryFileBytes, ReadFileStatus::Ok, ""},
        {dir / "empty.000", klb::kMaxHistoryFileBytes, ReadFileStatus::Ok, ""},
    };
    for (const Case& c : cases) {
        // Starts with stale content, so an empty result after a failure proves that the call
        // cleared it.
        Bytes out{9, 9};
        EXPECT_EQ(klb::ReadWholeFile(c.path, out, c.maxBytes), c.status) << c.path;
        EXPECT_EQ(klb::ReadFileMessage(c.status), c.message);
        if (c.status != ReadFileStatus::Ok) {
            EXPECT_TRUE(out.empty()) << c.path;
        }
    }
    // Leaves out the limit to exercise the default, and compares the content, which the loop does
    // not.
    Bytes out;
    ASSERT_EQ(klb::ReadWholeFile(dir / "run.000", out), ReadFileStatus::Ok);
    EXPECT_EQ(out, data);
}

// The rows fit one rule: if bytes / 3, rounded down, exceeds the capacity, the new capacity is
// that quotient plus one; otherwise it stays. 3000002 / 3 gives 1000000, which still fits, while
// 3000003 / 3 gives 1000001 and so 1000002.
TEST(History, RecordArrayEnlargement)
{
    const struct {
        int32_t capacity;
        uint64_t bytes;
        int32_t after;
    } cases[] = {
        {1000000, 3000002, 1000000},   // a million 3-byte records still fit
        {1000000, 3000003, 1000002},   // one more record: n / 3 + 1
        {1000000, 5000000, 1666667},   // dense 3-byte frames are never cut short
        {1000000, 5000001, 1666668},
        {1000000, 33554432, 11184811},
        {20000000, 33554432, 20000000},  // never shrunk
        {0, 0, 0},
        {0, 1, 0},                     // after a failed enlargement: no record fits 1 byte
        {0, 3, 2},
        {500000000, 3000000000ull, 1000000001},  // no 32-bit overflow in 5 x capacity
    };
    for (const auto& c : cases) {
        EXPECT_EQ(klb::EnlargedCapacity(c.capacity, c.bytes), c.after) << c.capacity << " " << c.bytes;
        // The yes or no answer must agree with the computed size, or a caller would skip a needed
        // enlargement or make a pointless one.
        EXPECT_EQ(klb::NeedsEnlargement(c.capacity, c.bytes), c.after != c.capacity);
    }
}

// The panel text prints its position as given, whereas the step buttons count from zero: index 36
// of 37 is the last entry and has no next.
TEST(History, PanelTextAndStepButtons)
{
    EXPECT_EQ(klb::ZipEntryPanelText("/data/run.Zip", 2, 37, "run.002"), "/data/run.Zip , 2/37:run.002");
    const struct {
        int32_t index, count;
        bool prev, next;
    } cases[] = {
        {0, 1, false, false}, {0, 2, false, true}, {1, 2, true, false}, {5, 37, true, true}, {36, 37, true, false},
    };
    for (const auto& c : cases) {
        const klb::StepButtons b = klb::StepButtonsFor(c.index, c.count);
        EXPECT_EQ(b.Prev, c.prev) << c.index << "/" << c.count;
        EXPECT_EQ(b.Next, c.next) << c.index << "/" << c.count;
    }
}

// Only the last extension of the file name decides. A bare "zip" has no dot, and in "/d.zip/run"
// the dot belongs to the folder.
TEST(History, ArchivesAreRecognisedByExtensionWithoutCase)
{
    for (const char* p : {"run.zip", "run.ZIP", "/a.b/run.Zip", "x.000.Zip"}) EXPECT_TRUE(klb::IsArchivePath(p)) << p;
    for (const char* p : {"run.000", "run.001", "run.txt", "zip", "/d.zip/run", "run.zipx"})
        EXPECT_FALSE(klb::IsArchivePath(p)) << p;
}

// A recording's name stamp: the local time, or the limit a clock out of
// range passed, always eight digits, a dash and six digits.
TEST(FilePaths, ANameStampStaysWithinTheYears1970To9999)
{
    const char* const zone = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv; the pointer itself still tells
    // an unset variable from an empty one.
    const std::string saved = zone ? zone : "";
    // POSIX zone strings count westward: EST5 is five hours behind UTC and JST-9 nine ahead. Time
    // 0 would be 19:00 on the last day of 1969 in EST5, and the last second of 9999 already falls
    // in year 10000 in JST-9, so the limits must hold for local time too.
    for (const char* tz : {"UTC0", "EST5", "JST-9"}) {
        SCOPED_TRACE(tz);
        ::setenv("TZ", tz, 1);
        ::tzset();
        const bool utc = std::string(tz) == "UTC0";
        const struct {
            int64_t utcMs;
            const char* want;  // in UTC; elsewhere only its shape and years
        } cases[] = {
            {1718000000000, "20240610-061320"},
            {-3895, "19700101-000000"},
            {std::numeric_limits<int64_t>::min(), "19700101-000000"},
            {0, "19700101-000000"},
            {253402300799999, "99991231-235959"},
            {253402300800000, "99991231-235959"},
            {999999999999999, "99991231-235959"},
            {std::numeric_limits<int64_t>::max(), "99991231-235959"},
        };
        for (const auto& c : cases) {
            const std::string stamp = klb::NameStamp(c.utcMs);
            if (utc) {
                EXPECT_EQ(stamp, c.want) << c.utcMs;
            }
            // Eight digits, a dash and six digits make 15; a five-digit year would fail here. It
            // must pass before the characters are indexed.
            ASSERT_EQ(stamp.size(), 15u) << c.utcMs;
            EXPECT_EQ(stamp[8], '-');
            // Comparing text is enough, since four-digit years sort the same way as numbers.
            EXPECT_GE(stamp.substr(0, 4), "1970");
            EXPECT_EQ(stamp.find_first_not_of("0123456789", 9), std::string::npos) << stamp;
        }
    }
    // A variable that was unset is removed rather than set to an empty string, which would select
    // UTC instead of the system's zone.
    if (zone)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// The new extension brings its own dot, so an empty one strips the old: "run.txt" becomes "run". A
// dot in a folder name is ignored, and a trailing dot counts as an empty extension.
TEST(FilePaths, ChangeFileExtReplacesFromTheLastDotOfTheName)
{
    const struct {
        const char *path, *ext, *want;
    } cases[] = {
        {"run", ".Zip", "run.Zip"},
        {"day.1.Zip", ".000", "day.1.000"},
        {"/a.b/run", ".txt", "/a.b/run.txt"},
        {"/a.b/out.csv", ".txt", "/a.b/out.txt"},
        {"run.", ".Zip", "run.Zip"},
        {"run.txt", "", "run"},
    };
    for (const auto& c : cases) EXPECT_EQ(klb::ChangeFileExt(c.path, c.ext), c.want) << c.path;
    EXPECT_EQ(klb::ExtractFileName("/a/b/run.000"), "run.000");
    EXPECT_EQ(klb::ExtractFilePath("/a/b/run.000"), "/a/b/");
    EXPECT_EQ(klb::ExtractFileExt("/a.b/run"), "");
}
