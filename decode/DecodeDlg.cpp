/*
 * Shows a dialog that decodes one typed frame of 3 or 4 hex bytes and explains the steps in a
 * read-only memo, or lists sample decoder source there. The button handlers share that memo and
 * refill it from empty, so it holds one result at a time. A decode goes from the line edit through
 * ReadBytes, then tests the marker bits, then the check bits, and works out the values last; the
 * first failed test ends it with a message line. The frame arithmetic exists twice, in the sample
 * text and in the handlers, so a change to one needs the same change in the other.
 */
#include "DecodeDlg.h"

#include "platform/Services.h"

#include <QFont>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

#include <bit>

namespace {

// The sample decoder the sensor documentation hands to integrators: the
// check table, both check functions and both frame decoders, CR LF lines.
// The code is the same in every language; its comments (%1 .. %18) are
// filled in by SampleListing() in the operator's language.
const char* const kSampleListing =
    "//%1\r\n"
    "//%2\r\n"
    "const unsigned char cbit[256] = {\r\n"
    "\t0,1,1,2,1,2,2,3,1,2,2,3,2,3,3,4,\r\n"
    "\t1,2,2,3,2,3,3,4,2,3,3,4,3,4,4,5,\r\n"
    "\t1,2,2,3,2,3,3,4,2,3,3,4,3,4,4,5,\r\n"
    "\t2,3,3,4,3,4,4,5,3,4,4,5,4,5,5,6,\r\n"
    "\t1,2,2,3,2,3,3,4,2,3,3,4,3,4,4,5,\r\n"
    "\t2,3,3,4,3,4,4,5,3,4,4,5,4,5,5,6,\r\n"
    "\t2,3,3,4,3,4,4,5,3,4,4,5,4,5,5,6,\r\n"
    "\t3,4,4,5,4,5,5,6,4,5,5,6,5,6,6,7,\r\n"
    "\t1,2,2,3,2,3,3,4,2,3,3,4,3,4,4,5,\r\n"
    "\t2,3,3,4,3,4,4,5,3,4,4,5,4,5,5,6,\r\n"
    "\t2,3,3,4,3,4,4,5,3,4,4,5,4,5,5,6,\r\n"
    "\t3,4,4,5,4,5,5,6,4,5,5,6,5,6,6,7,\r\n"
    "\t2,3,3,4,3,4,4,5,3,4,4,5,4,5,5,6,\r\n"
    "\t3,4,4,5,4,5,5,6,4,5,5,6,5,6,6,7,\r\n"
    "\t3,4,4,5,4,5,5,6,4,5,5,6,5,6,6,7,\r\n"
    "\t4,5,5,6,5,6,6,7,5,6,6,7,6,7,7,8,\r\n"
    "};\r\n"
    "\r\n"
    "//%3\r\n"
    "unsigned char GetCrcPackage3Byte(unsigned char *buf)\r\n"
    "{\r\n"
    "\treturn (cbit[buf[1]] + cbit[buf[2]]) & 7;\r\n"
    "}\r\n"
    "\r\n"
    "//%4\r\n"
    "unsigned char GetCrcPackage4Byte(unsigned char *buf)\r\n"
    "{\r\n"
    "\treturn (cbit[buf[1]] + cbit[buf[2]] + cbit[buf[3]]) & 7;\r\n"
    "}\r\n"
    "\r\n"
    "/*\r\n"
    "  %5\r\n"
    "  %6\r\n"
    "  %7\r\n"
    "  %8\r\n"
    "*/\r\n"
    "int DecodeLaseData(unsigned char *buf)\r\n"
    "{\r\n"
    "\tint distance = 0;\r\n"
    "\r\n"
    "\tif (GetCrcPackage3Byte(buf) != (buf[0] >> 4))\r\n"
    "\t{\r\n"
    "\t\treturn -1;\r\n"
    "\t}\r\n"
    "\t//%9\r\n"
    "\tdistance = (buf[0] & 1) * 16384;\r\n"
    "\tdistance += (buf[1] & 0x7F) * 128;\r\n"
    "\tdistance += (buf[2] & 0x7F);\r\n"
    "\r\n"
    "\treturn distance;\r\n"
    "}\r\n"
    "\r\n"
    "/*\r\n"
    "  %10\r\n"
    "  %11\r\n"
    "  %12\r\n"
    "  %13\r\n"
    "  %8\r\n"
    "*/\r\n"
    "typedef struct\r\n"
    "{\r\n"
    "\tint distance;  //%14\r\n"
    "\tint Angle;     //%15\r\n"
    "} KLDNode;\r\n"
    "\r\n"
    "bool DecodeKLD10(KLDNode *nodelist, unsigned char *buf)\r\n"
    "{\r\n"
    "\tif (GetCrcPackage4Byte(buf) != ((buf[0] >> 4) & 7))\r\n"
    "\t{\r\n"
    "\t\treturn false;  //%16\r\n"
    "\t}\r\n"
    "\t//%17\r\n"
    "\tnodelist->distance = ((buf[0] & 0x0F) * 128 + (buf[1] & 0x7F)) * 2;\r\n"
    "\r\n"
    "\tif (buf[2] & 0x40)\r\n"
    "\t{\r\n"
    "\t\tnodelist->distance += 1;\r\n"
    "\t}\r\n"
    "\t//%18\r\n"
    "\tnodelist->Angle = (buf[2] & 0x3F) * 128 + (buf[3] & 0x7F);\r\n"
    "\treturn true;\r\n"
    "}";

QFont TahomaPixels(int pixels)
{
    // Tahoma is rarely installed here; Qt substitutes a close face.
    QFont font(QStringLiteral("Tahoma"));
    // Pixels rather than points, because the dialog places its controls at fixed pixel positions
    // and the text must not grow with the screen's DPI setting.
    font.setPixelSize(pixels);
    return font;
}

// "7...0" bit string of one byte, bit 7 first.
QString Bits(uint8_t value)
{
    QString s;
    for (int bit = 7; bit >= 0; --bit) s += QLatin1Char((value >> bit) & 1 ? '1' : '0');
    return s;
}

// Two upper-case hex digits.
QString Hex(uint8_t value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); }

