// The Set page: its controls, the command lines its buttons put on a real
// pseudo-terminal, the input checks, and the replies that fill its fields.
#include "MainWindowFixture.h"

#include "platform/Gbk.h"
#include "platform/Language.h"
#include "tests/support/Language.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QtTest/QTest>

#include <poll.h>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// kNoPort is expected as a line in the page's log, the other four as entries in dialogs.messages.
// The tests compare whole texts, so the wide exclamation mark of kNoPort and the ASCII one of the
// others both matter.
const QString kNoPort = QStringLiteral("必须先打开一号机才能校验！");
const QString kNotANumber = QStringLiteral("输入必须为数字!");
const QString kNoBaud = QStringLiteral("必须选择正确的波特率!");
const QString kNoMode = QStringLiteral("必须选择触发方式!");
const QString kTrigRange = QStringLiteral("触发时长为10~2000MS!");

// Splits the log memo into its lines. Splitting an empty string gives a list holding one empty
// string, so an empty memo is turned into an empty list first; otherwise it would count as one
// line.
QStringList LogLines(const TfrmKLB& w)
{
    const QString text = w.pgSet->mmoLog->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// A window connected to a pseudo-terminal at 115200 baud, on the Set page;
// the test reads what it sends from the terminal's other end.
class SetPageTest : public MainWindowTest {
protected:
    // Declared before w, so that by member order the terminal outlives the window that has its
    // slave end open.
    TestPty pty;
    std::unique_ptr<ScriptedKLB> w;

    // The ini file that maps COM7 to the terminal and the answer to the port dialog must both be
    // in place before MakeWindow, because the window is expected to have its port open as soon as
    // it is built.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ASSERT_GE(pty.Master(), 0);
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("[Ports]\r\nCOM7=") + QByteArray::fromStdString(pty.SlavePath()) + "\r\n");
        f.close();
        AnswerPortDialog(7, 115200);
        w = MakeWindow();
        ASSERT_NE(w->Port, nullptr);
        // With the timer stopped, received bytes are handled only when a test calls
        // tmrComportTimer itself, so a test decides which bytes make up one block.
        w->tmrComport->stop();  // the tests drive the cycle
        // The button toggles between the two pages: from the Graph page (index 0) it leads here to
        // the Set page (index 1), and another click leads back.
        w->btnSetPageClick();
        ASSERT_EQ(w->nbMain->currentIndex(), 1);
    }
    void TearDown() override
    {
        // The window goes first, while everything the base fixture set up for it still stands.
        w.reset();
        MainWindowTest::TearDown();
    }

    // The next line the window sent, CR LF included; empty after a long
    // wait without one.
    std::string SentLine()
    {
        // Reads byte by byte and stops right after CR LF, so a following line stays in the
        // terminal for the next call. After 20 seconds it returns whatever has arrived, so a line
        // cut short shows up in the caller's failed comparison.
        std::string line;
        const auto giveUp = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < giveUp) {
            pollfd pfd{pty.Master(), POLLIN, 0};
            // Waits at most 50 ms at a time, so that the overall deadline is looked at again even
            // when nothing arrives.
            if (poll(&pfd, 1, 50) <= 0) continue;
            char c;
            if (read(pty.Master(), &c, 1) != 1) continue;
            line += c;
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) return line;
        }
        return line;
    }

    // Feeds sensor bytes through the acquisition cycle as one block.
    void Receive(const std::string& bytes)
    {
        // BytesReceived is a running total, so the target is worked out before the write; taken
        // afterwards, it could already include some of the new bytes and never be reached.
        const int32_t target = w->Port->BytesReceived() + static_cast<int32_t>(bytes.size());
        ASSERT_TRUE(pty.Write(Bytes(bytes)));
        // Pumps until the port has counted the whole text, and only then runs one cycle. This is
        // what makes the text a single block, on which the tests of log clearing rely. If the wait
        // runs out, the cycle still runs and the caller's own checks fail.
        const auto giveUp = Clock::now() + std::chrono::seconds(20);
        while (w->Port->BytesReceived() < target && Clock::now() < giveUp) Pump(1);
        w->tmrComportTimer();
    }
};

}  // namespace

