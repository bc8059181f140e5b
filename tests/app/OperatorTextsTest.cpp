// What the window tells the operator: line errors the driver counted, why a
// port could not be opened, where an export went, the credits; and what
// accessibility tools see of the status panels and the graph's menu.
#include "MainWindowFixture.h"
#include "platform/SerialLine.h"

#include "graph/GraphImage.h"

#include <QAccessible>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>

#include <grp.h>
#include <sys/stat.h>

namespace {

// Empty parts are kept, so a leading or trailing line break shows up as an empty entry. The
// credits test counts on that for its first and last lines.
QStringList Lines(const QString& text) { return text.split(QLatin1Char('\n')); }

}  // namespace

// ---------------------------------------------------------------------------
// Line errors
// ---------------------------------------------------------------------------

class LineErrorTest : public CycleTest {
protected:
    void SetUp() override
    {
        CycleTest::SetUp();
        // The number is set by hand because the message has to name the port. With 5 here the
        // texts must contain COM5.
        w->PortNo = 5;
    }
    // One cycle, then the messages it queued.
    QStringList Cycle()
    {
        // Cleared before the tick, so the returned list holds what this one cycle said and an
        // empty list means the cycle was silent.
        dialogs.messages.clear();
        w->tmrComportTimer();
        Pump();
        return dialogs.messages;
    }
};

TEST_F(LineErrorTest, GrowthIsToldOncePerEpisodeWithWhatWasCountedAndThePort)
{
    w->lineErrorsCounted = true;
    // The first cycle takes these values as the starting point. overrun and bufOverrun are 0 here,
    // which the growth figures further down depend on.
    w->lineErrors = {5, 0, 7, 0};  // counted before this connection
    EXPECT_TRUE(Cycle().isEmpty()) << "old counts are no news";

    // The message must give the growth since the last cycle (3 and 1), not the totals, which also
    // include the counts set above.
    w->lineErrors.frame += 3;
    w->lineErrors.parity += 1;
    const QStringList first = Cycle();
    ASSERT_EQ(first.size(), 1);
    EXPECT_TRUE(first[0].contains(QStringLiteral("COM5"))) << first[0].toStdString();
    EXPECT_TRUE(first[0].contains(QStringLiteral("帧错误 3 次"))) << first[0].toStdString();
    EXPECT_TRUE(first[0].contains(QStringLiteral("校验错误 1 次"))) << first[0].toStdString();
    EXPECT_FALSE(first[0].contains(QStringLiteral("溢出"))) << "counters that did not grow are not named";

    // Two cycles are needed: the first sees 2 more frame errors but stays silent because the
    // episode was already reported, and the second sees no growth and closes it. Without that
    // quiet cycle the next growth would belong to the same episode and go unreported.
    w->lineErrors.frame += 2;  // still growing: the same episode
    EXPECT_TRUE(Cycle().isEmpty());
    EXPECT_TRUE(Cycle().isEmpty()) << "no growth ends the episode";

    w->lineErrors.overrun += 1;
    w->lineErrors.bufOverrun = 0xFFFFFFFFu;  // from 0: grows by 2^32 - 1
    const QStringList second = Cycle();
    ASSERT_EQ(second.size(), 1);
    EXPECT_TRUE(second[0].contains(QStringLiteral("硬件溢出 1 次"))) << second[0].toStdString();
    EXPECT_TRUE(second[0].contains(QStringLiteral("缓冲区溢出 4294967295 次"))) << second[0].toStdString();
    // This quiet cycle ends the second episode, so the wrapped counter below can be reported as a
    // new one.
    EXPECT_TRUE(Cycle().isEmpty());

    // The difference is taken in unsigned 32-bit arithmetic: 1 - 4294967295 modulo 2^32 is 2. A
    // plain "is it larger than before" test would miss this growth.
    w->lineErrors.bufOverrun = 1;  // the counter wrapped: 2 more
    const QStringList wrapped = Cycle();
    ASSERT_EQ(wrapped.size(), 1);
    EXPECT_TRUE(wrapped[0].contains(QStringLiteral("缓冲区溢出 2 次"))) << wrapped[0].toStdString();
}

TEST_F(LineErrorTest, NothingIsShownWhereTheDriverCountsNothing)
{
    // With the flag off, the counters carry no information and repeated cycles must stay silent.
    w->lineErrorsCounted = false;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Cycle().isEmpty());
    // A real engine on a pseudo-terminal has no counters either.
    TestPty pty;
    ASSERT_GE(pty.Master(), 0);
    klb::SerialDevice device;
    ASSERT_TRUE(device.Open(pty.SlavePath()));
    klb::LineErrorCounts counts;
    EXPECT_FALSE(device.GetErrorCounts(counts));
    // Either errno is accepted, as both are ways for a terminal to reject the counter request. The
    // call must return false and leave the reason in LastError().
    EXPECT_TRUE(device.LastError() == EINVAL || device.LastError() == ENOTTY) << device.LastError();
}