// Bit 0 is the lowest, as in the A7...A0 labels of the memo.
QString Bit(uint8_t value, int bit) { return QString::number((value >> bit) & 1); }

// Bits `high` down to `low` of one byte, as '0'/'1' characters.
QString BitRange(uint8_t value, int high, int low)
{
    QString s;
    for (int bit = high; bit >= low; --bit) s += Bit(value, bit);
    return s;
}

// Counts all eight bits, the marker bit 7 included: 0x9F gives 6. This matches the cbit table of
// the sample listing.
unsigned BitCount(uint8_t value) { return static_cast<unsigned>(std::popcount(static_cast<unsigned>(value))); }

// Trims blanks and control characters (everything up to U+0020) from both ends.
QString TrimControls(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 0x20) ++first;
    while (last > first && text.at(last - 1).unicode() <= 0x20) --last;
    // Text made up only of blanks leaves first equal to last and yields an empty string.
    return text.mid(first, last - first);
}

// Returns 0 to 15, or -1 for any other character, which ReadBytes takes as a reason to refuse the
// input.
int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

// Captions in other languages run longer than the Chinese ones these sizes
// were made for: a button grows to its caption, and keeps its size where the
// caption fits.
void WidenToCaption(QPushButton* button)
{
    const QStyle* style = button->style();
    const int padding = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                        style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    // The padding is counted once for the left and once for the right side of the caption.
    const int needed = button->fontMetrics().horizontalAdvance(button->text()) + 2 * padding;
    if (needed > button->width()) button->resize(needed, button->height());
}

// Division rounding towards minus infinity (a window larger than the screen
// gets a negative origin).
int FloorHalf(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

}  // namespace

