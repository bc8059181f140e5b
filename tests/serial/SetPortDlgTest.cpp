/*
 * Drives the port settings dialog without real serial hardware or message boxes. The fixture swaps
 * in its own device list, access answer and settings path, and records the messages the dialog
 * raises. Each test builds a dialog, sets its public port and rate, shows it or sends it events,
 * then compares the boxes, the stored values, the close state and the recorded messages. Presets
 * must be set before showing, which copies them into the boxes, and typed text must come after.
 * TearDown undoes the replaced hooks, so one test's devices do not reach the next.
 */
#include "serial/SetPortDlg.h"

#include "platform/Language.h"
#include "platform/PortMap.h"
#include "platform/ScriptedServices.h"
#include "tests/support/Language.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const QString kBadRate = QString::fromUtf8("波特率输入有误!");
const QString kBadPort = QString::fromUtf8("串口输入有误!");
const QString kNoPorts = QString::fromUtf8("自动检测没发现串口,请确认串口是否插入");
// Compared as one whole string, so the CR LF pairs and the blank line after the first line count
// as much as the words.
const QString kNoAccess = QString::fromUtf8(
    "自动检测没有权限，修改权限步骤:\r\n"
    "\r\n"
    "1:鼠标移动到程序点击右键\r\n"
    "2:在兼容性页面选择\"以管理员身份运行此程序\"\r\n"
    "3:重新运行程序即可\r\n"
    "Linux: 请将当前用户加入串口设备所属的组(通常为 dialout)，然后重新登录");

QStringList Items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// The system's serial devices and this user's access to them are the test's
// to choose; message boxes and modal showings are scripted.
class SetPortDlgTest : public ::testing::Test {
protected:
    // Holds the settings file and the language file that the tests write, and is removed with the
    // fixture.
    QTemporaryDir dir;
    std::string savedSettingsPath;
    // The lister installed in SetUp reads this member at each call, so a test can change the
    // devices after a dialog is built and the next refill sees the change.
    std::vector<std::string> devices{"/dev/ttyUSB0", "/dev/ttyS2"};
    bool mayOpen = true;
    // Declared before scope, which is given its address: members are destroyed in reverse order,
    // so the scripted dialogs outlive the services that point to them.
    klb::ScriptedDialogs dialogs;
    std::unique_ptr<klb::ScopedServices> scope;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Saved before the next line replaces it, so that TearDown can put the former path back.
        savedSettingsPath = klb::PortSettingsPath();
        klb::SetPortSettingsPath(dir.filePath(QStringLiteral("klbws.ini")).toStdString());
        klb::SetSystemDeviceLister([this] { return devices; });
        // The path is ignored: one answer holds for all devices, so a test has either access to
        // everything or to nothing.
        klb::SetDeviceAccessProbe([this](const std::string&) { return mayOpen; });
        scope = std::make_unique<klb::ScopedServices>(klb::ServiceSet{&dialogs, nullptr, nullptr, nullptr});
    }
    void TearDown() override
    {
        scope.reset();
        // The lister and the probe capture this fixture, so they are replaced before it goes away;
        // a call left behind would read a destroyed object.
        klb::SetSystemDeviceLister({});
        klb::SetDeviceAccessProbe({});
        klb::SetPortSettingsPath(savedSettingsPath);
    }
    // Sends the focus event straight to the port box, so entering it can be tested with a chosen
    // reason and without the window system making the dialog active.
    static void Enter(TSetPortForm& dlg, Qt::FocusReason reason = Qt::TabFocusReason)
    {
        QFocusEvent in(QEvent::FocusIn, reason);
        QApplication::sendEvent(dlg.ComboBoxComList, &in);
    }
    // Runs the event loop in slices of at most 20 ms until the condition holds or the time is up.
    // The condition is asked once more at the end, so a change made by the last slice still
    // counts.
    static bool WaitUntil(const std::function<bool()>& done, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
};