TEST_F(SetPageTest, ControlsStartAsTheSensorToolShowsThem)
{
    struct Panel {
        QGroupBox* box;
        const char* name;
        QString caption;
    };
    for (const Panel& p : {Panel{w->pgSet->ctgrypnlID, "ctgrypnlID", QStringLiteral("机器信息")},
                           Panel{w->pgSet->ctgrypnlBase, "ctgrypnlBase", QStringLiteral("基本参数")},
                           Panel{w->pgSet->ctgrypnlPrgOut, "ctgrypnlPrgOut", QStringLiteral("可编程参数")}}) {
        ASSERT_NE(p.box, nullptr);
        EXPECT_EQ(p.box->objectName(), QLatin1String(p.name));
        EXPECT_EQ(p.box->title(), p.caption);
        EXPECT_TRUE(w->pgSet->ctgrypnlgrp1->isAncestorOf(p.box));
        // A widget counts as visible only if its ancestors are shown too, so this also needs the
        // Set page to be the current one.
        EXPECT_TRUE(p.box->isVisible());
    }
    // Fixes the order of the panels from top to bottom.
    EXPECT_LT(w->pgSet->ctgrypnlID->y(), w->pgSet->ctgrypnlBase->y());
    EXPECT_LT(w->pgSet->ctgrypnlBase->y(), w->pgSet->ctgrypnlPrgOut->y());

    struct Button {
        QPushButton* b;
        const char* name;
        QString caption;
        QGroupBox* panel;
    };
    for (const Button& b :
         {Button{w->pgSet->btnSendLazser, "btnSendLazser", QStringLiteral("发送"), w->pgSet->ctgrypnlID},
          Button{w->pgSet->btnRead, "btnRead", QStringLiteral("读取设置"), w->pgSet->ctgrypnlID},
          Button{w->pgSet->btnSaveSet, "btnSaveSet", QStringLiteral("保存参数"), w->pgSet->ctgrypnlID},
          Button{w->pgSet->btnMinMax, "btnMinMax", QStringLiteral("最近最远距离"), w->pgSet->ctgrypnlBase},
          Button{w->pgSet->btnAverage, "btnAverage", QStringLiteral("平均数"), w->pgSet->ctgrypnlBase},
          Button{w->pgSet->btnBand, "btnBand", QStringLiteral("波特率"), w->pgSet->ctgrypnlBase},
          Button{w->pgSet->btnTrigDistance, "btnTrigDistance", QStringLiteral("设置距离区间"),
                 w->pgSet->ctgrypnlPrgOut},
          Button{w->pgSet->btnTrigType, "btnTrigType", QStringLiteral("(DO1/2)触发方式"), w->pgSet->ctgrypnlPrgOut},
          Button{w->pgSet->btnTrigTime, "btnTrigTime", QStringLiteral("脉冲时间"), w->pgSet->ctgrypnlPrgOut}}) {
        ASSERT_NE(b.b, nullptr) << b.name;
        EXPECT_EQ(b.b->objectName(), QLatin1String(b.name));
        EXPECT_EQ(b.b->text(), b.caption) << b.name;
        EXPECT_TRUE(b.panel->isAncestorOf(b.b)) << b.name;
    }
    // The save button stands out in bold navy. The read button in the same panel is checked as
    // well, so that a bold font set on the whole panel would not pass.
    EXPECT_TRUE(w->pgSet->btnSaveSet->font().bold());
    EXPECT_EQ(w->pgSet->btnSaveSet->palette().color(QPalette::ButtonText), QColor(0, 0, 128));
    EXPECT_FALSE(w->pgSet->btnRead->font().bold());

    struct Edit {
        QLineEdit* e;
        const char* name;
        QString text;
        QGroupBox* panel;
    };
    for (const Edit& e :
         {Edit{w->pgSet->EditSendLaser, "EditSendLaser", QStringLiteral("#st"), w->pgSet->ctgrypnlID},
          Edit{w->pgSet->edtMin, "edtMin", QStringLiteral("30"), w->pgSet->ctgrypnlBase},
          Edit{w->pgSet->edtMax, "edtMax", QStringLiteral("1500"), w->pgSet->ctgrypnlBase},
          Edit{w->pgSet->edtAverage, "edtAverage", QStringLiteral("2"), w->pgSet->ctgrypnlBase},
          Edit{w->pgSet->edtTrigStart, "edtTrigStart", QStringLiteral("100"), w->pgSet->ctgrypnlPrgOut},
          Edit{w->pgSet->edtTrigEnd, "edtTrigEnd", QStringLiteral("300"), w->pgSet->ctgrypnlPrgOut},
          Edit{w->pgSet->edtTrigTime, "edtTrigTime", QStringLiteral("100"), w->pgSet->ctgrypnlPrgOut}}) {
        ASSERT_NE(e.e, nullptr) << e.name;
        EXPECT_EQ(e.e->objectName(), QLatin1String(e.name));
        EXPECT_EQ(e.e->text(), e.text) << e.name;
        EXPECT_TRUE(e.panel->isAncestorOf(e.e)) << e.name;
    }
    EXPECT_EQ(w->pgSet->EditSendLaser->maxLength(), 100);

    // The order matters as much as the texts, because other tests choose rates by row: row 1 is
    // 19200 and row 4 is 115200.
    QStringList rates;
    for (int i = 0; i < w->pgSet->cbbBand->count(); ++i) rates << w->pgSet->cbbBand->itemText(i);
    EXPECT_EQ(rates, (QStringList{"9600", "19200", "38400", "57600", "115200", "230400", "460800"}));
    // At start-up the box shows "9600" but has no item selected. The difference is deliberate in
    // the tests: with this state the baud rate button must refuse to send, although the text
    // equals that of item 0.
    EXPECT_EQ(w->pgSet->cbbBand->currentIndex(), -1);
    EXPECT_EQ(w->pgSet->cbbBand->currentText(), QStringLiteral("9600"));
    EXPECT_EQ(w->pgSet->cbbBand->objectName(), QStringLiteral("cbbBand"));
    // The position of a mode in this list is the number sent to the sensor, so a changed order
    // would change the meaning of the #D56 command.
    for (QComboBox* c : {w->pgSet->cbbDO1, w->pgSet->cbbDO2}) {
        QStringList modes;
        for (int i = 0; i < c->count(); ++i) modes << c->itemText(i);
        EXPECT_EQ(modes, (QStringList{QStringLiteral("常开"), QStringLiteral("常闭"), QStringLiteral("正脉冲"),
                                      QStringLiteral("负脉冲")}));
        EXPECT_EQ(c->currentIndex(), 0);
        EXPECT_TRUE(w->pgSet->ctgrypnlPrgOut->isAncestorOf(c));
    }
    EXPECT_EQ(w->pgSet->cbbDO1->objectName(), QStringLiteral("cbbDO1"));
    EXPECT_EQ(w->pgSet->cbbDO2->objectName(), QStringLiteral("cbbDO2"));
    EXPECT_EQ(w->findChild<QLineEdit*>(QStringLiteral("edtTrigTime")), w->pgSet->edtTrigTime);
}

