// The distance export file, byte for byte, and its failures.

#include "record/TextExport.h"

#include "platform/Gbk.h"

#include "RecordTestUtil.h"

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

TEST(TextExport, PathGetsTxtExtension)
{
    EXPECT_EQ(klb::ExportTextPath("/d/out.csv"), "/d/out.txt");
    EXPECT_EQ(klb::ExportTextPath("/d/out"), "/d/out.txt");
    EXPECT_EQ(klb::ExportTextPath("/d.x/out"), "/d.x/out.txt");
}