TEST_F(SetPortDlgTest, FormLayout)
{
    TSetPortForm dlg;
    EXPECT_EQ(dlg.objectName(), QStringLiteral("SetPortForm"));
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("串口设置窗口"));
    EXPECT_EQ(dlg.size(), QSize(260, 144));
    EXPECT_EQ(dlg.font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(dlg.font().pixelSize(), 11);

    struct Place {
        QWidget* widget;
        QPoint at;
        int width;  // 0: not fixed
        int height;
        QString text;
    };
    // The empty texts of the two combo boxes are never compared; only labels and buttons have
    // theirs checked, by the casts below.
    const Place places[] = {
        {dlg.Label2, {34, 34}, 0, 0, QString::fromUtf8("选择串口     ")},
        {dlg.ComboBoxComList, {104, 31}, 105, 0, {}},
        {dlg.Label1, {34, 61}, 0, 0, QString::fromUtf8("波特率    ")},
        {dlg.ComboBox2, {103, 58}, 105, 0, {}},
        {dlg.Button1, {34, 95}, 75, 25, QString::fromUtf8("确认")},
        {dlg.Button2, {132, 95}, 75, 25, QString::fromUtf8("取消")},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.widget->objectName().toStdString());
        EXPECT_EQ(p.widget->pos(), p.at);
        if (p.width) {
            EXPECT_EQ(p.widget->width(), p.width);
        }
        if (p.height) {
            EXPECT_EQ(p.widget->height(), p.height);
        }
        if (auto* label = qobject_cast<QLabel*>(p.widget)) {
            EXPECT_EQ(label->text(), p.text);
        }
        if (auto* button = qobject_cast<QPushButton*>(p.widget)) {
            EXPECT_EQ(button->text(), p.text);
        }
        if (auto* box = qobject_cast<QComboBox*>(p.widget)) {
            EXPECT_TRUE(box->isEditable());
        }
    }
}

