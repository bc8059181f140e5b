// The distance export file, byte for byte, and its failures.

#include "record/TextExport.h"

#include "platform/Gbk.h"

#include "RecordTestUtil.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

using namespace rt;

namespace {
LaserNode Node(int32_t distance)
{
    LaserNode n{};
    n.Distance = distance;
    n.Aux = 7;
    return n;
}

std::string Header(int count)
{
    return klb::Utf8ToGbk(std::string("\r\n\r\n") + klb::kCreditProgram + "\r\n" + klb::kCreditReport + "\r\n" +
                          klb::kCreditReportEn + "\r\n\r\n\r\n共 " + std::to_string(count) + " 条数据\r\n");
}
}  // namespace

TEST(TextExport, WritesCreditCountAndOneLinePerRecord)
{
    TempDir dir;
    const LaserNode nodes[] = {Node(1200), Node(0), Node(35), Node(-42)};
    std::string error;
    ASSERT_TRUE(klb::WriteDistanceText(dir / "out.txt", nodes, 4, error)) << error;
    const Bytes got = ReadFile(dir / "out.txt");
    const std::string want = Header(4) + "1200\r\n0\r\n35\r\n-42\r\n";
    EXPECT_EQ(std::string(got.begin(), got.end()), want);
    // The count line in GBK bytes: 共 = B9 B2, 条 = CC F5, 数据 = CA FD BE DD.
    EXPECT_NE(want.find("\xB9\xB2 4 \xCC\xF5\xCA\xFD\xBE\xDD\r\n"), std::string::npos);
    // Three non-empty credit lines between two pairs of empty lines.
    EXPECT_EQ(want.substr(0, 4), "\r\n\r\n");
    std::vector<std::string> lines;
    const std::string text = klb::GbkToUtf8(want);
    for (size_t at = 0, next; (next = text.find("\r\n", at)) != std::string::npos; at = next + 2)
        lines.push_back(text.substr(at, next - at));
    ASSERT_GE(lines.size(), 8u);
    EXPECT_TRUE(lines[0].empty() && lines[1].empty() && lines[5].empty() && lines[6].empty());
    // The credits name this program and its version, and where problems go.
    EXPECT_EQ(lines[2], "软件：KLB Workstation V7.08.00 Build 19");
    EXPECT_EQ(lines[3], "问题反馈：见 README.md");
    EXPECT_EQ(lines[4], "Report problems: see README.md");
    EXPECT_EQ(text.find("待定"), std::string::npos) << "no placeholder credits";
    EXPECT_EQ(lines[7], "共 4 条数据");
}

TEST(TextExport, LargeExportCrossesBufferBoundariesIntact)
{
    TempDir dir;
    std::vector<LaserNode> nodes;
    std::string want = Header(200000);
    for (int32_t i = 0; i < 200000; ++i) {
        nodes.push_back(Node(i * 37 - 100000));
        want += std::to_string(i * 37 - 100000) + "\r\n";
    }
    std::string error;
    ASSERT_TRUE(klb::WriteDistanceText(dir / "big.txt", nodes.data(), 200000, error)) << error;
    const Bytes got = ReadFile(dir / "big.txt");
    EXPECT_EQ(std::string(got.begin(), got.end()), want);
}

TEST(TextExport, FailuresAreReported)
{
    TempDir dir;
    const LaserNode nodes[] = {Node(1)};
    std::string error;
    EXPECT_FALSE(klb::WriteDistanceText(dir / "no/out.txt", nodes, 1, error));
    EXPECT_NE(error.find(dir / "no/out.txt"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(klb::WriteDistanceText("/dev/full", nodes, 1, error));  // every write: no space
    EXPECT_FALSE(error.empty());
}

// An export that fails part way (the file size limit fails a write with
// EFBIG as a full disk does with ENOSPC) or that would replace the recording
// the records came from keeps the file the name held, leaves nothing beside
// it and says why.
TEST(TextExport, AFailedExportKeepsTheOldFile)
{
    const std::vector<LaserNode> nodes(20000, Node(12345));
    const struct {
        const char* what;
        bool limited;  // under the limit; else the file is the recording
        const char* says;
    } cases[] = {
        {"a full disk", true, "写入文件失败"},
        {"the recording", false, "这是正在使用的记录文件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / "out.txt";
        WriteFile(path, Bytes{'o', 'l', 'd'});
        const klb::FileIdentity input = c.limited ? klb::FileIdentity{} : klb::IdentifyFile(path);
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit limit {
                4096, 4096
            };
            if (c.limited) ::setrlimit(RLIMIT_FSIZE, &limit);
            std::string error;
            const bool ok = klb::WriteDistanceText(path, nodes.data(), 20000, error, {input});
            error = (ok ? "ok" : "failed: ") + error;
            (void)!::write(pipe[1], error.data(), error.size());
            ::_exit(0);
        }
        ::close(pipe[1]);
        std::string said;
        char buf[512];
        for (ssize_t n; (n = ::read(pipe[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
        ::close(pipe[0]);
        ::waitpid(child, nullptr, 0);
        EXPECT_EQ(said.rfind("failed: ", 0), 0u) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_NE(said.find(path), std::string::npos) << said;
        if (c.limited) {
            EXPECT_NE(said.find("File too large"), std::string::npos) << said;
        }
        EXPECT_EQ(ReadFile(path), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(dir.List(), std::vector<std::string>{"out.txt"});
    }
}

TEST(TextExport, PathGetsTxtExtension)
{
    EXPECT_EQ(klb::ExportTextPath("/d/out.csv"), "/d/out.txt");
    EXPECT_EQ(klb::ExportTextPath("/d/out"), "/d/out.txt");
    EXPECT_EQ(klb::ExportTextPath("/d.x/out"), "/d.x/out.txt");
}