// ---------------------------------------------------------------------------
// Why a port could not be opened
// ---------------------------------------------------------------------------

class OpenFailureTest : public MainWindowTest {
protected:
    TestPty pty;
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // pty being there.
        ASSERT_GE(pty.Master(), 0);
        // The settings are written before a test calls MakeWindow(), because the window already
        // tries to open its port while it is being made. Truncating leaves COM7 as the sole
        // mapping, which is why COM8 has no device. The file is flushed and closed when f goes out
        // of scope at the end of SetUp.
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("[Ports]\r\nCOM7=") + QByteArray::fromStdString(pty.SlavePath()) + "\r\n");
    }
};

TEST_F(OpenFailureTest, AHeldPortNamesTheProgramHoldingIt)
{
    klb::SerialDevice holder;  // another program has the port
    // The holder lives in the test process itself, so the pid expected in the message is the
    // test's own getpid().
    ASSERT_TRUE(holder.Open(pty.SlavePath()));
    // The answer has to be in place before MakeWindow(), which asks for the port and reports the
    // failed opening before it returns.
    AnswerPortDialog(7, 115200);
    auto w = MakeWindow();
    EXPECT_EQ(w->Port, nullptr);
    ASSERT_EQ(dialogs.messages.size(), 1);
    const QStringList lines = Lines(dialogs.messages[0]);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("Open Serial Port Failed!"));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("已被其他程序占用"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("(pid %1)").arg(::getpid()))) << lines[1].toStdString();

    holder.Close();  // released: the same choice opens
    // No new answer is queued and no new window is made: the failed attempt must leave the window
    // able to connect once the device is free.
    w->ConnectActionExecute();
    EXPECT_NE(w->Port, nullptr);
}

TEST_F(OpenFailureTest, AMissingDeviceSaysSo)
{
    AnswerPortDialog(8, 115200);  // COM8 maps to no device
    auto w = MakeWindow();
    // Comparing the whole list also proves that the failure is told once and not repeated.
    EXPECT_EQ(dialogs.messages,
              QStringList{QStringLiteral("Open Serial Port Failed!\nCOM8 没有对应的设备：设备不存在或已拔出")});
}

TEST(OpenFailedText, ReasonsTheSystemGives)
{
    QTemporaryDir dir;
    const std::string node = dir.filePath(QStringLiteral("ttyX")).toStdString();
    // A real file is needed because the permission text names the group owning the device, which
    // is looked up from the path. Opening it for writing creates it.
    QFile f(QString::fromStdString(node));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    struct stat st;
    ASSERT_EQ(::stat(node.c_str(), &st), 0);
    const group* g = ::getgrgid(st.st_gid);
    // A group id without an entry gives a null pointer, and the number then stands in for the
    // name. The name is copied at once, since getgrgid returns storage that later calls may
    // overwrite.
    const QString groupName = g ? QString::fromUtf8(g->gr_name) : QString::number(st.st_gid);
    const QString dev = QString::fromStdString(node);

    // Each row pairs an error with the second line expected for it. The busy row uses a path that
    // does not exist, so no holder can be found and the text has no pid. ENOMEM has no wording of
    // its own and falls back to the system's text after the device name. The klb codes travel in
    // the same int as errno values.
    const struct {
        int error;
        // Empty when the port maps to no device. That outranks the error code: the EIO row still
        // expects the "no device" text, naming COM4 in place of a path.
        std::string device;
        QString second;  // empty: no second line
    } cases[] = {
        {EACCES, node,
         QStringLiteral("没有权限打开 %1：请将当前用户加入串口设备所属的组 %2，然后重新登录").arg(dev, groupName)},
        {ENOENT, "/dev/ttyUSB9", QStringLiteral("/dev/ttyUSB9 设备不存在或已拔出")},
        {ENXIO, "/dev/ttyUSB9", QStringLiteral("/dev/ttyUSB9 设备不存在或已拔出")},
        {EBUSY, "/nonexistent/tty", QStringLiteral("/nonexistent/tty 已被其他程序占用")},
        {EIO, std::string(), QStringLiteral("COM4 没有对应的设备：设备不存在或已拔出")},
        {ENOMEM, node, dev + QStringLiteral("：") + QString::fromLocal8Bit(klb::ErrorText(ENOMEM).c_str())},
        {EINVAL, node, QString()},
        {0, node, QString()},
        // Network ports ([Ports] addresses).
        {ECONNREFUSED, "tcp://10.0.0.5:4001",
         QStringLiteral("tcp://10.0.0.5:4001 拒绝连接：串口服务器上没有服务在这个端口")},
        {ETIMEDOUT, "rfc2217://cabinet7:2001", QStringLiteral("连接 rfc2217://cabinet7:2001 超时：服务器没有应答")},
        {klb::kErrNameNotFound, "rfc2217://cabinet7:2001", QStringLiteral("rfc2217://cabinet7:2001：找不到这个主机名")},
        {klb::kErrNameServer, "rfc2217://cabinet7:2001",
         QStringLiteral("rfc2217://cabinet7:2001：域名服务器没有应答，无法查找这个主机名")},
        {klb::kErrClosedByPeer, "tcp://cabinet7:4001", QStringLiteral("tcp://cabinet7:4001：服务器关闭了连接")},
        {klb::kErrBadAddress, "tcp://cabinet8",
         QStringLiteral("设置文件 [Ports] 中 COM4 的地址“tcp://cabinet8”无效：缺少端口号（主机:端口）")},
        {klb::kErrTelnetOnRaw, "tcp://cabinet7:2001",
         QStringLiteral("tcp://cabinet7:2001 是 telnet (RFC 2217) 端口：请在 [Ports] 中改用 rfc2217://")},
    };
    for (const auto& c : cases) {
        // Port 4 is passed for all rows, but its name appears just where the expected text says
        // COM4: with no device, and with a bad address in the settings.
        const QString text = TfrmKLB::OpenFailedText(4, c.device, c.error);
        // The full list is compared, so an error without a known reason must yield the heading
        // alone, with no blank second line.
        const QStringList want = c.second.isEmpty() ? QStringList{QStringLiteral("Open Serial Port Failed!")}
                                                    : QStringList{QStringLiteral("Open Serial Port Failed!"), c.second};
        EXPECT_EQ(Lines(text), want) << "errno " << c.error;
    }
}

