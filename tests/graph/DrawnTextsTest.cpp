// The graph's texts with the English catalogue loaded: the renderer draws
// them in English where it draws the Chinese ones, and every English text
// fits the room its place gives it. (With no catalogue the other graph tests
// read the Chinese pictures, which must not change.)

#include "graph/DrawOps.h"
#include "graph/GraphTestUtil.h"
#include "graph/Lasergraph.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using graphtest::Event;
using graphtest::GraphFixture;
using graphtest::Marker;
using graphtest::TextAt;
using graphtest::TextBoxAt;

namespace {

// 2024-03-01 02:03:04 counted as seconds since 1970 of UTC+8 time.
constexpr int kStamp = 1709258584;
constexpr int kLabelSize = (150 << 16) | 420;  // height 150, length 420

class EnglishGraph : public ::testing::Test {
protected:
    QTranslator translator;

    void SetUp() override
    {
        const char* buildDir = std::getenv("KLB_BUILD_DIR");
        ASSERT_NE(buildDir, nullptr);
        ASSERT_TRUE(translator.load(QDir(QString::fromUtf8(buildDir)).filePath(QStringLiteral("klbws_en.qm"))));
        ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    }
    void TearDown() override { QCoreApplication::removeTranslator(&translator); }
};

// One revolution of a scanner between two start markers, with `records`.
std::vector<LaserNode> Revolution(std::initializer_list<LaserNode> records)
{
    std::vector<LaserNode> v{graphtest::Sample(1), Marker(5768, 5)};
    v.insert(v.end(), records.begin(), records.end());
    while (v.size() < 9) v.push_back(Marker(100, 0));  // points without an echo
    v.push_back(Marker(5768, 6));
    return v;
}

}  // namespace