TEST_F(SetPageTest, EveryButtonSendsItsCommandLine)
{
    // The button is held as a pointer to member and applied to w->pgSet when the case runs. The
    // line is compared with CR LF added, and also serves as the text expected in the free text
    // box.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        QPushButton* TSetPage::*button;
        std::string line;  // without CR LF
    };
    // The cases run in order on one window without a reset, so each sets the fields it depends on.
    // Numbers are parsed and written anew, not copied: "+007" goes out as 7, and -3 is accepted,
    // since averaging has no range check.
    const std::vector<Case> cases = {
        {"read", [] {}, &TSetPage::btnRead, "#RS"},
        {"save", [] {}, &TSetPage::btnSaveSet, "#SU"},
        {"averaging", [&] { w->pgSet->edtAverage->setText("8"); }, &TSetPage::btnAverage, "#PO 8"},
        {"averaging, any value", [&] { w->pgSet->edtAverage->setText("+007"); }, &TSetPage::btnAverage, "#PO 7"},
        {"averaging, negative", [&] { w->pgSet->edtAverage->setText("-3"); }, &TSetPage::btnAverage, "#PO -3"},
        {"min/max in order",
         [&] {
             w->pgSet->edtMin->setText("30");
             w->pgSet->edtMax->setText("1500");
         },
         &TSetPage::btnMinMax, "#D12 30,1500"},
        {"min/max swapped for sending",
         [&] {
             // Typed as 1500 and 30, the pair goes out as 30,1500. Only the command is put in
             // order; the comparison with minBefore and maxBefore below shows that the boxes keep
             // what was typed.
             w->pgSet->edtMin->setText("1500");
             w->pgSet->edtMax->setText("30");
         },
         &TSetPage::btnMinMax, "#D12 30,1500"},
        {"interval as typed",
         [&] {
             // Unlike minimum and maximum, the interval is not sorted and may be negative: 300 and
             // -100 go out in that order.
             w->pgSet->edtTrigStart->setText("300");
             w->pgSet->edtTrigEnd->setText("-100");
         },
         &TSetPage::btnTrigDistance, "#D34 300,-100"},
        {"trigger modes",
         [&] {
             // The command carries the row numbers of the two boxes, so rows 2 and 3 give "2,3".
             w->pgSet->cbbDO1->setCurrentIndex(2);
             w->pgSet->cbbDO2->setCurrentIndex(3);
         },
         &TSetPage::btnTrigType, "#D56 2,3"},
        {"pulse time 10", [&] { w->pgSet->edtTrigTime->setText("10"); }, &TSetPage::btnTrigTime, "#DT 10"},
        {"pulse time 2000", [&] { w->pgSet->edtTrigTime->setText("2000"); }, &TSetPage::btnTrigTime, "#DT 2000"},
        {"baud rate chosen", [&] { w->pgSet->cbbBand->setCurrentIndex(0); }, &TSetPage::btnBand, "#BR 9600"},
        {"free text upper-cased", [&] { w->pgSet->EditSendLaser->setText("#st"); }, &TSetPage::btnSendLazser, "#ST"},
        {"free text, only a to z change", [&] { w->pgSet->EditSendLaser->setText("#br 9600 xyz_[{}]~@`"); },
         &TSetPage::btnSendLazser, "#BR 9600 XYZ_[{}]~@`"},
    };
    for (const Case& c : cases) {
        c.prepare();
        // Taken after prepare and before the click, so that the later comparison shows only what
        // the button itself changed.
        const QString minBefore = w->pgSet->edtMin->text(), maxBefore = w->pgSet->edtMax->text();
        const QString freeBefore = w->pgSet->EditSendLaser->text();
        (w->pgSet->*c.button)->click();
        EXPECT_EQ(SentLine(), c.line + "\r\n") << c.what;
        // The other buttons leave their command in the free text box, without CR LF. The free text
        // button must not write its upper-cased form back: "#st" goes out as "#ST" and the box
        // still says "#st".
        if (c.button == &TSetPage::btnSendLazser) {
            EXPECT_EQ(w->pgSet->EditSendLaser->text(), freeBefore) << c.what << ": the box keeps the text as typed";
        } else {
            EXPECT_EQ(w->pgSet->EditSendLaser->text(), QString::fromStdString(c.line)) << c.what;
        }
        EXPECT_EQ(w->pgSet->edtMin->text(), minBefore) << c.what;
        EXPECT_EQ(w->pgSet->edtMax->text(), maxBefore) << c.what;
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(" | ").toStdString();
    EXPECT_TRUE(w->pgSet->mmoLog->toPlainText().isEmpty());
}

