// Frame analyzer window: real form, offscreen, message boxes scripted.

#include "decode/DecodeDlg.h"
#include "platform/Gbk.h"
#include "platform/Language.h"
#include "platform/ScriptedServices.h"
#include "tests/support/Language.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>

namespace {

// Expected texts are kept as UTF-8 literals. fromUtf8 decodes them, where fromLatin1 would turn
// each byte of a Chinese character into a character of its own.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The fixed explanation that precedes each 3-byte analysis. The empty last entry is a real blank
// line in the memo and counts towards its length, so the header is five lines long.
const QStringList kHeader3 = {
    U("6.2.2.1 每个距离测试数据包有3个字节(依次标号为A，B，C)，前面2个字节高位为0，最 "
      "后一个字节高位为1，标示此数据包的结束。"),
    U("每个字节分别有8位，分别对应7,6，… 1,0。每个数据包中：A7，B7为0，C7为1。有效数据共21位。"),
    U("6.2.2.2 A6，A5,A4校验位，具体算法见校验算法。每个数据包只有 3*7 = 21位有效数据，"),
    U("A6，A5,A4校验位，A3为0，A2,A1为激光器编号(0~2)，KLB-10始终为0。A0， B6,...B0,C6...C0为距离，范围0~32767cm。"),
    QString(),
};
// The same for 4-byte frames, four lines with the blank one. Comparisons cover the entire memo, so
// a changed word or a lost blank line here fails each case of the analysis.
const QStringList kHeader4 = {
    U("10.1.2.1每个距离测试数据包有4个字节(依次标号为A，B，C，D)，前面ABC字节高位为0，D字节高位为1，"),
    U("A6,A5,A4校验位，A3，A2,A1,A0，B6,...B0,C6为距离，共12位，范围0~4000cm。"),
    U("C5...C0,D6,...D0共13位，为角度值，范围0~5759，角度精度为十六分之一度。"),
    QString(),
};

// The order of the members matters. dialogs must exist before services takes its address, and form
// comes last so that it is built with the scripted dialogs in place and destroyed before them.
class DecodeDlgTest : public ::testing::Test {
protected:
    klb::ScriptedDialogs dialogs;
    // Only the dialogs are replaced; clock, shell and windows are taken over from the services
    // current at that moment.
    klb::ScopedServices services{
        klb::ServiceSet{&dialogs, klb::Services().clock, klb::Services().shell, klb::Services().windows}};
    TfrmDecode form{nullptr};
};

// Pins the window's fixed layout and the sample frames in its edits. Other tests rely on those
// defaults, for instance when they run an analysis without typing anything.
TEST_F(DecodeDlgTest, LayoutAndControls)
{
    EXPECT_EQ(form.objectName(), "frmDecode");
    EXPECT_EQ(form.windowTitle(), U("澄岳激光数据解析工具"));
    EXPECT_EQ(form.size(), QSize(730, 516));
    EXPECT_EQ(form.font().pixelSize(), 11);

    // The names are Qt object names, looked up with findChild. The memo has no text here because
    // the loop compares text only for line edits and push buttons.
    const struct {
        const char* name;
        QRect geometry;
        const char* text;
    } controls[] = {
        {"mmo1", {0, 0, 730, 409}, nullptr},
        {"edt1", {24, 440, 257, 21}, "70 01 9F"},
        {"btn3Bytes", {320, 438, 81, 25}, "3字节解析"},
        {"edt2", {24, 472, 257, 21}, "30 09 00 80"},
        {"btn4Bytes", {320, 469, 81, 25}, "4字节解析"},
        {"btn1", {496, 438, 75, 25}, "显示源码"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        auto* w = form.findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.geometry);
        // qobject_cast gives nullptr for a widget of another class, so each row gets just the
        // check that fits its control.
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            EXPECT_EQ(e->text(), U(c.text));
        }
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(b->text(), U(c.text));
        }
    }
    EXPECT_TRUE(form.mmo1->isReadOnly());
    EXPECT_EQ(form.mmo1->font().pixelSize(), 13);
    EXPECT_EQ(form.mmo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form.mmo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

// Checks the listing as text: its line ends, its size and the contents of its table. The table is
// recalculated here instead of being compared with a second copy.
TEST_F(DecodeDlgTest, ListingIsTheSampleDecoder)
{
    const QString listing = TfrmDecode::SampleListing();
    const QStringList lines = listing.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 85);
    // Looks for an LF whose preceding character is not a CR, which the split on CR LF would leave
    // hidden inside a line.
    EXPECT_FALSE(listing.contains(QRegularExpression(QStringLiteral("[^\\r]\\n"))));
    // Counts encoded bytes, not characters: in GBK a Chinese character takes two bytes and an
    // ASCII character one.
    EXPECT_EQ(klb::Utf8ToGbk(listing.toStdString()).size(), 2080u);
    // The list's indexOf matches the expression against the whole of a line, hence the .* at both
    // ends. It returns -1 when no line fits, which the assertion below catches before the result
    // is used as an index.
    EXPECT_EQ(lines.front(), U("//校验函数"));
    // The bit-count table, 16 values a line.
    const qsizetype table = lines.indexOf(QRegularExpression(QStringLiteral(".*cbit\\[256\\].*")));
    ASSERT_GE(table, 0);
    // Entry 16 * row + col must hold the number of set bits in that index: row 1, column 3 is 19,
    // binary 10011, so 3. The table's rows begin on the line after its declaration. SkipEmptyParts
    // drops the empty piece behind a trailing comma, which would otherwise make 17 values.
    for (int row = 0; row < 16; ++row) {
        QStringList values = lines.at(table + 1 + row).trimmed().split(QLatin1Char(','), Qt::SkipEmptyParts);
        ASSERT_EQ(values.size(), 16) << row;
        for (int col = 0; col < 16; ++col)
            EXPECT_EQ(values.at(col).toInt(), std::popcount(unsigned(row * 16 + col))) << row << "," << col;
    }
    for (const char* name : {"GetCrcPackage3Byte", "GetCrcPackage4Byte", "DecodeLaseData", "KLDNode", "DecodeKLD10"})
        EXPECT_TRUE(listing.contains(QLatin1String(name))) << name;
}