// ---------------------------------------------------------------------------
// Export without a desktop opener; credits
// ---------------------------------------------------------------------------

TEST_F(MainWindowTest, AnExportNobodyCanOpenSaysWhereItWent)
{
    auto w = MakeWindow();
    w->Records.Nodes[0].Distance = 1200;
    w->Records.NodeCount = 1;
    // The dialog below answers out.csv, yet the export is expected in out.txt: the chosen
    // extension is replaced. Both the opener and the message must use the real name, not the
    // chosen one.
    const QString path = dir.filePath(QStringLiteral("out.txt"));

    dialogs.savePaths.push_back(dir.filePath(QStringLiteral("out.csv")));
    w->mniN3Click();  // the desktop opens it: nothing to say
    EXPECT_EQ(shell.opened, QStringList{path});
    EXPECT_TRUE(dialogs.messages.isEmpty());

    shell.result = false;  // no opener on this machine
    // A second answer is queued for the second export.
    dialogs.savePaths.push_back(dir.filePath(QStringLiteral("out.csv")));
    w->mniN3Click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains(path)) << dialogs.messages[0].toStdString();
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(MainWindowTest, TheAboutBoxNamesTheProgramAndWhereToReportProblems)
{
    auto w = MakeWindow();
    const QStringList lines = Lines(w->AboutText());
    // Seven entries include the empty ones at both ends, so the text starts and ends with a line
    // break.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QString());
    EXPECT_EQ(lines[1], QStringLiteral("软件：KLB Workstation V7.08.00 Build 19"));
    EXPECT_EQ(lines[2], QStringLiteral("问题反馈：见 README.md"));
    EXPECT_EQ(lines[3], QStringLiteral("Report problems: see README.md"));
    // Just the labels of the date and time lines are compared, not their values.
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("Date      : ")));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("Time      : ")));
    EXPECT_EQ(lines[6], QString());
    // This word means "to be decided"; no such placeholder may remain in the credits.
    EXPECT_FALSE(w->AboutText().contains(QStringLiteral("待定")));
}

// ---------------------------------------------------------------------------
// Accessibility
// ---------------------------------------------------------------------------