TEST_F(SetPageTest, ABaudRateIsChosenFromTheListNotByPassingThroughTheBox)
{
    // Real focus changes, mouse clicks and keys on the shown window.
    w->show();
    // A widget has keyboard focus only in the active window, so without this wait the focus checks
    // below could fail for reasons unrelated to the page.
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QComboBox* box = w->pgSet->cbbBand;
    const auto pressBand = [&] { QTest::mouseClick(w->pgSet->btnBand, Qt::LeftButton); };
    // Chooses a row as a user does, by opening the list and clicking the middle of the row.
    // visualRect gives viewport coordinates, hence the click on the viewport. The list having
    // closed shows that the click was taken as a choice.
    const auto pick = [&](int row) {
        box->showPopup();
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
        ASSERT_FALSE(list->window()->isVisible());
    };

    // A click into the box and Tab away: the "9600" shown since start-up
    // was never chosen.
    QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
    ASSERT_TRUE(box->lineEdit()->hasFocus());
    // Tab takes the focus away, which makes the line edit report that editing is finished. That
    // must not turn the matching text "9600" into a selection of item 0.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_FALSE(box->lineEdit()->hasFocus());
    pressBand();
    // The messages are not cleared in this test, so the later checks count all refusals since its
    // start.
    ASSERT_EQ(dialogs.messages, QStringList{kNoBaud});

    // Chosen from the drop-down list with the mouse: sent as shown.
    pick(4);
    EXPECT_EQ(box->currentText(), QStringLiteral("115200"));
    pressBand();
    EXPECT_EQ(SentLine(), "#BR 115200\r\n");
    pick(1);
    pressBand();
    EXPECT_EQ(SentLine(), "#BR 19200\r\n");

    // Typed over the choice and left: no longer a choice, even where the
    // text is another item's.
    QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
    // Selects the old text so that the typed digits replace it instead of being added to it.
    box->lineEdit()->selectAll();
    // 57600 is exactly the text of an item, so this case fails if the page merely looks the text
    // up in the list.
    QTest::keyClicks(box->lineEdit(), QStringLiteral("57600"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    pressBand();
    EXPECT_EQ(dialogs.messages, (QStringList{kNoBaud, kNoBaud}));
    // Typed and confirmed with Enter: the item of that text is chosen.
    QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("38400"));
    // Enter is what makes the difference from the case before: the typed text becomes the selected
    // item and is sent.
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    pressBand();
    EXPECT_EQ(SentLine(), "#BR 38400\r\n");
    // Still the two refusals from above, so none of the three rates sent raised a message.
    EXPECT_EQ(dialogs.messages.size(), 2);
}

TEST_F(SetPageTest, FreeTextGoesOutAsGbkCutAt100Bytes)
{
    // Chinese text is sent in the ANSI code page (GBK, two bytes a
    // character). Upper-casing works on those bytes: every byte from 'a' to
    // 'z' changes, the second byte of a GBK character included (as the
    // sensor tool did it), so "乤" (81 61) goes out as 81 41.
    const QString chinese = QStringLiteral("#set 中文");
    w->pgSet->EditSendLaser->setText(chinese);
    w->pgSet->btnSendLazser->click();
    std::string expected = "#SET " + klb::Utf8ToGbk("中文") + "\r\n";
    // Five ASCII bytes, two characters of two bytes each and CR LF make 11. This makes sure that
    // the conversion really gave GBK before its result is used as the expected value.
    ASSERT_EQ(expected.size(), 11u);
    EXPECT_EQ(SentLine(), expected);
    w->pgSet->EditSendLaser->setText(QStringLiteral("乤"));
    w->pgSet->btnSendLazser->click();
    // The second byte is written as an escape because a plain A after \x81 would be read as a
    // further hex digit.
    EXPECT_EQ(SentLine(), "\x81\x41\r\n");

    // 60 characters of two bytes each: the first 100 bytes go out.
    const QString wide(60, QChar(0x4E2D));
    // The box counts characters while the cut counts bytes: 60 characters fit in the limit of 100,
    // but they take 120 bytes in GBK.
    w->pgSet->EditSendLaser->setText(wide);
    ASSERT_EQ(w->pgSet->EditSendLaser->text().size(), 60);
    w->pgSet->btnSendLazser->click();
    std::string gbk = klb::Utf8ToGbk(wide.toStdString());
    ASSERT_EQ(gbk.size(), 120u);
    // The cut at 100 bytes falls after the 50th character, so no character is split here. CR LF is
    // added on top of the 100 bytes.
    EXPECT_EQ(SentLine(), gbk.substr(0, 100) + "\r\n");

    // The box takes at most 100 characters.
    w->pgSet->EditSendLaser->setText(QString(150, QLatin1Char('a')));
    // The limit applies to text set by the program as well: of the 150 letters 100 stay.
    EXPECT_EQ(w->pgSet->EditSendLaser->text().size(), 100);
    w->pgSet->btnSendLazser->click();
    EXPECT_EQ(SentLine(), std::string(100, 'A') + "\r\n");

    // An empty box sends nothing: the next line on the wire is the read command.
    w->pgSet->EditSendLaser->clear();
    // That nothing was sent is shown by the next command being the first line read, which is
    // quicker and surer than waiting for SentLine to give up.
    w->pgSet->btnSendLazser->click();
    w->pgSet->btnRead->click();
    EXPECT_EQ(SentLine(), "#RS\r\n");
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(SetPageTest, BadInputShowsItsMessageAndSendsNothing)
{
    struct Case {
        const char* what;
        std::function<void()> prepare;
        QPushButton* TSetPage::*button;
        QString message;
    };
    // Input counts as a number only if it is a whole decimal one that fits 32 bits with sign:
    // 2147483648 is one too many, and a fraction, a trailing blank, hex or an empty box is refused
    // as well. A pulse time that is a number but lies outside 10 to 2000 gets the range message
    // instead.
    const std::vector<Case> cases = {
        {"baud rate right after start-up", [] {}, &TSetPage::btnBand, kNoBaud},
        {"baud rate typed over the selection",
         [&] {
             // A real choice comes first and is then typed over with a rate that no item has, so
             // the earlier choice must not let the text through.
             w->pgSet->cbbBand->setCurrentIndex(4);
             w->pgSet->cbbBand->setEditText("115201");
         },
         &TSetPage::btnBand, kNoBaud},
        {"averaging empty", [&] { w->pgSet->edtAverage->setText(""); }, &TSetPage::btnAverage, kNotANumber},
        {"averaging with a fraction", [&] { w->pgSet->edtAverage->setText("2.5"); }, &TSetPage::btnAverage,
         kNotANumber},
        {"averaging out of range", [&] { w->pgSet->edtAverage->setText("2147483648"); }, &TSetPage::btnAverage,
         kNotANumber},
        {"averaging with a trailing blank", [&] { w->pgSet->edtAverage->setText("2 "); }, &TSetPage::btnAverage,
         kNotANumber},
        {"minimum not a number",
         [&] {
             w->pgSet->edtMin->setText("x");
             w->pgSet->edtMax->setText("1500");
         },
         &TSetPage::btnMinMax, kNotANumber},
        {"maximum not a number",
         [&] {
             w->pgSet->edtMin->setText("30");
             // The last two characters are capital letters O, not zeros.
             w->pgSet->edtMax->setText("15OO");
         },
         &TSetPage::btnMinMax, kNotANumber},
        {"interval end empty",
         [&] {
             w->pgSet->edtTrigStart->setText("100");
             w->pgSet->edtTrigEnd->setText("");
         },
         &TSetPage::btnTrigDistance, kNotANumber},
        {"interval start in hex", [&] { w->pgSet->edtTrigStart->setText("0x10"); }, &TSetPage::btnTrigDistance,
         kNotANumber},
        {"no trigger mode", [&] { w->pgSet->cbbDO2->setCurrentIndex(-1); }, &TSetPage::btnTrigType, kNoMode},
        {"pulse time not a number", [&] { w->pgSet->edtTrigTime->setText("abc"); }, &TSetPage::btnTrigTime,
         kNotANumber},
        {"pulse time 9", [&] { w->pgSet->edtTrigTime->setText("9"); }, &TSetPage::btnTrigTime, kTrigRange},
        {"pulse time 2001", [&] { w->pgSet->edtTrigTime->setText("2001"); }, &TSetPage::btnTrigTime, kTrigRange},
        {"pulse time negative", [&] { w->pgSet->edtTrigTime->setText("-100"); }, &TSetPage::btnTrigTime, kTrigRange},
    };
    for (const Case& c : cases) {
        // The read button at the end of each case leaves "#RS" in this box, so the text is set
        // anew to show that a refused command does not touch it.
        w->pgSet->EditSendLaser->setText("#st");
        // Starts each case with the focus away from the pulse time box; left there by an earlier
        // range failure, it would make the focus check below meaningless.
        w->pgSet->btnRead->setFocus();
        dialogs.messages.clear();
        c.prepare();
        (w->pgSet->*c.button)->click();
        EXPECT_EQ(dialogs.messages, QStringList{c.message}) << c.what;
        EXPECT_EQ(w->pgSet->EditSendLaser->text(), QStringLiteral("#st")) << c.what;
        // Text that is no number, such as "abc", also fails for the pulse time box but leaves the
        // focus alone.
        const bool rangeFailure = c.message == kTrigRange;
        EXPECT_EQ(w->focusWidget() == w->pgSet->edtTrigTime, rangeFailure)
            << c.what << ": focus moves only for the range";
        // Nothing went out: the next line on the wire is the read command.
        w->pgSet->btnRead->click();
        EXPECT_EQ(SentLine(), "#RS\r\n") << c.what;
        // Put the page back for the next case.
        w->pgSet->cbbBand->setCurrentIndex(-1);
        // Must follow the change of index, since selecting -1 empties the text of an editable box.
        // Together the two lines restore the start-up state, with "9600" shown but not chosen.
        w->pgSet->cbbBand->setEditText("9600");
        w->pgSet->cbbDO1->setCurrentIndex(0);
        w->pgSet->cbbDO2->setCurrentIndex(0);
        w->pgSet->edtTrigTime->setText("100");
        w->pgSet->edtAverage->setText("2");
        w->pgSet->edtMin->setText("30");
        w->pgSet->edtMax->setText("1500");
        w->pgSet->edtTrigStart->setText("100");
        w->pgSet->edtTrigEnd->setText("300");
    }
    EXPECT_TRUE(w->pgSet->mmoLog->toPlainText().isEmpty());
}

TEST_F(SetPageTest, BaudRateReplySelectsTheItemThatIsThenSent)
{
    w->pgSet->btnBand->click();
    EXPECT_EQ(dialogs.messages, QStringList{kNoBaud});

    // A reply from the sensor counts as a choice: after it the button sends the rate it refused
    // just before.
    Receive("#RSBA,115200\r\n");
    EXPECT_EQ(w->pgSet->cbbBand->currentIndex(), 4);
    Receive("#RSBA,12345\r\n");  // no item has that text: the selection stays
    EXPECT_EQ(w->pgSet->cbbBand->currentIndex(), 4);
    w->pgSet->btnBand->click();
    EXPECT_EQ(SentLine(), "#BR 115200\r\n");
    // Only the refusal from the start of the test; the second click raised no message.
    EXPECT_EQ(dialogs.messages.size(), 1);
}

TEST_F(SetPageTest, WithoutAPortTheButtonsOnlyLogTheGuardLine)
{
    w->btnComConnectClick();  // closes, back to the Graph page
    ASSERT_EQ(w->Port, nullptr);
    // Leaves only what the buttons write from here on, so the lines can be counted exactly.
    w->pgSet->mmoLog->clear();
    // All command buttons except the free text one, which behaves differently without a port and
    // is checked separately below.
    QPushButton* TSetPage::*const buttons[] = {
        &TSetPage::btnRead,   &TSetPage::btnSaveSet,      &TSetPage::btnBand,     &TSetPage::btnAverage,
        &TSetPage::btnMinMax, &TSetPage::btnTrigDistance, &TSetPage::btnTrigType, &TSetPage::btnTrigTime};
    w->pgSet->edtTrigTime->setText("1");  // would fail its check: the guard comes first
    for (auto b : buttons) (w->pgSet->*b)->click();
    // One guard line for each of the eight buttons and no message, although the pulse time of 1 is
    // out of range.
    EXPECT_EQ(LogLines(*w), QStringList(std::size(buttons), kNoPort));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // The text from start-up is still there, so a button stopped by the guard does not put its
    // command in the box either.
    EXPECT_EQ(w->pgSet->EditSendLaser->text(), QStringLiteral("#st"));

    w->pgSet->btnSendLazser->click();  // says nothing at all
    EXPECT_EQ(LogLines(*w).size(), static_cast<int>(std::size(buttons)));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(SetPageTest, RepliesFillTheFields)
{
    // The order of the cases matters, because some expect a value to be left alone: "#RSDO2,0,4"
    // must keep the modes 1 and 3 set by the case before it, and the last two must keep the 16 set
    // by the first.
    struct Case {
        const char* reply;
        std::function<bool()> holds;
    };
    // Blanks inside numbers are skipped, so " 3 0" is 30, and a missing second number reads as 0.
    // Large values wrap: 3000000000 - 4294967296 = -1294967296 in 32 bits. DataFormat keeps the
    // low byte, so 261 gives 5 and 4294967295 gives 255. Mode 4 is beyond the last row, 3, and
    // then neither box changes, even though the 0 for the first would be valid.
    const std::vector<Case> cases = {
        {"#RSAV,16", [&] { return w->pgSet->edtAverage->text() == "16"; }},
        {"#RSDT,250", [&] { return w->pgSet->edtTrigTime->text() == "250"; }},
        {"#RSDIS, 3 0,1 500", [&] { return w->pgSet->edtMin->text() == "30" && w->pgSet->edtMax->text() == "1500"; }},
        {"#RSDIS,45", [&] { return w->pgSet->edtMin->text() == "45" && w->pgSet->edtMax->text() == "0"; }},
        {"#RSDO1,120,-0",
         [&] { return w->pgSet->edtTrigStart->text() == "120" && w->pgSet->edtTrigEnd->text() == "0"; }},
        {"#RSDO1,3000000000,7",
         [&] { return w->pgSet->edtTrigStart->text() == "-1294967296" && w->pgSet->edtTrigEnd->text() == "7"; }},
        {"#RSDO2,1,3", [&] { return w->pgSet->cbbDO1->currentIndex() == 1 && w->pgSet->cbbDO2->currentIndex() == 3; }},
        {"#RSDO2,0,4", [&] { return w->pgSet->cbbDO1->currentIndex() == 1 && w->pgSet->cbbDO2->currentIndex() == 3; }},
        // a sign ends a number: -1 reads as 0
        {"#RSDO2,-1,2", [&] { return w->pgSet->cbbDO1->currentIndex() == 0 && w->pgSet->cbbDO2->currentIndex() == 2; }},
        {"#RSDO2,2", [&] { return w->pgSet->cbbDO1->currentIndex() == 2 && w->pgSet->cbbDO2->currentIndex() == 0; }},
        {"#RSOT,261", [&] { return w->DataFormat == 5; }},
        {"#RSOT,4294967295", [&] { return w->DataFormat == 255; }},
        {"#RSOT,0", [&] { return w->DataFormat == 0; }},
        {"#RSXX,99", [&] { return w->pgSet->edtAverage->text() == "16"; }},
        {"#RSAV", [&] { return w->pgSet->edtAverage->text() == "16"; }},
    };
    for (const Case& c : cases) {
        Receive(std::string(c.reply) + "\r\n");
        EXPECT_TRUE(c.holds()) << c.reply;
    }
    // Every line was long enough to be shown, replies or not.
    EXPECT_EQ(LogLines(*w).size(), static_cast<int>(cases.size()));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(SetPageTest, LogShowsLinesByTheirLengthAndStartsAfreshAfter200)
{
    Receive("abc\r\n");  // 3 characters: never shown
    Receive("ab\r\n");  // 2 characters: hidden while DataFormat is not 0
    EXPECT_TRUE(LogLines(*w).isEmpty());
    // The first line sets DataFormat to 0, which already holds for the rest of the same block:
    // "ab" and "c" are shown, while the three characters of "abc" stay hidden. CR alone and LF
    // alone each end a line, and CR LF adds no empty one.
    Receive("#RSOT,0\r\nab\r\nc\rabc\n");
    EXPECT_EQ(LogLines(*w), (QStringList{"#RSOT,0", "ab", "c"}));

    // 150 printable characters without a line end: 101, then a new line.
    w->pgSet->mmoLog->clear();
    // 101 + 7 + 42 = 150 characters, with the reply placed right where the forced break falls.
    const std::string run150 = std::string(101, 'x') + "#RSAV,4" + std::string(42, 'y');
    Receive(run150);
    // The remaining 49 characters are held back until their line end arrives.
    EXPECT_EQ(LogLines(*w), QStringList{QString(101, QLatin1Char('x'))});
    Receive("\r\n");
    EXPECT_EQ(LogLines(*w).back(), QString::fromStdString(run150.substr(101)));
    // The number ends at the first y, so the field gets 4.
    EXPECT_EQ(w->pgSet->edtAverage->text(), QStringLiteral("4")) << "the rest is a line of its own, and a reply";

    // A non-printable byte discards the line it is in.
    w->pgSet->mmoLog->clear();
    // The first line is lost whole, so the 9 never reaches the field. In the second, the bad byte
    // drops only what came before it, and "8" starts a new line, shown because DataFormat is 0.
    // The literal is split because the 8 would otherwise belong to the hex escape.
    Receive(
        "#RSAV,9\x01\r\n#RSAV,\xB1"
        "8\r\n");
    EXPECT_EQ(LogLines(*w), QStringList{"8"});
    EXPECT_EQ(w->pgSet->edtAverage->text(), QStringLiteral("4"));

    // More than 200 lines: the next block first clears the memo.
    w->pgSet->mmoLog->clear();
    std::string many;
    for (int i = 0; i < 201; ++i) many += "line " + std::to_string(i) + "\r\n";
    // The length of the log is checked once at the start of a block, not for each line, so all 201
    // lines of this block stay.
    Receive(many);
    EXPECT_EQ(LogLines(*w).size(), 201);
    Receive("#RSAV,5\r\n");
    EXPECT_EQ(LogLines(*w), QStringList{"#RSAV,5"});
    // Exactly 200 lines are kept.
    w->pgSet->mmoLog->clear();
    many.clear();
    // 199 lines and one reply make 200. The next block finds exactly 200, which is not over the
    // limit, and so adds its line as the 201st instead of clearing.
    for (int i = 0; i < 199; ++i) many += "line " + std::to_string(i) + "\r\n";
    Receive(many);
    Receive("#RSAV,6\r\n");
    EXPECT_EQ(LogLines(*w).size(), 200);
    Receive("#RSAV,7\r\n");
    EXPECT_EQ(LogLines(*w).size(), 201);

    // The tool bar's clear button clears the log on this page.
    w->btnResetBase->click();
    EXPECT_TRUE(w->pgSet->mmoLog->toPlainText().isEmpty());
}

TEST_F(SetPageTest, PartialLineSurvivesPageChangesAndReconnections)
{
    // Without a line end the text stays in the line buffer and nothing is logged yet.
    Receive("#RSAV,");
    EXPECT_TRUE(LogLines(*w).isEmpty());
    w->btnSetPageClick();  // to the Graph page: bytes are decoded, not parsed
    ASSERT_EQ(w->nbMain->currentIndex(), 0);
    const int32_t before = w->Records.NodeCount;
    // Two sensor frames, followed by text that would be a valid reply on the Set page. On the
    // Graph page the frames become two records and the text must not reach the averaging field.
    ASSERT_TRUE(pty.Write(Frames3({100, 200})));
    ASSERT_TRUE(pty.Write(Bytes("#RSAV,55\r\n")));
    const auto giveUp = Clock::now() + std::chrono::seconds(20);
    // Runs the cycle by hand instead of through Receive, because the wait here is for decoded
    // records, not for a number of bytes.
    while (w->Records.NodeCount < before + 2 && Clock::now() < giveUp) {
        Pump(1);
        w->tmrComportTimer();
    }
    EXPECT_EQ(w->Records.NodeCount, before + 2);
    // Still the value from start-up, neither 55 nor anything from the unfinished line.
    EXPECT_EQ(w->pgSet->edtAverage->text(), QStringLiteral("2"));

    w->btnComConnectClick();  // close and open again
    w->btnComConnectClick();
    ASSERT_NE(w->Port, nullptr);
    // Stopped again after reopening, as in SetUp, so that only Receive runs the cycle.
    w->tmrComport->stop();
    w->btnSetPageClick();
    ASSERT_EQ(w->nbMain->currentIndex(), 1);
    Receive("12\r\n");  // continues the line begun on the first visit
    // "#RSAV," and "12" were joined into one reply. Had the buffer been emptied by the page change
    // or the reconnection, "12" alone would have left the field at 2.
    EXPECT_EQ(w->pgSet->edtAverage->text(), QStringLiteral("12"));
    EXPECT_EQ(LogLines(*w), QStringList{"#RSAV,12"});
}

// The chosen language names the page's panels, buttons and trigger modes and
// says in it what the guards say. Every button and box keeps the room its
// text needs within the page's fixed column, whatever the language.
TEST_F(SetPageTest, TheChosenLanguageNamesThePageAndItsMessages)
{
    struct Case {
        const char* language;
        const char* basePanel;
        const char* minMax;
        const char* saveSet;
        const char* positivePulse;
        const char* notANumber;
        const char* noPort;
    };
    const Case cases[] = {
        {"zh", "基本参数", "最近最远距离", "保存参数", "正脉冲", "输入必须为数字!", "必须先打开一号机才能校验！"},
        {"en", "Basic parameters", "Minimum and maximum distance", "Save parameters", "Positive pulse",
         "The input must be a number!", "Open the port of unit 1 first!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        w.reset();  // lets go of the terminal
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is written anew for each language, so the port mapping has to be repeated
        // beside the language setting.
        f.write(QByteArray("[Ports]\r\nCOM7=") + QByteArray::fromStdString(pty.SlavePath()) +
                "\r\n[Main]\r\nLanguage=" + c.language + "\r\n");
        f.close();
        QTranslator translator;
        // Installed before MakeWindow, so that the texts are already available while the window is
        // built.
        ASSERT_TRUE(klbtest::InstallBuiltLanguage(IniPath().toStdString(), translator));
        AnswerPortDialog(7, 115200);
        w = MakeWindow();
        ASSERT_NE(w->Port, nullptr);
        w->tmrComport->stop();
        w->btnSetPageClick();
        // Lets pending layout events run, since the widths below mean something only once the
        // layout is settled.
        Pump();

        EXPECT_EQ(w->pgSet->ctgrypnlBase->title(), QString::fromUtf8(c.basePanel));
        EXPECT_EQ(w->pgSet->btnMinMax->text(), QString::fromUtf8(c.minMax));
        EXPECT_EQ(w->pgSet->btnSaveSet->text(), QString::fromUtf8(c.saveSet));
        EXPECT_EQ(w->pgSet->cbbDO2->itemText(2), QString::fromUtf8(c.positivePulse));
        for (QGroupBox* panel : {w->pgSet->ctgrypnlID, w->pgSet->ctgrypnlBase, w->pgSet->ctgrypnlPrgOut}) {
            SCOPED_TRACE(panel->objectName().toStdString());
            // The column is 440 wide in both languages, so longer English texts cannot widen it
            // and must fit inside.
            EXPECT_EQ(panel->width(), 440);
            EXPECT_LE(panel->fontMetrics().horizontalAdvance(panel->title()), panel->width());
            // Buttons need their full size hint, which covers the whole caption. Combo boxes and
            // line edits are held only to their minimum size hint.
            for (QPushButton* b : panel->findChildren<QPushButton*>())
                EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
            for (QComboBox* box : panel->findChildren<QComboBox*>())
                EXPECT_GE(box->width(), box->minimumSizeHint().width()) << box->objectName().toStdString();
            for (QLineEdit* e : panel->findChildren<QLineEdit*>())
                EXPECT_GE(e->width(), e->minimumSizeHint().width()) << e->objectName().toStdString();
        }

        dialogs.messages.clear();
        // This check needs the port still open: without one the guard would answer first, with a
        // log line instead of a message.
        w->pgSet->edtAverage->setText(QStringLiteral("x"));
        w->pgSet->btnAverage->click();
        EXPECT_EQ(dialogs.messages, QStringList{QString::fromUtf8(c.notANumber)});

        w->btnComConnectClick();  // closes the port
        ASSERT_EQ(w->Port, nullptr);
        w->pgSet->mmoLog->clear();
        w->pgSet->btnRead->click();
        EXPECT_EQ(LogLines(*w), QStringList{QString::fromUtf8(c.noPort)});
        // The window is a fixture member and would otherwise outlive the translator, which is
        // local to this pass of the loop.
        w.reset();  // before the translator leaves the application
    }
}