TEST_F(SetPortDlgTest, ConstructionFillsBothListsFromTheSystem)
{
    TSetPortForm dlg;
    EXPECT_EQ(dlg.BaudRate, 9600);
    EXPECT_EQ(dlg.PortNumber, 0);
    EXPECT_TRUE(dlg.CloseAllowed);
    EXPECT_EQ(Items(dlg.ComboBox2), QStringList({"9600", "19200", "38400", "115200", "230400", "460800", "921600"}));
    EXPECT_EQ(dlg.ComboBox2->currentIndex(), 0);
    // Sorted by COM number, the device path as tooltip.
    EXPECT_EQ(Items(dlg.ComboBoxComList), QStringList({"COM3", "COM17"}));
    // The devices are given with ttyUSB0 first, but ttyS2 becomes COM3 and ttyUSB0 becomes COM17,
    // so the order of the list comes from the numbers and not from the system's order.
    EXPECT_EQ(dlg.ComboBoxComList->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyS2"));
    EXPECT_EQ(dlg.ComboBoxComList->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(dlg.ComboBoxComList->currentText(), QStringLiteral("COM3"));
    EXPECT_TRUE(dialogs.messages.isEmpty());  // the outcome is not told at construction
}

TEST_F(SetPortDlgTest, ConfirmationRules)
{
    // portNumber and baudRate are what the dialog must hold after the click, whether or not it
    // closed.
    struct Case {
        const char* rate;
        const char* port;
        int portNumber;
        int baudRate;
        bool closes;
        QString message;
    };
    // Preset: port 7 at 9600.
    const Case cases[] = {
        {"110", "COM3", 7, 9600, false, kBadRate},
        {"9601", "COM3", 7, 9600, false, kBadRate},
        {"abc", "COM3", 7, 9600, false, kBadRate},
        {"", "COM3", 7, 9600, false, kBadRate},
        {"43000", "com3", 3, 43000, true, {}},
        {"76800", "COM3", 3, 76800, true, {}},
        {"1382400", "COM12", 12, 1382400, true, {}},
        {"1200", "cOm9", 9, 1200, true, {}},
        {"115200", "COM123", 7, 115200, false, kBadPort},
        {"115200", "COM3 ", 14, 115200, true, {}},  // 3 * 10 + (32 - 48)
        {"115200", "CO", 7, 115200, false, kBadPort},
        {"115200", "XOM3", 7, 115200, false, kBadPort},
        {"115200", "COM", 7, 115200, false, kBadPort},
    };
    // The rate is judged and stored before the port. With "110" both presets stay, 7 and 9600,
    // though COM3 is valid; with "115200" and "COM123" the port stays 7 but the rate has already
    // become 115200. A two-digit port is read digit by digit: COM12 gives 1 * 10 + 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("rate \"") + c.rate + "\" port \"" + c.port + "\"");
        // The recorder belongs to the fixture and not to the case, so the messages of the case
        // before must go first.
        dialogs.messages.clear();
        TSetPortForm dlg;
        dlg.PortNumber = 7;
        dlg.BaudRate = 9600;
        dlg.show();
        // Typed after show(), which would otherwise overwrite both texts with the presets.
        dlg.ComboBox2->setEditText(QString::fromUtf8(c.rate));
        dlg.ComboBoxComList->setEditText(QString::fromUtf8(c.port));
        dlg.Button1->click();
        EXPECT_EQ(dlg.PortNumber, c.portNumber);
        EXPECT_EQ(dlg.BaudRate, c.baudRate);
        EXPECT_EQ(dlg.CloseAllowed, c.closes);
        EXPECT_EQ(dlg.isVisible(), !c.closes);
        if (c.closes) {
            EXPECT_EQ(dlg.result(), TSetPortForm::ResultOk);
        }
        EXPECT_EQ(dialogs.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }
}

TEST_F(SetPortDlgTest, CallerPresetPortZeroShowsFirstListedPort)
{
    TSetPortForm dlg;
    dlg.PortNumber = 0;
    dlg.BaudRate = 115200;
    dlg.ComboBox2->setVisible(true);
    dlg.Label1->setVisible(true);
    // Runs in place of a modal loop, and what it returns is the result of ExecModal below. It
    // therefore has to show the form itself before it reads the boxes.
    dialogs.onModal = [](QDialog* d) {
        auto* form = static_cast<TSetPortForm*>(d);
        form->show();
        // Port 0 names no port, so the first entry found at construction stays selected, and
        // confirming turns it into port 3.
        EXPECT_EQ(form->ComboBoxComList->currentText(), QStringLiteral("COM3"));
        EXPECT_EQ(form->ComboBox2->currentText(), QStringLiteral("115200"));
        EXPECT_EQ(form->ComboBox2->currentIndex(), 3);
        form->Button1->click();
        return form->result();
    };
    ASSERT_EQ(klb::Dialogs().ExecModal(&dlg), TSetPortForm::ResultOk);
    EXPECT_EQ(dlg.PortNumber, 3);
    EXPECT_EQ(dlg.BaudRate, 115200);
}

TEST_F(SetPortDlgTest, PresetRateOutsideTheOfferedListStillShows)
{
    TSetPortForm dlg;
    dlg.PortNumber = 5;
    dlg.BaudRate = 1382400;
    // The handlers are called directly, so no window is needed. Neither 1382400 nor COM5 is among
    // the listed items; both appear as edit text only, which is why the rate box's index is -1,
    // and confirming reads that text back.
    dlg.FormShow();
    EXPECT_EQ(dlg.ComboBox2->currentText(), QStringLiteral("1382400"));
    EXPECT_EQ(dlg.ComboBox2->currentIndex(), -1);
    EXPECT_EQ(dlg.ComboBoxComList->currentText(), QStringLiteral("COM5"));
    dlg.Button1Click();
    EXPECT_TRUE(dlg.CloseAllowed);
    EXPECT_EQ(dlg.BaudRate, 1382400);
    EXPECT_EQ(dlg.PortNumber, 5);
}

TEST_F(SetPortDlgTest, EnteringThePortBoxRefillsItAndReplacesTypedText)
{
    TSetPortForm dlg;
    dlg.show();
    devices = {"/dev/ttyACM1", "/dev/ttyUSB0"};  // plugged in meanwhile
    dlg.ComboBoxComList->setEditText(QStringLiteral("COM42"));

    // The window getting active again (after a message box) is no entry.
    Enter(dlg, Qt::ActiveWindowFocusReason);
    // Qt gives this reason when a popup takes or releases the focus, as the box's own drop-down
    // list does; a refill then would discard the user's choice.
    Enter(dlg, Qt::PopupFocusReason);
    EXPECT_EQ(dlg.ComboBoxComList->currentText(), QStringLiteral("COM42"));

    Enter(dlg, Qt::TabFocusReason);
    // ttyUSB0 becomes COM17 and ttyACM1 becomes COM34, so the refilled list is sorted again and
    // its first entry replaces the typed COM42.
    EXPECT_EQ(Items(dlg.ComboBoxComList), QStringList({"COM17", "COM34"}));
    EXPECT_EQ(dlg.ComboBoxComList->currentText(), QStringLiteral("COM17"));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(SetPortDlgTest, NoAccessAndNoPortsFallBackToTheFixedList)
{
    const QStringList fixed{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"};
    struct Case {
        std::vector<std::string> devices;
        bool mayOpen;
        klb::PortListOutcome outcome;
        QString message;
    };
    const Case cases[] = {
        {{"/dev/ttyS0", "/dev/ttyUSB0"}, false, klb::PortListOutcome::PortsNoAccess, kNoAccess},
        {{}, true, klb::PortListOutcome::PortsNone, kNoPorts},
        {{"/dev/pts/3"}, true, klb::PortListOutcome::PortsNone, kNoPorts},  // no COM number
    };
    for (const Case& c : cases) {
        // The element's index in the array; this works because the loop takes each case by
        // reference.
        SCOPED_TRACE(static_cast<int>(&c - cases));
        devices = c.devices;
        mayOpen = c.mayOpen;
        dialogs.messages.clear();
        TSetPortForm dlg;
        EXPECT_EQ(Items(dlg.ComboBoxComList), fixed);
        EXPECT_TRUE(dialogs.messages.isEmpty());

        // COM8 is in the fixed list too, yet entering the box goes back to COM1: the refill does
        // not look for the typed text among the new items.
        dlg.ComboBoxComList->setEditText(QStringLiteral("COM8"));
        Enter(dlg);
        EXPECT_EQ(dialogs.messages, QStringList{c.message});
        EXPECT_EQ(Items(dlg.ComboBoxComList), fixed);
        EXPECT_EQ(dlg.ComboBoxComList->currentText(), QStringLiteral("COM1"));
        // Asked last, after the messages are compared, so that a further enumeration cannot
        // disturb that check.
        EXPECT_EQ(dlg.EnumerateComPorts(), c.outcome);
    }
}

TEST_F(SetPortDlgTest, RejectedConfirmationKeepsTheDialogOpenOnlyForOk)
{
    EXPECT_EQ(TSetPortForm::IsAcceptedBaud(43000), true);
    struct Case {
        const char* how;
        std::function<void(TSetPortForm&)> close;
    };
    // Three ways to leave without confirming. Each must work right after a refused confirmation,
    // so a wrong rate cannot trap the user in the dialog.
    const Case cases[] = {
        {"Button2", [](TSetPortForm& d) { d.Button2->click(); }},
        {"close box", [](TSetPortForm& d) { d.close(); }},
        {"Escape",
         [](TSetPortForm& d) {
             // Sent to the dialog itself and not to the box with the focus, so it is QDialog's own
             // handling of Escape that closes it.
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&d, &esc);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TSetPortForm dlg;
        dlg.show();
        dlg.ComboBox2->setEditText(QStringLiteral("110"));
        dlg.Button1->click();
        ASSERT_TRUE(dlg.isVisible());
        // The refused click left closing disallowed, and that state blocks only the Ok result; the
        // same query with Cancel passes.
        EXPECT_FALSE(dlg.FormCloseQuery(TSetPortForm::ResultOk));
        EXPECT_TRUE(dlg.FormCloseQuery(TSetPortForm::ResultCancel));
        c.close(dlg);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), TSetPortForm::ResultCancel);
    }
}

TEST_F(SetPortDlgTest, RealModalLoopClosesWithCancelAfterRejectedConfirmation)
{
    TSetPortForm dlg;
    dlg.BaudRate = 460800;
    bool focusOnRateBox = false;
    QPoint centredAt, expectedAt;
    // Fires once exec() runs its event loop, when the dialog is already shown and placed. The
    // locals captured by reference stay alive because exec() blocks until the dialog closes.
    QTimer::singleShot(0, &dlg, [&] {
        focusOnRateBox = dlg.focusWidget() == dlg.ComboBox2;
        centredAt = dlg.frameGeometry().topLeft();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Centred by the window with its frame, not by the client area. A frame 260 wide on a
        // screen 1920 wide at x 0 would start at (1920 - 260) / 2 = 830.
        expectedAt = QPoint(screen.x() + (screen.width() - dlg.frameGeometry().width()) / 2,
                            screen.y() + (screen.height() - dlg.frameGeometry().height()) / 2);
        dlg.ComboBoxComList->setEditText(QStringLiteral("COM123"));
        dlg.Button1->click();  // rejected: stays open
        // Closes in a later pass of the loop, so the refused click is fully handled first and the
        // dialog is seen to survive it.
        QTimer::singleShot(0, &dlg, [&] { dlg.close(); });
    });
    // Hiding a QDialog ends its exec(). The dialog is the timer's context object, so the timer
    // does nothing once the dialog is destroyed.
    QTimer::singleShot(20000, &dlg, [&] { dlg.hide(); });  // never hang the suite
    EXPECT_EQ(dlg.exec(), TSetPortForm::ResultCancel);
    EXPECT_TRUE(focusOnRateBox);
    EXPECT_EQ(centredAt, expectedAt);
    EXPECT_EQ(dlg.BaudRate, 460800);
    EXPECT_EQ(dialogs.messages, QStringList{kBadPort});
}

TEST_F(SetPortDlgTest, TabOrderAndFocus)
{
    TSetPortForm dlg;
    dlg.show();
    // The dialog remembers its own focus widget even while inactive; QApplication::focusWidget()
    // below needs an active window, hence the wait and the skip.
    EXPECT_EQ(dlg.focusWidget(), dlg.ComboBox2);

    dlg.activateWindow();
    if (!WaitUntil([&] { return QApplication::activeWindow() == &dlg; }))
        GTEST_SKIP() << "the window system did not activate the dialog";
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == dlg.ComboBox2; }));
    dlg.ComboBoxComList->setEditText(QStringLiteral("COM77"));

    // Starts from the rate box, which has the focus, and ends there again, so the whole cycle is
    // covered.
    const QWidget* expected[] = {dlg.Button1, dlg.Button2, dlg.ComboBoxComList, dlg.ComboBox2};
    for (const QWidget* next : expected) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        // The receiver is looked up anew each time, because each Tab moves the focus on.
        QApplication::sendEvent(QApplication::focusWidget(), &tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    // Tabbing into the port box entered it: the typed text was replaced.
    EXPECT_EQ(dlg.ComboBoxComList->currentText(), QStringLiteral("COM3"));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(SetPortDlgTest, ContextMenuCommandShowsTheRateBox)
{
    TSetPortForm dlg;
    EXPECT_EQ(dlg.contextMenuPolicy(), Qt::ActionsContextMenu);
    ASSERT_EQ(dlg.actions().size(), 1);
    QAction* command = dlg.actions().front();
    EXPECT_EQ(command, dlg.mniShowBaudRate);
    EXPECT_EQ(command->text(), QString::fromUtf8("显示波特率(&S)"));
    EXPECT_EQ(command->data().toInt(), TSetPortForm::CmdShowBaudRate);

    dlg.Label1->setVisible(false);
    dlg.ComboBox2->setVisible(false);
    dlg.ComboBox2->setEnabled(false);
    command->trigger();
    // The dialog is never shown here, so isVisible() would be false for its children in any case;
    // isHidden() tells whether the widget itself was hidden.
    EXPECT_FALSE(dlg.Label1->isHidden());
    EXPECT_FALSE(dlg.ComboBox2->isHidden());
    EXPECT_TRUE(dlg.ComboBox2->isEnabled());
}

// The chosen language names the dialog, its fields and what it tells; each
// label's text ends before the box it names.
TEST_F(SetPortDlgTest, TheChosenLanguageNamesTheDialogAndItsMessages)
{
    struct Case {
        const char* language;
        const char* title;
        const char* portLabel;
        const char* cancel;
        const char* badRate;
        const char* noAccess;  // its lines, joined by CR LF
        const char* showRateItem;
    };
    const Case cases[] = {
        {"zh", "串口设置窗口", "选择串口     ", "取消", "波特率输入有误!",
         "自动检测没有权限，修改权限步骤:\r\n\r\n1:鼠标移动到程序点击右键\r\n"
         "2:在兼容性页面选择\"以管理员身份运行此程序\"\r\n3:重新运行程序即可\r\n"
         "Linux: 请将当前用户加入串口设备所属的组(通常为 dialout)，然后重新登录",
         "显示波特率(&S)"},
        // The steps of this system, not another's.
        {"en", "Port settings", "Select port     ", "Cancel", "Invalid baud rate!",
         "The port search has no permission. To change the permission:\r\n\r\n"
         "1: Find the group of the serial devices (usually dialout): ls -l /dev/ttyUSB0\r\n"
         "2: Add the current user to it: sudo usermod -aG dialout \"$USER\"\r\n"
         "3: Log out, log in again and run the program again\r\n"
         "Without sudo, ask the computer's administrator to do step 2.",
         "&Show baud rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Both cases use the same file; opening it with WriteOnly empties it, so only the current
        // language is in it.
        QFile f(dir.filePath(QStringLiteral("language.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("[Main]\r\nLanguage=") + c.language + "\r\n");
        f.close();
        // Declared before the dialog and installed before it is built: the dialog takes its texts
        // from the translator and is destroyed before it.
        QTranslator translator;
        ASSERT_TRUE(klbtest::InstallBuiltLanguage(f.fileName().toStdString(), translator));

        dialogs.messages.clear();
        TSetPortForm dlg;
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(dlg.Label2->text(), QString::fromUtf8(c.portLabel));
        EXPECT_EQ(dlg.Button2->text(), QString::fromUtf8(c.cancel));
        for (auto [label, box] : {std::pair{dlg.Label2, dlg.ComboBoxComList}, std::pair{dlg.Label1, dlg.ComboBox2}}) {
            SCOPED_TRACE(label->objectName().toStdString());
            // The padding spaces at the end of the label are left out, as they may run under the
            // box. Label2 starts at 34 and its box at 104, so its text must be narrower than 70
            // pixels.
            EXPECT_LT(label->x() + label->fontMetrics().horizontalAdvance(label->text().trimmed()), box->x());
        }
        // Leaves 8 pixels for the button's edges: a button 75 wide can hold a text of at most 67.
        for (QPushButton* b : {dlg.Button1, dlg.Button2})
            EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 8, b->width()) << b->objectName().toStdString();

        dlg.ComboBox2->setEditText(QStringLiteral("110"));
        dlg.Button1->click();
        // Withdrawn only after the dialog is built, so the refill on entry is what meets the
        // refusal. The bad rate has been told by then, which fixes the order of the two messages.
        mayOpen = false;
        Enter(dlg);
        ASSERT_EQ(dialogs.messages.size(), 2);
        EXPECT_EQ(dialogs.messages[0], QString::fromUtf8(c.badRate));
        EXPECT_EQ(dialogs.messages[1], QString::fromUtf8(c.noAccess));
        EXPECT_EQ(dlg.mniShowBaudRate->text(), QString::fromUtf8(c.showRateItem));
        mayOpen = true;
        // The translator leaves the application with this case.
    }
}

}  // namespace