// Controls have fixed positions and no layout, which works because the window size is fixed too.
TfrmDecode::TfrmDecode(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmDecode"));
    setWindowTitle(tr("澄岳激光数据解析工具"));
    setFont(TahomaPixels(11));
    setFixedSize(730, 516);

    mmo1 = new QPlainTextEdit(this);
    mmo1->setObjectName(QStringLiteral("mmo1"));
    mmo1->setGeometry(0, 0, 730, 409);
    mmo1->setFont(TahomaPixels(13));
    mmo1->setReadOnly(true);
    // Source lines stay whole and are reached with the horizontal scroll bar.
    mmo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    edt1 = new QLineEdit(this);
    edt1->setObjectName(QStringLiteral("edt1"));
    edt1->setGeometry(24, 440, 257, 21);
    // A valid frame to start with: 0x70 carries check value 7, 0x01 and 0x9F have 1 + 6 ones, and
    // the distance is 1 * 128 + 31 = 159.
    edt1->setText(QStringLiteral("70 01 9F"));

    btn3Bytes = new QPushButton(tr("3字节解析"), this);
    btn3Bytes->setObjectName(QStringLiteral("btn3Bytes"));
    btn3Bytes->setGeometry(320, 438, 81, 25);
    // Buttons in a QDialog are auto-default otherwise, and Enter in a line edit would click one of
    // them.
    btn3Bytes->setAutoDefault(false);

    edt2 = new QLineEdit(this);
    edt2->setObjectName(QStringLiteral("edt2"));
    edt2->setGeometry(24, 472, 257, 21);
    // Also valid: check value 3 equals 2 + 0 + 1 ones in 09, 00 and 80. It decodes to distance 9 *
    // 2 = 18 and angle 0.
    edt2->setText(QStringLiteral("30 09 00 80"));

    btn4Bytes = new QPushButton(tr("4字节解析"), this);
    btn4Bytes->setObjectName(QStringLiteral("btn4Bytes"));
    btn4Bytes->setGeometry(320, 469, 81, 25);
    btn4Bytes->setAutoDefault(false);

    btn1 = new QPushButton(tr("显示源码"), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->setGeometry(496, 438, 75, 25);
    btn1->setAutoDefault(false);

    // Must follow the setGeometry calls, whose widths are the minimum. The left edge stays put, so
    // the decode buttons have 176 pixels (320 to 496) before they would reach btn1.
    for (QPushButton* button : {btn3Bytes, btn4Bytes, btn1}) WidenToCaption(button);

    connect(btn3Bytes, &QPushButton::clicked, this, &TfrmDecode::btn3BytesClick);
    connect(btn4Bytes, &QPushButton::clicked, this, &TfrmDecode::btn4BytesClick);
    connect(btn1, &QPushButton::clicked, this, &TfrmDecode::btn1Click);
}

// All texts go into one arg() call, which replaces the markers in a single pass, so a percent sign
// in a translation is not taken for a marker. The order of the arguments fixes the numbers %1 to
// %18; %8 occurs twice in the listing and gets the same text both times.
QString TfrmDecode::SampleListing()
{
    // The return comment stands above both decoders.
    return QString::fromUtf8(kSampleListing)
        .arg(tr("校验函数"), tr("cbit[n]: 字节n中1的个数"), tr("3字节校验: B,C中1的个数之和的低3位"),
             tr("4字节校验: B,C,D中1的个数之和的低3位"), tr("3字节距离数据解析"),
             tr("buf: 指向一帧数据，依次为A,B,C三个字节"), tr("A6,A5,A4为校验位，A0,B6...B0,C6...C0为距离"),
             tr("返回: 距离值(cm)，校验错误返回-1"), tr("距离: A0,B6...B0,C6...C0"), tr("4字节距离角度数据解析"),
             tr("buf: 指向一帧数据，依次为A,B,C,D四个字节"), tr("A6,A5,A4为校验位，A3...A0,B6...B0,C6为距离"),
             tr("C5...C0,D6...D0为角度"), tr("距离(cm)"), tr("角度(1/16度)"), tr("校验错误"),
             tr("距离: A3...A0,B6...B0,C6"), tr("角度: C5...C0,D6...D0"));
}

void TfrmDecode::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window. Skipping them keeps the window's position and the memo's contents.
    if (!event->spontaneous()) FormShow();
}