TEST_F(EnglishGraph, VehicleEventsAndTheCaptionAreLabelledInEnglish)
{
    const graphtest::ScopedTz tz("CST-8");
    constexpr int x = 250;
    struct Case {
        const char* name;
        int mode;
        int panel;
        LaserNode event;
        TColor color;
        int from;
        std::vector<TextAt> texts;
    };
    const QString label = QStringLiteral("No. 33 ht 150 len 420 type 0 ");
    const std::vector<Case> cases = {
        {"128 FF", 128, 0, Event(0xFF, 12, 100), clRed, 20, {{x, 60, QStringLiteral("No. 12")}}},
        {"128 F0", 128, 1, Event(0xF0, 5, 250), clGreen, 120, {{x, 160, QStringLiteral("5,250 ms")}}},
        {"129 F4", 129, 0, Event(0xF4, 33, 0, kLabelSize), clGreen, 20, {{x, 140, label}}},
        {"129 F5",
         129,
         0,
         Event(0xF5, 33, 0, kLabelSize, 0x500),
         clGreen,
         20,
         {{x, 120, QStringLiteral("ht 150 len 420 type 5 ")}}},
        {"129 F1",
         129,
         0,
         Event(0xF1, 17, kStamp, 1000, 702),
         clRed,
         20,
         {{x, 60, QStringLiteral("Cnt 17 2024-03-01 ")},
          {x, 40, QStringLiteral("02:03:04 ")},
          {x, 20, QStringLiteral("Base 1000 702 ")}}},
        {"130 E0", 130, 1, Event(0xE0, 4, 2), clGreen, 120, {{x, 160, QStringLiteral("4 rear 2")}}},
        {"130 E1", 130, 0, Event(0xE1), clRed, 20, {{x, 60, QStringLiteral("Sep.")}}},
        {"130 E7",
         130,
         0,
         Event(0xE7, 33, 0, (150 << 16) | (2 << 8) | 3, 0x500),
         clGreen,
         20,
         {{x, 40, QStringLiteral("No. 33 ht 150 axles 2, 3 type 5 ")}}},
        {"130 FC",
         130,
         0,
         Event(0xFC, 21, kStamp),
         clRed,
         20,
         {{x, 20, QStringLiteral(" 2024-03-01")}, {x, 40, QStringLiteral("FC vehicle 21 02:03:04")}}},
        {"132 F4", 132, 0, Event(0xF4, 33, 0, kLabelSize, 3723), clGreen, 20, {{x, 140, label}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphFixture f(700, 300, c.mode, 2);
        f.Redraw(graphtest::Records(x + 1, {{x, c.event}}));
        const QImage panel = f.Panel(c.panel);
        graphtest::ExpectColumnDrawing(panel, x, c.color, c.from, c.texts);
        EXPECT_TRUE(TextBoxAt(panel, 10, 10, QStringLiteral("Base:700,0,1.000"), clBlack, clBtnFace));
    }
}

TEST_F(EnglishGraph, ScanMarkersAndTheSectorViewAreLabelledInEnglish)
{
    constexpr int x = 300;
    struct MarkerCase {
        std::vector<LaserNode> before;  // drawn earlier, in columns 100, 101, ...
        LaserNode marker;
        std::vector<TextAt> texts;
    };
    const MarkerCase markers[] = {
        {{}, Marker(5760, 400), {{x, 60, QStringLiteral("5.0Hz")}}},
        {{Marker(5769, 12)}, Marker(5760, 400), {{x, 60, QStringLiteral("12s 5.0Hz")}}},
        {{}, Marker(5761, 100), {{x, 240, QStringLiteral("1:12°")}}},
        {{Marker(5771, 80)}, Marker(5784, 88), {{x, 240, QStringLiteral("14:11°")}}},
        {{}, Marker(5768, 33), {{x + 2, 140, QStringLiteral("#33")}, {10, 30, QStringLiteral("33   ")}}},
    };
    for (const MarkerCase& c : markers) {
        SCOPED_TRACE(c.texts.front().text.toStdString());
        GraphFixture f(700, 300, 162);
        std::vector<LaserNode> v(x + 1, Marker(5785));  // markers that draw nothing
        for (size_t k = 0; k < c.before.size(); ++k) v[100 + k] = c.before[k];
        v[x] = c.marker;
        f.Redraw(v);
        const QImage panel = f.Bitmap();
        for (const TextAt& t : c.texts)
            EXPECT_TRUE(TextBoxAt(panel, t.x, t.y, t.text, clBlack, clBtnFace, clBlue)) << t.text.toStdString();
    }

    // The sector view of 800 x 440: scanner at (400, 20), ground at 420,
    // sector edges at x = 1 and 799.
    TCanvas target(800, 460, clWhite);
    TLaserGraph graph(&target, 2, 164);
    graph.SetLayout(164, 1, 800, 460);
    std::vector<LaserNode> v = Revolution({Marker(5770, 0x805)});
    graph.Redraw(v.data(), 0, static_cast<int>(v.size()));
    const QImage& bmp = graph.Bitmap->Image();
    const std::vector<TextAt> labels = {
        {410, 400, QStringLiteral("0°")},   {31, 400, QStringLiteral("45°")},
        {729, 400, QStringLiteral("315°")}, {420, 20, QStringLiteral("Mounting height 400")},
        {20, 20, QStringLiteral("IO: 5")},
    };
    for (const TextAt& t : labels)
        EXPECT_TRUE(TextBoxAt(bmp, t.x, t.y, t.text, clWhite, clBlack)) << t.text.toStdString();
}

// Every text the graph draws from the catalogue, with wide values: its
// glyphs fit the box DrawTextBox gives it (8 pixels a GBK byte; the rest
// would be cut off), and the box takes no more room than its place has. A
// label at an event's or marker's column shares its row with its
// neighbours' labels: it gets the room the Chinese label takes, so the
// English picture crowds no more than the Chinese one.
TEST_F(EnglishGraph, EveryEnglishTextFitsItsRoom)
{
    constexpr int kAsChinese = -1;
    // The sector view's mounting height label starts 20 pixels right of the
    // middle of its top row and has the rest of the row: at the display
    // window's default picture (about 990 pixels wide) 470 pixels.
    constexpr int kSectorTopRight = 990 / 2 - 20;
    struct Case {
        const char* source;
        std::vector<QString> values;
        int room;
    };
    const Case cases[] = {
        {"基准值:%1,%2,%3", {"100000", "-12", "8.225"}, kAsChinese},
        {"编号 %1 高度 %2 长度 %3 类型 %4 ", {"65535", "-32768", "65535", "255"}, kAsChinese},
        {"编号:%1", {"2147483647"}, kAsChinese},
        {"%1,%2毫秒", {"2147483647", "-2147483648"}, kAsChinese},
        {"高度 %1 长度 %2 类型 %3 ", {"-32768", "65535", "255"}, kAsChinese},
        {"台数 %1 %2-%3-%4 ", {"2147483647", "2024", "12", "31"}, kAsChinese},
        {"基准值 %1 %2 ", {"1000", "2147483647"}, kAsChinese},
        {"%1 后轴 %2", {"2147483647", "2147483647"}, kAsChinese},
        {"分车", {}, kAsChinese},
        {"编号 %1 高度 %2 轴  %3 , %4 类型 %5 ", {"65535", "-32768", "255", "255", "255"}, kAsChinese},
        // Dates and times come with their values zero-padded after them.
        {" %1年%2月%3日", {"2024", "12", "31", "12", "31"}, kAsChinese},
        {"%1 第 %2 台车 %3:%4:%5", {"FC", "2147483647", "23", "59", "59", "23", "59", "59"}, kAsChinese},
        // Not Chinese: the English pads the hour; the room is the widest
        // time ("23:59:59 ").
        {"%1:%2:%3 ", {"2", "03", "04", "02"}, 8 * 9},
        {"%1秒 %2HZ", {"2147483647", "2000.0"}, kAsChinese},
        {"%1HZ", {"2000.0"}, kAsChinese},
        {"%1:%2度", {"24", "-268435456"}, kAsChinese},
        {"%1圈", {"2047"}, kAsChinese},
        {"0度", {}, kAsChinese},
        {"%1 度", {"359"}, kAsChinese},
        {"IO：%1", {"1023"}, kAsChinese},
        {"安装高度 %1", {"100000"}, kSectorTopRight},
    };
    const QFontMetrics metrics(TCanvas::TextFont(TFont().Size));
    for (const Case& c : cases) {
        const QStringList values(c.values.begin(), c.values.end());
        const QString chinese = TLaserGraph::FillPlaces(QString::fromUtf8(c.source), values);
        const QString english = TLaserGraph::FillPlaces(QCoreApplication::translate("TLaserGraph", c.source), values);
        SCOPED_TRACE(english.toStdString());
        EXPECT_NE(english, chinese) << "not translated";
        const int box = 8 * GbkByteCount(english);
        EXPECT_LE(metrics.horizontalAdvance(english), box) << "cut off";
        const int room = c.room == kAsChinese ? 8 * GbkByteCount(chinese) : c.room;
        EXPECT_LE(box, room) << "wider than its place";
    }
}