// Showing the form must both place it and fill the memo. The old text set beforehand proves that
// the listing replaces the contents instead of being added to them.
TEST_F(DecodeDlgTest, ShowCentresAndListsTheSource)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    form.mmo1->setPlainText(QStringLiteral("old"));
    form.show();  // OnShow runs FormShow
    // Centring uses the full screen rectangle, not the area left free by panels, and the outer
    // size including the window frame. With a screen 1024 wide starting at 0 and a frame 730 wide,
    // the left edge is (1024 - 730) / 2 = 147.
    const QRect area = screen->geometry();
    const QSize outer = form.frameGeometry().size();
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(area.left() + (area.width() - outer.width()) / 2,
                                                     area.top() + (area.height() - outer.height()) / 2));
    const QStringList listing = TfrmDecode::SampleListing().split(QStringLiteral("\r\n"));
    EXPECT_EQ(form.MemoLines(), listing);
    form.hide();

    // The listing button restores exactly that after an analysis.
    form.btn3BytesClick();
    // Guards the next check: without a memo that really changed, the listing button could do
    // nothing and still pass.
    EXPECT_NE(form.MemoLines(), listing);
    form.btn1->click();
    EXPECT_EQ(form.MemoLines(), listing);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// One input and the memo it must produce. The tail's length varies, because an analysis stops at
// the first test the frame fails.
struct Analysis {
    const char* input;
    QStringList tail;  // lines after the fixed header
};