// Centres the window and puts the sample listing in the memo, so a decode result does not survive
// hiding and showing the dialog again.
void TfrmDecode::FormShow()
{
    QScreen* screen = this->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->geometry();
        const QSize outer = frameGeometry().size();
        // The screen's own origin is added because it need not be 0,0 with several monitors. A
        // frame 730 wide on a 1920 wide screen starts 595 pixels from the left edge.
        move(area.left() + FloorHalf(area.width() - outer.width()),
             area.top() + FloorHalf(area.height() - outer.height()));
    }
    btn1Click();
}

void TfrmDecode::btn1Click()
{
    ClearMemo();
    QString listing = SampleListing();
    // Leaves LF as the only line separator, the one MemoLines splits at.
    listing.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    AddLine(listing);
}

QStringList TfrmDecode::MemoLines() const
{
    // Splitting an empty text would give a list with one empty string, so an empty memo is handled
    // apart.
    if (mmo1->document()->isEmpty()) return {};
    return mmo1->toPlainText().split(QLatin1Char('\n'));
}

void TfrmDecode::ClearMemo() { mmo1->clear(); }

// Text containing line breaks becomes several memo lines, and an empty string adds a blank one.
void TfrmDecode::AddLine(const QString& line) { mmo1->appendPlainText(line); }