TEST_F(MainWindowTest, StatusPanelsAreNamedElementsWhoseValuesAreTheirTexts)
{
    auto w = MakeWindow();
    // Qt keeps ownership of the returned interface, so the test does not delete it.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(w->statMain);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::StatusBar);
    EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("状态栏"));
    // Fatal on mismatch, since the loop below indexes ten children and ten names.
    ASSERT_EQ(bar->childCount(), 10);
    // The order is the panel index, so moving a panel means moving its name here too.
    const char* const names[] = {"串口",     "时间缩放", "显示范围", "备用",     "文件",
                                 "接收字节", "版本",     "数据格式", "编译日期", "状态"};
    for (int i = 0; i < 10; ++i) {
        QAccessibleInterface* panel = bar->child(i);
        ASSERT_NE(panel, nullptr) << i;
        EXPECT_EQ(panel->text(QAccessible::Name), QString::fromUtf8(names[i])) << i;
        EXPECT_EQ(panel->text(QAccessible::Value), w->statMain->PanelText(i)) << i;
        // What a screen reader reads of a label: its text through the text
        // interface, and the description after the name.
        QAccessibleTextInterface* text = panel->textInterface();
        ASSERT_NE(text, nullptr) << i;
        EXPECT_EQ(text->text(0, text->characterCount()), w->statMain->PanelText(i)) << i;
        EXPECT_EQ(panel->text(QAccessible::Description), w->statMain->PanelText(i)) << i;
        EXPECT_EQ(panel->parent(), bar);
        EXPECT_EQ(bar->indexOfChild(panel), i);
        EXPECT_EQ(bar->child(i), panel) << "the same element every time";
    }
    EXPECT_EQ(bar->child(0)->text(QAccessible::Value), QStringLiteral("COM Closed"));
    EXPECT_EQ(bar->child(6)->text(QAccessible::Value), QStringLiteral("Build 19"));

    // Values follow the texts.
    w->SetFilePanel(QStringLiteral("/data/run.Zip"));
    EXPECT_EQ(bar->child(4)->text(QAccessible::Value), QStringLiteral("/data/run.Zip"));
    QAccessibleTextInterface* file = bar->child(4)->textInterface();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->text(0, file->characterCount()), QStringLiteral("/data/run.Zip"));
    // The end offset is exclusive: in "/data/run.Zip" offsets 1 to 4 are "data", and 0 is the
    // slash.
    EXPECT_EQ(file->text(1, 5), QStringLiteral("data"));

    // Each element covers its panel: a point in panel 6 (x 1000 to 1059) finds it.
    const QRect six = bar->child(6)->rect();
    // Accessible rectangles are in screen coordinates, so the panel's left edge is mapped from the
    // bar before comparing. childAt() below takes screen coordinates as well.
    EXPECT_EQ(six.left(), w->statMain->mapToGlobal(QPoint(1000, 0)).x());
    EXPECT_EQ(six.width(), 60);
    EXPECT_EQ(bar->childAt(six.center().x(), six.center().y()), bar->child(6));
}

TEST_F(MainWindowTest, TheGraphMenuIsReachableFromTheKeyboardAndByAccessibility)
{
    auto w = MakeWindow();
    QAccessibleInterface* graph = QAccessible::queryAccessibleInterface(w->Image2);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->text(QAccessible::Name), QStringLiteral("距离曲线图"));
    QAccessibleActionInterface* actions = graph->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    EXPECT_EQ(actions->keyBindingsForAction(QAccessibleActionInterface::showMenuAction()),
              (QStringList{QStringLiteral("Menu"), QStringLiteral("Shift+F10")}));

    // The menu must start hidden, or the check after the action would prove nothing.
    ASSERT_FALSE(w->pm1->isVisible());
    // The call has to return while the menu is still open. A menu run in its own blocking loop
    // would hold the test here until someone closed it.
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(w->pm1->isVisible());
    w->pm1->hide();

    // Modifiers must match exactly: Shift+F10 opens the menu, while F10 alone and Ctrl+Shift+F10
    // do not.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    } keys[] = {{Qt::Key_Menu, Qt::NoModifier, true},
                {Qt::Key_F10, Qt::ShiftModifier, true},
                {Qt::Key_F10, Qt::NoModifier, false},
                {Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier, false}};
    for (const auto& k : keys) {
        QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers);
        // sendEvent delivers at once, so visibility can be checked on the next line. It also
        // bypasses keyboard focus, which is why the focus policy is checked separately after the
        // loop.
        QCoreApplication::sendEvent(w->Image2, &press);
        EXPECT_EQ(w->pm1->isVisible(), k.opens) << k.key << " " << k.modifiers.toInt();
        // Hidden again after each key, so a menu left open by one case cannot pass for the result
        // of the next.
        w->pm1->hide();
    }
    EXPECT_EQ(w->Image2->focusPolicy(), Qt::StrongFocus) << "the graph takes the keyboard";

    // The menu itself is named and lists its items.
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(w->pm1);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->text(QAccessible::Name), QStringLiteral("图形菜单"));
    // Items are addressed by position, so adding or moving an entry in the menu changes this count
    // or the indexes below.
    ASSERT_EQ(menu->childCount(), 7);
    EXPECT_EQ(menu->child(1)->text(QAccessible::Name), QStringLiteral("导出文本距离文件"));
    EXPECT_EQ(menu->child(2)->text(QAccessible::Name), QStringLiteral("显示模式"));
    EXPECT_EQ(menu->child(6)->text(QAccessible::Name), QStringLiteral("语言 / Language"));
}