// Follows a frame through its stages: bytes and bits are listed, then the marker bits tested, then
// the check values compared, and only a frame that passes both gets a distance. The memo shows how
// far it came.
TEST_F(DecodeDlgTest, ThreeByteAnalysis)
{
    // Distance is A0 * 16384 + B * 128 + the low seven bits of C: for 70 01 9F that is 0 + 128 +
    // 31 = 159.
    const QStringList good = {
        U("A B C分别为:70,01,9F"),
        U("A7...A0:01110000"),
        U("B7...B0:00000001"),
        U("C7...C0:10011111"),
        U("原始校验 A6A5A4:111 = 7"),
        U("计算校验:7 与原始校验一致"),
        U("距离A0B6..B0C6..C0:000000010011111"),
        U("解析距离:159"),
    };
    // The first rows show that separators may be any of these characters, hex digits may be lower
    // case and a fourth byte is ignored. In the rows that reach the check, the computed value is
    // the number of set bits in B and C modulo 8, without A: 31 7F 81 has 7 + 2 = 9, so 1. 71 7F
    // FE and 61 7F FE both compute 14 modulo 8 = 6, but only the second carries 6 in A6 to A4 and
    // is decoded, to 16384 + 16256 + 126 = 32766.
    const Analysis cases[] = {
        {"70 01 9F", good},
        {"70,01,9F", good},
        {"70 01 9F 12", good},
        {"70-01-9f", good},
        {"70 81 9F",
         {U("A B C分别为:70,81,9F"), U("A7...A0:01110000"), U("B7...B0:10000001"), U("C7...C0:10011111"),
          U("A7,B7必须为0，C7必须为1")}},
        {"70 01 1F",
         {U("A B C分别为:70,01,1F"), U("A7...A0:01110000"), U("B7...B0:00000001"), U("C7...C0:00011111"),
          U("A7,B7必须为0，C7必须为1")}},
        {"60 01 9F",
         {U("A B C分别为:60,01,9F"), U("A7...A0:01100000"), U("B7...B0:00000001"), U("C7...C0:10011111"),
          U("原始校验 A6A5A4:110 = 6"), U("计算校验:7 与原始校验不一致")}},
        {"31 7F 81",  // A0 set: distance 16384 + 127*128 + 1
         {U("A B C分别为:31,7F,81"), U("A7...A0:00110001"), U("B7...B0:01111111"), U("C7...C0:10000001"),
          U("原始校验 A6A5A4:011 = 3"), U("计算校验:1 与原始校验不一致")}},
        {"01 7F FF",
         {U("A B C分别为:01,7F,FF"), U("A7...A0:00000001"), U("B7...B0:01111111"), U("C7...C0:11111111"),
          U("原始校验 A6A5A4:000 = 0"), U("计算校验:7 与原始校验不一致")}},
        {"71 7F FE",
         {U("A B C分别为:71,7F,FE"), U("A7...A0:01110001"), U("B7...B0:01111111"), U("C7...C0:11111110"),
          U("原始校验 A6A5A4:111 = 7"), U("计算校验:6 与原始校验不一致")}},
        {"61 7F FE",
         {U("A B C分别为:61,7F,FE"), U("A7...A0:01100001"), U("B7...B0:01111111"), U("C7...C0:11111110"),
          U("原始校验 A6A5A4:110 = 6"), U("计算校验:6 与原始校验一致"), U("距离A0B6..B0C6..C0:111111111111110"),
          U("解析距离:32766")}},
    };
    for (const Analysis& c : cases) {
        SCOPED_TRACE(c.input);
        // The same form serves all cases, so comparing the whole memo also shows that nothing of
        // the previous analysis stays behind.
        form.edt1->setText(U(c.input));
        form.btn3Bytes->click();
        EXPECT_EQ(form.MemoLines(), kHeader3 + c.tail);
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// Same stages as for three bytes, with a fourth byte and an angle. The marker test now wants the
// top bit clear in A, B and C and set in D.
TEST_F(DecodeDlgTest, FourByteAnalysis)
{
    // Distance is the low four bits of A * 256 + B * 2 + C6, and angle is the low six bits of C *
    // 128 + the low seven bits of D. For 6F 7F 7F FF this gives 3840 + 254 + 1 = 4095 and 8064 +
    // 127 = 8191. The check again leaves A out: 7F 7F FF has 7 + 7 + 8 = 22 set bits, and 22
    // modulo 8 is 6, so 2F fails where 6F passes.
    const Analysis cases[] = {
        {"30 09 00 80",
         {U("A B C D 分别为:30,09,00,80"), U("A7...A0:00110000"), U("B7...B0:00001001"), U("C7...C0:00000000"),
          U("D7...D0:10000000"), U("原始校验 A6A5A4:011 = 3"), U("计算校验:3 与原始校验一致"),
          U("距离A3，A2,A1,A0，B6,...B0,C6:000000010010"), U("角度 C5...C0,D6,...D0:0000000000000"),
          U("解析距离:18 角度 0")}},
        {"40 09 40 80",  // C6 is the lowest distance bit, not an angle bit
         {U("A B C D 分别为:40,09,40,80"), U("A7...A0:01000000"), U("B7...B0:00001001"), U("C7...C0:01000000"),
          U("D7...D0:10000000"), U("原始校验 A6A5A4:100 = 4"), U("计算校验:4 与原始校验一致"),
          U("距离A3，A2,A1,A0，B6,...B0,C6:000000010011"), U("角度 C5...C0,D6,...D0:0000000000000"),
          U("解析距离:19 角度 0")}},
        {"30 09 40 80",
         {U("A B C D 分别为:30,09,40,80"), U("A7...A0:00110000"), U("B7...B0:00001001"), U("C7...C0:01000000"),
          U("D7...D0:10000000"), U("原始校验 A6A5A4:011 = 3"), U("计算校验:4 与原始校验不一致")}},
        // Angles past 5759 get no special meaning here: 8191, distance 4095.
        {"2F 7F 7F FF",
         {U("A B C D 分别为:2F,7F,7F,FF"), U("A7...A0:00101111"), U("B7...B0:01111111"), U("C7...C0:01111111"),
          U("D7...D0:11111111"), U("原始校验 A6A5A4:010 = 2"), U("计算校验:6 与原始校验不一致")}},
        {"6F 7F 7F FF",
         {U("A B C D 分别为:6F,7F,7F,FF"), U("A7...A0:01101111"), U("B7...B0:01111111"), U("C7...C0:01111111"),
          U("D7...D0:11111111"), U("原始校验 A6A5A4:110 = 6"), U("计算校验:6 与原始校验一致"),
          U("距离A3，A2,A1,A0，B6,...B0,C6:111111111111"), U("角度 C5...C0,D6,...D0:1111111111111"),
          U("解析距离:4095 角度 8191")}},
        {"30 09 80 80",
         {U("A B C D 分别为:30,09,80,80"), U("A7...A0:00110000"), U("B7...B0:00001001"), U("C7...C0:10000000"),
          U("D7...D0:10000000"), U("A7,B7,C7必须为0，D7必须为1")}},
    };
    for (const Analysis& c : cases) {
        SCOPED_TRACE(c.input);
        form.edt2->setText(U(c.input));
        form.btn4Bytes->click();
        EXPECT_EQ(form.MemoLines(), kHeader4 + c.tail);
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// Unreadable input leaves the memo as it was; only short text is reported.
TEST_F(DecodeDlgTest, UnreadableInputKeepsTheMemo)
{
    // A message appears only below the full length, 8 characters for three bytes and 11 for four:
    // "7 01 9F" has 7. Longer text is refused silently when a pair is not two hex digits. The
    // pairs sit at fixed positions 0, 3, 6 and 9, so "0x70 0x01 0x9F" fails on its first pair,
    // "0x", and " 7 01 9F " on a space.
    const struct {
        bool fourBytes;
        const char* input;
        const char* message;  // nullptr: silent
    } cases[] = {
        {false, "7 01 9F", "三个字节用空格隔开"},
        {false, "", "三个字节用空格隔开"},
        {true, "30 09 00 8", "四个字节用空格隔开"},
        {false, "0x70 0x01 0x9F", nullptr},
        {false, " 7 01 9F ", nullptr},
        {false, "7G 01 9F", nullptr},
        {false, "70 01 9 ", nullptr},  // 8 characters, last pair one digit
        {false, "70 -1 9F", nullptr},
        {true, "30 09 00 8G", nullptr},
        {true, "30\t09\t00\t\t0", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // The recorder is shared by all cases, so an earlier message would otherwise be counted
        // against a silent one.
        dialogs.messages.clear();
        // Known text in two lines makes any write to the memo visible, including the fixed header
        // that a successful analysis puts first.
        form.mmo1->setPlainText(QStringLiteral("previous\ncontent"));
        (c.fourBytes ? form.edt2 : form.edt1)->setText(U(c.input));
        if (c.fourBytes)
            form.btn4BytesClick();
        else
            form.btn3BytesClick();
        EXPECT_EQ(form.MemoLines(), QStringList({QStringLiteral("previous"), QStringLiteral("content")}));
        if (c.message) {
            // Comparing with a list of one entry also rules out a second message for the same
            // click.
            EXPECT_EQ(dialogs.messages, QStringList{U(c.message)});
        } else {
            EXPECT_TRUE(dialogs.messages.isEmpty());
        }
    }
}

// The chosen language names the window and explains the frame in it; the
// sample listing keeps its code and has only its comments in that language.
TEST_F(DecodeDlgTest, TheChosenLanguageNamesTheWindowAndExplainsTheFrame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("klbws.ini"));
    // Covers the Chinese characters themselves but not full-width punctuation, so a comma or colon
    // of that kind would not be found by the checks below.
    const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    // Taken before any translator is installed in this test, as the reference for both languages.
    const QStringList chineseListing = TfrmDecode::SampleListing().split(QStringLiteral("\r\n"));

    struct Case {
        const char* language;
        const char* title;
        const char* threeBytes;
        const char* firstComment;
        const char* distance;  // the last line of the analysis of 70 01 9F
        const char* tooShort;
    };
    // The English title keeps two Chinese characters, so it is compared as a whole and left out of
    // the search for untranslated text.
    const Case cases[] = {
        {"zh", "澄岳激光数据解析工具", "3字节解析", "//校验函数", "解析距离:159", "三个字节用空格隔开"},
        {"en", "澄岳 frame analyzer", "Decode 3 bytes", "//Check functions", "Decoded distance: 159 cm",
         "Type three bytes separated by spaces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        QFile f(ini);
        // Opening for writing only truncates the file, so the second case does not find the first
        // one's language. The file is closed before the language is installed from it, which makes
        // sure the buffered text has been written.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("[Main]\r\nLanguage=") + c.language + "\r\n");
        f.close();
        // Lives for one pass of the loop. The window below is declared later and is therefore
        // destroyed first, while its translator still exists.
        QTranslator translator;
        ASSERT_TRUE(klbtest::InstallBuiltLanguage(ini.toStdString(), translator));
        // The searches for Chinese characters are combined with this flag, so for the Chinese case
        // they hold trivially and only the comparisons with fixed texts count.
        const bool english = QString::fromLatin1(c.language) == QStringLiteral("en");

        // A new window is needed in each pass: the fixture's form was built before these
        // translators were installed and would not test captions set during construction.
        TfrmDecode w(nullptr);
        EXPECT_EQ(w.windowTitle(), U(c.title));
        EXPECT_EQ(w.btn3Bytes->text(), U(c.threeBytes));
        // Each caption fits its button with room for the frame, and the
        // buttons stay apart and inside the window.
        for (QPushButton* b : {w.btn3Bytes, w.btn4Bytes, w.btn1}) {
            SCOPED_TRACE(b->objectName().toStdString());
            EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 8, b->width());
            EXPECT_FALSE(english && han.match(b->text()).hasMatch());
        }
        // right() is the last column inside the widget, x + width - 1. With the standard layout
        // that is 320 + 81 - 1 = 400, left of the listing button at 496.
        EXPECT_LT(w.btn3Bytes->geometry().right(), w.btn1->x());
        EXPECT_LT(w.btn4Bytes->geometry().right(), w.btn1->x());
        EXPECT_LE(w.btn1->geometry().right(), w.width());

        const QStringList listing = TfrmDecode::SampleListing().split(QStringLiteral("\r\n"));
        // Has to stop the test on a difference, because the loop uses one index for both lists.
        ASSERT_EQ(listing.size(), chineseListing.size());
        EXPECT_EQ(listing.front(), U(c.firstComment));
        for (qsizetype i = 0; i < listing.size(); ++i) {
            EXPECT_FALSE(english && han.match(listing[i]).hasMatch()) << listing[i].toStdString();
            // Lines without a comment stay as they are; in a line with one,
            // the code and the comment's start ("//", indent) stay.
            const QString& chinese = chineseListing[i];
            // Finds where the translatable part of the line begins. From the first Chinese
            // character the loop below steps back over anything attached to it until a space or
            // slash, since Latin letters or digits there belong to the comment and may move in
            // translation. For "//校验函数" the position is 2 and stays there, so only "//" must be
            // kept.
            qsizetype code = chinese.indexOf(han);
            if (code < 0) {
                EXPECT_EQ(listing[i], chinese);
                continue;
            }
            while (code > 0 && !chinese[code - 1].isSpace() && chinese[code - 1] != QLatin1Char('/')) --code;
            EXPECT_TRUE(listing[i].startsWith(chinese.left(code))) << i << ": " << listing[i].toStdString();
        }

        w.edt1->setText(QStringLiteral("70 01 9F"));
        w.btn3Bytes->click();
        const QStringList lines = w.MemoLines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last(), U(c.distance));
        // Eight lines follow the header for a frame that passes every test, which makes 13. A
        // translation containing a line break, or one that lost the blank line, would change the
        // count.
        EXPECT_EQ(lines.size(), kHeader3.size() + 8);
        for (const QString& line : lines) EXPECT_FALSE(english && han.match(line).hasMatch()) << line.toStdString();

        dialogs.messages.clear();
        // Two characters are below the minimum of 8, so this takes the path that reports a
        // message, here in the chosen language.
        w.edt1->setText(QStringLiteral("70"));
        w.btn3Bytes->click();
        EXPECT_EQ(dialogs.messages, QStringList{U(c.tooShort)});
        // The translator leaves the application with this case.
    }
}

}  // namespace