// Fills bytes from the text and returns true only if all count pairs are valid hex. On false some
// leading elements may already be written, so callers must not use the array. Only text that is
// too short brings up a message.
bool TfrmDecode::ReadBytes(const QString& text, int count, uint8_t* bytes)
{
    // Two digits per byte plus one separator between bytes: 3 * 3 - 1 = 8 and 4 * 3 - 1 = 11.
    // Longer text passes, and what follows the last pair is ignored.
    const qsizetype needed = count == 3 ? 8 : 11;
    if (text.size() < needed) {
        klb::Dialogs().ShowMessage(this, count == 3 ? tr("三个字节用空格隔开") : tr("四个字节用空格隔开"));
        return false;
    }
    // Two hex digits per byte at fixed columns 3 apart; the separator
    // between the pairs is never looked at.
    for (int i = 0; i < count; ++i) {
        const QString pair = TrimControls(text.mid(3 * i, 2));
        // A blank within a pair's two columns was trimmed away, so a shifted input such as a
        // leading space is refused rather than read as a one-digit byte.
        if (pair.size() < 2) return false;
        const int high = HexDigit(pair.at(0));
        const int low = HexDigit(pair.at(1));
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

void TfrmDecode::btn3BytesClick()
{
    uint8_t b[3];
    // Returning before ClearMemo leaves the previous result in the memo when the input is refused.
    if (!ReadBytes(edt1->text(), 3, b)) return;
    const uint8_t A = b[0], B = b[1], C = b[2];

    ClearMemo();
    // The frame's description as the sensor documentation gives it, one
    // text so that a translation may break its lines elsewhere.
    AddLine(
        tr("6.2.2.1 每个距离测试数据包有3个字节(依次标号为A，B，C)，前面2个字节高位为0，最 后一个字节高位为1，"
           "标示此数据包的结束。\n"
           "每个字节分别有8位，分别对应7,6，… 1,0。每个数据包中：A7，B7为0，C7为1。有效数据共21位。\n"
           "6.2.2.2 A6，A5,A4校验位，具体算法见校验算法。每个数据包只有 3*7 = 21位有效数据，\n"
           "A6，A5,A4校验位，A3为0，A2,A1为激光器编号(0~2)，KLB-10始终为0。"
           "A0， B6,...B0,C6...C0为距离，范围0~32767cm。"));
    AddLine(QString());
    AddLine(tr("A B C分别为:%1,%2,%3").arg(Hex(A), Hex(B), Hex(C)));
    AddLine(QStringLiteral("A7...A0:") + Bits(A));
    AddLine(QStringLiteral("B7...B0:") + Bits(B));
    AddLine(QStringLiteral("C7...C0:") + Bits(C));

    // Bit 7 marks the end of a frame: clear in every byte but the last. Bytes that fail this are
    // not an aligned frame, so the check bits are not looked at.
    if ((A & 0x80) || (B & 0x80) || !(C & 0x80)) {
        AddLine(tr("A7,B7必须为0，C7必须为1"));
        return;
    }
    // The mask drops A7 and the shift drops A3 to A0, leaving a value from 0 to 7.
    const unsigned received = (A >> 4) & 7u;
    AddLine(tr("原始校验 A6A5A4:%1 = %2").arg(Bit(A, 6) + Bit(A, 5) + Bit(A, 4)).arg(received));
    // The sum can reach 16 and is cut to three bits to compare with the received value. A itself
    // is not covered by the check.
    const unsigned computed = (BitCount(B) + BitCount(C)) & 7u;
    if (computed != received) {
        AddLine(tr("计算校验:%1 与原始校验不一致").arg(computed));
        return;
    }
    AddLine(tr("计算校验:%1 与原始校验一致").arg(computed));
    AddLine(tr("距离A0B6..B0C6..C0:%1").arg(Bit(A, 0) + BitRange(B, 6, 0) + BitRange(C, 6, 0)));
    // Fifteen bits, 1 + 7 + 7, with bit 7 of B and C masked off. The largest value is 16384 + 127
    // * 128 + 127 = 32767.
    const int distance = (A & 1) * 16384 + (B & 0x7F) * 128 + (C & 0x7F);
    AddLine(tr("解析距离:%1").arg(distance));
}

// Takes the same steps as btn3BytesClick for a frame that carries an angle besides the distance.
void TfrmDecode::btn4BytesClick()
{
    uint8_t b[4];
    if (!ReadBytes(edt2->text(), 4, b)) return;
    const uint8_t A = b[0], B = b[1], C = b[2], D = b[3];

    ClearMemo();
    AddLine(
        tr("10.1.2.1每个距离测试数据包有4个字节(依次标号为A，B，C，D)，前面ABC字节高位为0，D字节高位为1，\n"
           "A6,A5,A4校验位，A3，A2,A1,A0，B6,...B0,C6为距离，共12位，范围0~4000cm。\n"
           "C5...C0,D6,...D0共13位，为角度值，范围0~5759，角度精度为十六分之一度。"));
    AddLine(QString());
    AddLine(tr("A B C D 分别为:%1,%2,%3,%4").arg(Hex(A), Hex(B), Hex(C), Hex(D)));
    AddLine(QStringLiteral("A7...A0:") + Bits(A));
    AddLine(QStringLiteral("B7...B0:") + Bits(B));
    AddLine(QStringLiteral("C7...C0:") + Bits(C));
    AddLine(QStringLiteral("D7...D0:") + Bits(D));

    // Here D is the last byte, so it alone must have bit 7 set.
    if ((A & 0x80) || (B & 0x80) || (C & 0x80) || !(D & 0x80)) {
        AddLine(tr("A7,B7,C7必须为0，D7必须为1"));
        return;
    }
    const unsigned received = (A >> 4) & 7u;
    AddLine(tr("原始校验 A6A5A4:%1 = %2").arg(Bit(A, 6) + Bit(A, 5) + Bit(A, 4)).arg(received));
    const unsigned computed = (BitCount(B) + BitCount(C) + BitCount(D)) & 7u;
    if (computed != received) {
        AddLine(tr("计算校验:%1 与原始校验不一致").arg(computed));
        return;
    }
    AddLine(tr("计算校验:%1 与原始校验一致").arg(computed));
    AddLine(tr("距离A3，A2,A1,A0，B6,...B0,C6:%1").arg(BitRange(A, 3, 0) + BitRange(B, 6, 0) + Bit(C, 6)));
    AddLine(tr("角度 C5...C0,D6,...D0:%1").arg(BitRange(C, 5, 0) + BitRange(D, 6, 0)));
    // C is split between the two values: C6 is the lowest distance bit, which is why B counts
    // double. The sample listing gets the same result by doubling A and B together. The largest
    // value is 15 * 256 + 127 * 2 + 1 = 4095.
    const int distance = (A & 0x0F) * 256 + (B & 0x7F) * 2 + ((C >> 6) & 1);
    // C5 to C0 are the upper six of 13 bits, in sixteenths of a degree. With 11 in C and 32 in D
    // the angle is 11 * 128 + 32 = 1440, that is 90 degrees.
    const int angle = (C & 0x3F) * 128 + (D & 0x7F);
    AddLine(tr("解析距离:%1 角度 %2").arg(distance).arg(angle));
}
