// The main window: start-up, settings, connection, status bar and commands.
#include "MainWindowFixture.h"

#include "app/ImageList.h"
#include "app/StatusPanels.h"
#include "serial/SetPortDlg.h"
#include "tests/support/Loopback.h"
#include "tests/support/Ser2net.h"
#include "tools/klbsim/FrameEncoder.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextStream>
#include <QToolButton>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty list, just as an empty file does. The split is on
// CRLF and drops empty lines, so a file written with bare LF comes back as one long item and fails
// a line-by-line comparison.
QStringList IniLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    return lines;
}

// The bytes go out untranslated, so the tests spell out their own CRLF. The assertion leaves just
// this helper: after a failed open the calling test is marked as failed but runs on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Polls the event loop until the condition holds or about ten seconds pass.
template <class Pred>
bool WaitFor(Pred pred, bool serveEvents = true)
{
    // 1000 rounds of 10 ms make the ten seconds; slow conditions add to that. The condition runs
    // again in each round, and several callers use that to drive a timer handler from inside it.
    // With serveEvents false, notices posted to the GUI thread stay queued while this waits.
    for (int i = 0; i < 1000; ++i) {
        if (serveEvents) QCoreApplication::processEvents();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look, so that a change during the final sleep still counts.
    return pred();
}

}  // namespace

// ---------------------------------------------------------------------------
// Start-up and settings
// ---------------------------------------------------------------------------

TEST_F(MainWindowTest, FirstStartPresetsTheDialogAndSavesDefaultsInOrder)
{
    // The -1 values cannot be mistaken for the expected 0 and 115200, so a start that never shows
    // the dialog fails below.
    int seenPort = -1, seenBaud = -1;
    bool rateBoxVisible = false;
    // The lambda runs while MakeWindow is still starting the window and notes what the dialog was
    // preset with. The answer 2 is cancel; 1 would be OK.
    dialogs.onModal = [&](QDialog* d) {
        auto* dlg = qobject_cast<TSetPortForm*>(d);
        seenPort = dlg->PortNumber;
        seenBaud = dlg->BaudRate;
        rateBoxVisible = !dlg->ComboBox2->isHidden() && !dlg->Label1->isHidden();
        return 2;
    };
    auto w = MakeWindow();
    EXPECT_EQ(seenPort, 0);
    EXPECT_EQ(seenBaud, 115200);
    EXPECT_TRUE(rateBoxVisible);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << "cancelling the dialog says nothing";

    EXPECT_EQ(w->windowTitle(), QStringLiteral("澄岳激光雷达点云数据采集分析系统V7.08.00"));
    EXPECT_EQ(w->Port, nullptr);
    EXPECT_EQ(w->statMain->PanelText(0), QStringLiteral("COM Closed"));
    EXPECT_EQ(w->statMain->PanelText(1), QStringLiteral("0,0"));
    EXPECT_EQ(w->statMain->PanelText(4), QStringLiteral("No File Opened!"));
    EXPECT_EQ(w->statMain->PanelText(5), QStringLiteral("Recv:0"));
    EXPECT_EQ(w->statMain->PanelText(6), QStringLiteral("Build 19"));
    EXPECT_EQ(w->statMain->PanelText(7), QStringLiteral("0"));
    // This is the build date, which differs from build to build, so the test asks just for some
    // text.
    EXPECT_FALSE(w->statMain->PanelText(8).isEmpty());
    EXPECT_FALSE(w->btnPauseDisplay->isEnabled());
    EXPECT_FALSE(w->btnResetBase->isEnabled());
    EXPECT_FALSE(w->btnLogPrev->isEnabled());
    EXPECT_FALSE(w->btnLogNext->isEnabled());
    EXPECT_FALSE(w->scrlbrHisLog->isEnabled());
    EXPECT_EQ(w->btnPauseDisplay->toolTip(), QStringLiteral("显示图像"));
    EXPECT_EQ(w->nbMain->currentIndex(), 0);

    // FormDestroy is what saves the settings, so the file is read after it. No settings file
    // existed before this start.
    w->FormDestroy();
    // The whole list is compared, which fixes the order and also rules out extra keys: an empty
    // LaserPath is written, while no stat line appears.
    EXPECT_EQ(IniLines(IniPath()),
              (QStringList{QStringLiteral("[Main]"), QStringLiteral("BandRate=115200"), QStringLiteral("DisMax=30000"),
                           QStringLiteral("SumCount=2"), QStringLiteral("LaserPath=")}));
}

// The section and one key are in lower case here and are read back below as Main and BandRate, so
// a lookup that minded case would give 0 instead of 9600. The backslashes of the path must survive
// as they are, not be taken as escapes.
TEST_F(MainWindowTest, SettingsRoundTripKeepsForeignSectionsAndRawPaths)
{
    WriteFile(IniPath(),
              "[IAP]\r\nbAuto=1\r\n[main]\r\nbandrate=9600\r\nDisMax=abc\r\nSumCount=5\r\n"
              "LaserPath=D:\\data\\run.Zip\r\nstat=bench 3\r\n[HisFile]\r\nFile0=/tmp/a.bin\r\n");
    auto w = MakeWindow();
    EXPECT_EQ(w->BandRate, 9600);
    EXPECT_EQ(w->DisMax, 30000) << "a value that is no number gives the default";
    EXPECT_EQ(w->Cycle.SumCount, 5);
    EXPECT_EQ(w->History.LaserPath, QStringLiteral("D:\\data\\run.Zip"));
    EXPECT_EQ(w->statMain->PanelText(9), QStringLiteral("bench 3"));
    // A changed value makes the save replace the unreadable "abc", while the foreign sections must
    // come through the same save untouched.
    w->DisMax = 12345;
    w->FormDestroy();

    klb::IniFile ini(IniPath().toStdString());
    EXPECT_EQ(ini.ReadInteger("Main", "BandRate", 0), 9600);
    EXPECT_EQ(ini.ReadInteger("Main", "DisMax", 0), 12345);
    EXPECT_EQ(ini.ReadString("Main", "LaserPath", ""), "D:\\data\\run.Zip");
    EXPECT_EQ(ini.ReadString("Main", "stat", ""), "bench 3");
    EXPECT_EQ(ini.ReadString("IAP", "bAuto", ""), "1");
    EXPECT_EQ(ini.ReadString("HisFile", "File0", ""), "/tmp/a.bin");
}

// Gives the raw bytes, since decoding them would hide the difference between GBK and UTF-8 that
// the next test is about. A file that cannot be opened looks like an empty one.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The original program wrote its texts in GBK; a text the operator did not
// change keeps those bytes, a new one is written as UTF-8, and a path is used
// as the text it reads as.
TEST_F(MainWindowTest, GbkTextsOfTheOriginalProgramShowAsChineseAndAreKeptUnlessChanged)
{
    // "<dir>/数据/路径.Zip" and "测试" in GBK.
    const QByteArray folder = QFile::encodeName(dir.path());
    // A hex escape takes in all hex digits that follow it, so the character after the last byte of
    // each run must not be one; here it is a slash or a dot.
    const QByteArray gbkPath = folder + "/\xCA\xFD\xBE\xDD/\xC2\xB7\xBE\xB6.Zip";
    const QByteArray gbkStat = "\xB2\xE2\xCA\xD4";
    WriteFile(IniPath(), "[Main]\r\nLaserPath=" + gbkPath + "\r\nstat=" + gbkStat + "\r\n");

    auto w = MakeWindow();
    EXPECT_EQ(w->History.LaserPath, dir.path() + QStringLiteral("/数据/路径.Zip"));
    EXPECT_EQ(w->statMain->PanelText(9), QStringLiteral("测试"));
    // The folder is compared as encoded file name bytes: the GBK bytes in the settings must have
    // become the UTF-8 name that is used on disk.
    w->btnOpenFileClick();  // cancelled; the dialog starts in the path's folder
    ASSERT_FALSE(dialogs.initialDirsSeen.isEmpty());
    EXPECT_EQ(QFile::encodeName(dialogs.initialDirsSeen.last()), folder + "/数据/");
    w->FormDestroy();
    const QByteArray kept = ReadFile(IniPath());
    // The CRLF on both sides makes this a match of the complete line. The bytes are printed as hex
    // on failure because GBK text is not valid UTF-8.
    EXPECT_TRUE(kept.contains("\r\nLaserPath=" + gbkPath + "\r\n")) << kept.toHex(' ').toStdString();
    EXPECT_TRUE(kept.contains("\r\nstat=" + gbkStat + "\r\n")) << kept.toHex(' ').toStdString();

    // The first window is gone before the second one reads the file that the first one saved. Then
    // just the path changes, so the file ends with a UTF-8 path beside a stat line still in GBK.
    w.reset();
    auto again = MakeWindow();
    again->History.LaserPath = QStringLiteral("/data/运行/run.Zip");
    again->FormDestroy();
    const QByteArray changed = ReadFile(IniPath());
    EXPECT_TRUE(changed.contains(QStringLiteral("\r\nLaserPath=/data/运行/run.Zip\r\n").toUtf8()))
        << changed.toHex(' ').toStdString();
    EXPECT_TRUE(changed.contains("\r\nstat=" + gbkStat + "\r\n")) << changed.toHex(' ').toStdString();
}

// A FIFO as the settings file. Should the start wait on it for a writer, a
// watchdog opens the other end after a generous minute (and again for every
// later wait), so the test fails instead of holding the suite.
TEST_F(MainWindowTest, ASettingsFileThatIsAFifoNeitherHoldsTheStartNorIsWritten)
{
    // The FIFO has no writer, so a plain blocking open for reading would wait here without end.
    const QByteArray fifo = QFile::encodeName(IniPath());
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    std::mutex m;
    std::condition_variable started;
    bool done = false;
    bool released = false;
    // The wait gives the mutex up, so the test thread can set done meanwhile. When done arrives
    // within the minute, the watchdog leaves without touching the FIFO and released stays false.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (started.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) return;
        released = true;
        // Each round tries to be the missing writer. A non-blocking open for writing fails while
        // nobody has the FIFO open for reading, so it is tried again every 50 ms; when it
        // succeeds, the waiting reader is let go and the close gives it end of file.
        while (!started.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) {
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    });
    auto w = MakeWindow();
    // The save at exit is inside the watched stretch too, as it could wait on the FIFO just like
    // the start.
    w->FormDestroy();
    {
        // Setting done under the mutex keeps the watchdog from missing it between its check and
        // its wait.
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    started.notify_all();
    // The join comes before the first ASSERT: an early return with the thread still joinable would
    // end the whole test program. It also makes reading released without the lock correct.
    watchdog.join();
    EXPECT_FALSE(released) << "the start waited for a writer of the FIFO";
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains(IniPath())) << dialogs.messages[0].toStdString();
    EXPECT_TRUE(dialogs.messages[0].contains(QStringLiteral("不是普通文件"))) << dialogs.messages[0].toStdString();
    struct stat st {};
    // The save must not have put an ordinary file in the place of the FIFO, so the type of the
    // entry itself is looked at.
    ASSERT_EQ(::lstat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The settings file chosen the way the program chooses it at start, for an
// executable in <dir>/install and an operator whose configuration folder is
// <dir>/config.
class SettingsChoiceWindowTest : public MainWindowTest {
protected:
    // These are built from the temporary folder of the base fixture, which exists before them, and
    // from each other, so their order matters. They are just names at first: SetUp makes the
    // install folder, while the configuration folder is left for the program or the test to
    // create.
    std::string install = dir.filePath(QStringLiteral("install")).toStdString();
    std::string beside = install + "/klbws.ini";
    std::string config = dir.filePath(QStringLiteral("config")).toStdString();
    std::string own = config + "/klbws/klbws.ini";
    std::optional<std::string> savedXdg;

    void SetUp() override
    {
        MainWindowTest::SetUp();
        ASSERT_EQ(::mkdir(install.c_str(), 0755), 0);
        // The value is copied because the pointer from getenv may not outlive the setenv that
        // follows. The optional keeps "not set" apart from "set but empty", so TearDown can bring
        // back either.
        if (const char* x = std::getenv("XDG_CONFIG_HOME")) savedXdg = x;
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    }
    void TearDown() override
    {
        if (savedXdg)
            ::setenv("XDG_CONFIG_HOME", savedXdg->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        MainWindowTest::TearDown();
    }
    // The choice of the file is made in this call, so a test must put its obstacles in place
    // first. The window is not shown and no connection is awaited, unlike in MakeWindow.
    std::unique_ptr<ScriptedKLB> StartWindow()
    {
        auto w = std::make_unique<ScriptedKLB>(klb::ChooseSettings(beside));
        w->resize(1600, 900);
        w->FormCreate();
        return w;
    }
};

// The one message names both the file that was passed over and the one used in its place. The save
// then lands in the operator's own file, whose folders did not exist before, and says nothing
// more.
TEST_F(SettingsChoiceWindowTest, ASettingsFileThatCannotBeOneIsNamedOnceAtStart)
{
    ASSERT_EQ(::mkfifo(beside.c_str(), 0600), 0);
    auto w = StartWindow();
    ASSERT_EQ(dialogs.messages.size(), 1);
    const QString said = dialogs.messages[0];
    EXPECT_TRUE(said.contains(QString::fromStdString(beside))) << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromStdString(own))) << said.toStdString();
    w->DisMax = 4321;
    w->FormDestroy();
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(klb::IniFile(own).ReadInteger("Main", "DisMax", 0), 4321);
}

// The file beside the program can be read, so its 500 is used and the start is silent. It cannot
// be written, and the operator's own folder cannot be made because a file has its name, so the
// save at exit has nowhere to go.
TEST_F(SettingsChoiceWindowTest, AConfigurationFolderThatIsAFileIsNamedWhenTheSettingsCannotBeSaved)
{
    WriteFile(QString::fromStdString(beside), "[Main]\r\nDisMax=500\r\n");
    ASSERT_EQ(::chmod(beside.c_str(), 0444), 0);
    WriteFile(QString::fromStdString(config), "not a folder");
    auto w = StartWindow();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(w->DisMax, 500);
    w->DisMax = 700;
    w->FormDestroy();
    ASSERT_EQ(dialogs.messages.size(), 1);
    const QString said = dialogs.messages[0];
    EXPECT_TRUE(said.contains(QString::fromStdString(beside))) << said.toStdString();
    // The colon after the path matters: without it the longer path of the settings file below that
    // folder would match as well, and the folder itself might not be named.
    EXPECT_TRUE(said.contains(QString::fromStdString(config) + QStringLiteral("："))) << said.toStdString();
}

// ---------------------------------------------------------------------------
// Connection
// ---------------------------------------------------------------------------

class ConnectionTest : public MainWindowTest {
protected:
    // The pseudo-terminal stands for the sensor's device. SetUp maps COM7 to it before a window
    // exists and leaves COM8 unmapped; tests that need other targets overwrite the file.
    TestPty pty;
    std::vector<int> fillers;
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ASSERT_GE(pty.Master(), 0);
        WriteFile(IniPath(), QByteArray("[Ports]\r\nCOM7=") + QByteArray::fromStdString(pty.SlavePath()) + "\r\n");
    }
};

TEST_F(ConnectionTest, ConnectReceiveAndDisconnect)
{
    AnswerPortDialog(7, 115200);
    auto w = MakeWindow();
    ASSERT_NE(w->Port, nullptr) << dialogs.messages.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(w->statMain->PanelText(0), QStringLiteral("COM7,115200"));
    EXPECT_EQ(w->ImageIndexOf(w->btnComConnect), klb::imgPortOpen);
    EXPECT_EQ(w->btnComConnect->toolTip(), QStringLiteral("关闭串口"));
    EXPECT_TRUE(w->LiveDisplay);
    EXPECT_TRUE(w->btnPauseDisplay->isEnabled());
    EXPECT_TRUE(w->btnResetBase->isEnabled());
    EXPECT_TRUE(w->btnSetPage->isEnabled());

    // Frames written by the "sensor" reach the record array.
    ASSERT_TRUE(pty.Write(Frames3({100, 200, 300, 400})));
    // The receive cycle is called by hand in each round, so the test does not hang on the window's
    // own timer. Four distances make four records, and index 3 is the last of them.
    ASSERT_TRUE(WaitFor([&] {
        w->tmrComportTimer();
        return w->Records.NodeCount == 4;
    }));
    EXPECT_EQ(w->Records.Nodes[3].Distance, 400);

    w->btnComConnectClick();
    EXPECT_EQ(w->Port, nullptr);
    EXPECT_EQ(w->statMain->PanelText(0), QStringLiteral("COM Closed"));
    EXPECT_EQ(w->ImageIndexOf(w->btnComConnect), klb::imgPortClosed);
    EXPECT_EQ(w->btnComConnect->toolTip(), QStringLiteral("打开串口"));
    EXPECT_FALSE(w->LiveDisplay);
    EXPECT_FALSE(w->btnPauseDisplay->isEnabled());

    // The connect button opens it again.
    w->btnComConnectClick();
    // The scripted dialog answer is still in place, so this click is answered with COM7 again.
    EXPECT_NE(w->Port, nullptr);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// A network port is connected off the GUI thread: the window says
// "connecting", stays responsive, and the connect button cancels; an
// attempt left alone ends with its reason. A reconnect's attempts never
// wait either: a server that accepts and then says nothing in telnet is
// negotiated with while the window goes on.
TEST_F(ConnectionTest, ANetworkPortConnectsWithoutHoldingTheWindow)
{
    // The two servers fail in different ways: one does not even complete the TCP connection, the
    // other completes it and then stays silent in the telnet negotiation.
    int droppingPort = 0, silentPort = 0;
    const int dropping = klbtest::ListenOnLoopback(0, droppingPort);
    const int silent = klbtest::ListenOnLoopback(8, silentPort);
    ASSERT_GE(dropping, 0);
    ASSERT_GE(silent, 0);
    {
        // The dropping server's queue of one is full: further requests get no answer.
        int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(droppingPort));
        ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // The filler is neither accepted nor closed until the end of the test, which keeps the
        // queue full for both attempts on COM7.
        fillers.push_back(filler);
    }
    const std::string droppingAddress = "tcp://127.0.0.1:" + std::to_string(droppingPort);
    WriteFile(IniPath(), QByteArray("[Ports]\r\nCOM7=") + QByteArray::fromStdString(droppingAddress) +
                             "\r\nCOM8=rfc2217://127.0.0.1:" + QByteArray::number(silentPort) + "\r\n");
    auto w = MakeWindow();  // the dialog at start is cancelled
    ASSERT_EQ(w->Port, nullptr);

    // Cancelled by the operator while it waits.
    AnswerPortDialog(7, 115200);
    w->btnComConnectClick();
    // The click has returned with the attempt still under way. The port stays null, while the
    // button already shows the open picture, since the next click on it cancels.
    EXPECT_TRUE(w->Connecting());
    EXPECT_EQ(w->Port, nullptr);
    EXPECT_EQ(w->statMain->PanelText(0), QStringLiteral("COM7 正在连接…"));
    EXPECT_EQ(w->ImageIndexOf(w->btnComConnect), klb::imgPortOpen);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    w->btnComConnectClick();
    EXPECT_FALSE(w->Connecting());
    EXPECT_EQ(w->statMain->PanelText(0), QStringLiteral("COM Closed"));
    EXPECT_EQ(w->ImageIndexOf(w->btnComConnect), klb::imgPortClosed);

    // Left alone: it ends with its reason, once.
    AnswerPortDialog(7, 115200);
    w->btnComConnectClick();
    EXPECT_TRUE(w->Connecting());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    AwaitConnection(*w);
    EXPECT_EQ(w->Port, nullptr);
    ASSERT_EQ(dialogs.messages.size(), 1);
    // Just the end of the text is compared: the reason, with the address that was tried.
    EXPECT_TRUE(dialogs.messages[0].endsWith(
        QStringLiteral("连接 %1 超时：服务器没有应答").arg(QString::fromStdString(droppingAddress))))
        << dialogs.messages[0].toStdString();
    EXPECT_EQ(w->statMain->PanelText(0), QStringLiteral("COM Closed"));
    EXPECT_EQ(w->ImageIndexOf(w->btnComConnect), klb::imgPortClosed);

    // The reconnect's attempt at a server that never answers in telnet is
    // in flight while the timer's tick has long returned.
    dialogs.messages.clear();
    // These fields put the window by hand into the state of waiting for a lost COM8, so that no
    // real loss has to be staged.
    w->AutoReconnect = true;
    w->PortNo = 8;
    w->BandRate = 115200;
    w->WatchedDevice = "rfc2217://127.0.0.1:" + std::to_string(silentPort);
    w->ReconnectWaiting = true;
    // The clock is a fake, so the pause passes without sleeping. Moving it by the longest pause
    // makes an attempt due whichever shorter pause applied.
    clock.now += klb::ReconnectPace::kLongestPauseMs;
    w->tmrReconnectTimer();
    EXPECT_TRUE(w->Opening.Active());
    EXPECT_FALSE(w->Opening.Ready());
    EXPECT_EQ(w->Port, nullptr);
    // The timer's handler has to run again to collect the result, so it is called in each round
    // until the attempt is over.
    ASSERT_TRUE(WaitFor([&] {
        w->tmrReconnectTimer();
        return !w->Opening.Active();
    }));
    EXPECT_EQ(w->Port, nullptr);
    // A failed attempt leaves the window waiting and shows no box. The click that follows gives up
    // the waiting.
    EXPECT_TRUE(w->ReconnectWaiting);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(QStringLiteral(" | ")).toStdString();
    w->btnComConnectClick();
    EXPECT_FALSE(w->ReconnectWaiting);
    for (int fd : fillers) ::close(fd);
    ::close(dropping);
    ::close(silent);
}

// A serial server whose device is missing accepts, says so in the line's
// own bytes and closes: without reconnecting the operator is told once,
// as the end of the connection that it is.
TEST_F(ConnectionTest, AServerThatComplainsAndClosesIsToldOnce)
{
    int port = 0;
    const int listener = klbtest::ListenOnLoopback(4, port);
    ASSERT_GE(listener, 0);
    const std::string address = "tcp://127.0.0.1:" + std::to_string(port);
    WriteFile(IniPath(), QByteArray("[Ports]\r\nCOM7=") + QByteArray::fromStdString(address) + "\r\n");
    AnswerPortDialog(7, 115200);
    auto w = MakeWindow();
    ASSERT_NE(w->Port, nullptr) << dialogs.messages.join(QStringLiteral(" | ")).toStdString();
    QCoreApplication::processEvents();  // the raw port's note, said at connect
    dialogs.messages.clear();
    // The system completes the connection from the listen queue, so the window could already
    // connect above although accept is called just now. One thread is therefore enough for both
    // sides.
    const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(c, 0);
    const char complaint[] = "\r\nDevice open failure: No such file or directory\r\n";
    // The size minus one leaves out the terminating zero, which is no part of the complaint.
    ASSERT_EQ(::send(c, complaint, sizeof complaint - 1, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof complaint - 1));
    ::close(c);
    ASSERT_TRUE(WaitFor([&] {
        w->tmrComportTimer();
        return w->Port == nullptr;
    }));
    // Events are served for about 100 ms more (20 rounds of 5 ms), so that a second box would have
    // time to appear and be counted.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(dialogs.messages.size(), 1) << dialogs.messages.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(dialogs.messages[0], TSerialPort::NetworkLossText(7, address, klb::kErrClosedByPeer, std::string()));
    EXPECT_EQ(w->statMain->PanelText(0), QStringLiteral("COM Closed"));
    ::close(listener);

    // ser2net itself, serving a device that is not there, on both kinds of port.
    if (klbtest::Ser2netProgram().empty()) return;
    // The device path lies in the temporary folder and is not created, so the server has nothing
    // to open.
    klbtest::Ser2net server((dir.path() + QStringLiteral("/no-such-device")).toStdString(), dir.path().toStdString());
    ASSERT_TRUE(server.Running());
    for (const std::string& entry : {server.RawAddress(), server.TelnetAddress()}) {
        SCOPED_TRACE(entry);
        WriteFile(IniPath(), QByteArray("[Ports]\r\nCOM7=") + QByteArray::fromStdString(entry) + "\r\n");
        dialogs.messages.clear();
        AnswerPortDialog(7, 115200);
        w->btnComConnectClick();
        AwaitConnection(*w);
        ASSERT_TRUE(WaitFor([&] {
            w->tmrComportTimer();
            return w->Port == nullptr;
        }));
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The note about network ports may come as well and is no loss, so it is taken out by its
        // opening words before the count.
        QStringList losses;
        for (const QString& m : dialogs.messages)
            if (!m.startsWith(QStringLiteral("COM7 是网络串口"))) losses << m;
        EXPECT_EQ(losses.size(), 1) << dialogs.messages.join(QStringLiteral(" | ")).toStdString();
        // Each round must end closed, because the next one maps COM7 to another address and
        // connects with a click of its own. The second click closes or cancels whatever the first
        // one started.
        w->btnComConnectClick();  // shown closed: a click opens it again, none is needed to close
        if (w->Port || w->Connecting()) w->btnComConnectClick();
    }
}

TEST_F(ConnectionTest, FailuresAndRefusals)
{
    AnswerPortDialog(8, 115200);  // COM8 maps to no device
    auto w = MakeWindow();
    EXPECT_EQ(w->Port, nullptr);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith(QStringLiteral("Open Serial Port Failed!\n")));
    // The button stays usable without a connection, as entering the page connects first.
    EXPECT_TRUE(w->btnSetPage->isEnabled());

    AnswerPortDialog(7, 115200);
    w->ConnectActionExecute();
    ASSERT_NE(w->Port, nullptr);
    dialogs.messages.clear();
    // The same action that connected a moment ago now refuses, because a port is open.
    w->ConnectActionExecute();
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("请先关闭串口！")});

    // A cancelled dialog changes nothing.
    w->btnComConnectClick();
    dialogs.onModal = [](QDialog*) { return 2; };
    w->btnComConnectClick();
    EXPECT_EQ(w->Port, nullptr);
    // The count is still the one refusal from above: neither closing the port nor cancelling the
    // dialog adds a box.
    EXPECT_EQ(dialogs.messages.size(), 1);
}

TEST_F(ConnectionTest, SetPageIsRefusedAt921600AndLeftWhenThePortCloses)
{
    AnswerPortDialog(7, 921600);
    auto w = MakeWindow();
    ASSERT_NE(w->Port, nullptr);
    EXPECT_FALSE(w->btnSetPage->isEnabled());
    // Calling the handler directly gets past the disabled button, so the handler has to refuse the
    // rate itself.
    w->btnSetPageClick();  // a click that still gets through
    EXPECT_EQ(w->nbMain->currentIndex(), 0);
    w->btnComConnectClick();
    EXPECT_TRUE(w->btnSetPage->isEnabled());

    AnswerPortDialog(7, 115200);
    w->btnSetPageClick();  // closed: connects first, then enters
    ASSERT_NE(w->Port, nullptr);
    EXPECT_EQ(w->nbMain->currentIndex(), 1);
    // isHidden asks about the panel itself; isVisible would also be false whenever a parent is not
    // on screen.
    EXPECT_TRUE(w->pnlBottom->isHidden());
    EXPECT_TRUE(w->pnlDisplayMessage->isHidden());
    EXPECT_EQ(w->btnSetPage->toolTip(), QStringLiteral("退出设置界面"));
    EXPECT_EQ(w->ImageIndexOf(w->btnSetPage), klb::imgLeaveSetPage);

    w->btnComConnectClick();  // closing returns to the Graph page
    EXPECT_EQ(w->nbMain->currentIndex(), 0);
    EXPECT_FALSE(w->pnlBottom->isHidden());
    EXPECT_FALSE(w->pnlDisplayMessage->isHidden());
    EXPECT_EQ(w->btnSetPage->toolTip(), QStringLiteral("进入设置界面"));
    EXPECT_EQ(w->ImageIndexOf(w->btnSetPage), klb::imgSetPage);
}

TEST_F(ConnectionTest, UnpluggedDeviceIsReportedOnceAndShownClosed)
{
    AnswerPortDialog(7, 115200);
    auto w = MakeWindow();
    ASSERT_NE(w->Port, nullptr);
    pty.ReleaseSlave();
    pty.CloseMaster();
    // The condition just looks at the port and events are served between looks, so the loss has to
    // reach the window through the event loop without a call from the test.
    ASSERT_TRUE(WaitFor([&] { return w->Port == nullptr; }));
    EXPECT_EQ(w->statMain->PanelText(0), QStringLiteral("COM Closed"));
    EXPECT_EQ(w->ImageIndexOf(w->btnComConnect), klb::imgPortClosed);
    Pump(20);
    EXPECT_EQ(dialogs.messages.size(), 1) << dialogs.messages.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(ConnectionTest, ClosingWhileTheUnplugReportIsPendingIsSafe)
{
    // Every monitor thread that posts "device lost" waits until the GUI
    // thread has handled the notice: closing the window's connection then
    // serves it inside ClosePort, where the window must not close the same
    // engine again.
    TSerialPort::SetLostPostedHook([](const TSerialPort& port) {
        while (port.LostNoticePending()) std::this_thread::yield();
    });
    // The hook is static and would carry over into later tests. The destructor takes it out on
    // each way out of the test, a failed ASSERT included, and as the object is declared before the
    // window, the hook outlasts it.
    struct Unhook {
        ~Unhook() { TSerialPort::SetLostPostedHook(nullptr); }
    } unhook;
    AnswerPortDialog(7, 115200);
    auto w = MakeWindow();
    ASSERT_NE(w->Port, nullptr);
    pty.ReleaseSlave();
    pty.CloseMaster();
    // Events are held back here on purpose: serving them would deliver the notice and set the port
    // to null before the click, and the race under test would not happen. It also keeps w->Port
    // valid for the condition.
    ASSERT_TRUE(WaitFor([&] { return w->Port->ReportPending(); }, false));
    w->btnComConnectClick();  // the operator closes the port while the box waits
    EXPECT_EQ(w->Port, nullptr);
    EXPECT_EQ(w->statMain->PanelText(0), QStringLiteral("COM Closed"));
    Pump(20);
    EXPECT_EQ(w->Port, nullptr);
    EXPECT_EQ(dialogs.messages.size(), 1) << dialogs.messages.join(QStringLiteral(" | ")).toStdString();
    // The window reconnects as usual afterwards.
    TestPty again;
    // The new pseudo-terminal has its own path, so COM7 must be mapped again before the click.
    WriteFile(IniPath(), QByteArray("[Ports]\r\nCOM7=") + QByteArray::fromStdString(again.SlavePath()) + "\r\n");
    w->btnComConnectClick();
    EXPECT_NE(w->Port, nullptr);
}

// ---------------------------------------------------------------------------
// Status bar and commands
// ---------------------------------------------------------------------------

TEST_F(MainWindowTest, PanelAtFollowsTheRunningWidthSum)
{
    auto w = MakeWindow();
    const struct {
        int x, panel;
    } cases[] = {{0, 0},    {99, 0},   {100, 1},  {159, 1},  {160, 2},  {999, 5},  {1000, 6}, {1059, 6},
                 {1060, 7}, {1077, 7}, {1078, 8}, {1157, 8}, {1158, 9}, {1207, 9}, {1208, 9}, {5000, 9}};
    for (const auto& c : cases) EXPECT_EQ(w->PanelAt(c.x), c.panel) << "x = " << c.x;
}

TEST_F(MainWindowTest, DoubleClicksOnThePanelsShowTheirBoxes)
{
    auto w = MakeWindow();
    // The press notes the position and the double click acts on it, so the two calls belong
    // together. Pixel 1000 is the first of panel 6.
    w->statMainMouseDown(1000);
    w->statMainDblClick();
    ASSERT_EQ(dialogs.messages.size(), 1);
    const QString about = dialogs.messages[0];
    EXPECT_TRUE(about.startsWith(QLatin1Char('\n')));
    EXPECT_TRUE(about.contains(QStringLiteral("\nDate      : ") + w->statMain->PanelText(8) + QLatin1Char('\n')));
    EXPECT_TRUE(about.contains(QStringLiteral("\nTime      : ")));
    EXPECT_TRUE(about.endsWith(QLatin1Char('\n')));

    // 1077 and 1060 are the last and first pixels of panel 7, which names the data format; 5 is a
    // format it does not know. The click at 1300 falls on panel 9 and must add no box, so two
    // messages follow the about box.
    w->statMainMouseDown(1077);
    w->statMainDblClick();
    w->DataFormat = 5;
    w->statMainMouseDown(1060);
    w->statMainDblClick();
    w->statMainMouseDown(1300);
    w->statMainDblClick();
    EXPECT_EQ(dialogs.messages.mid(1), (QStringList{QStringLiteral("3个字节格式"), QStringLiteral("未知的数据格式")}));
}

TEST_F(MainWindowTest, OnlyTheLeftButtonsDoubleClickOpensTheBoxes)
{
    auto w = MakeWindow();
    // Real events go through the widget here, instead of calls to the handlers. The messages add
    // up over the loop, so the left button has to come last: the count is 0 after the first two
    // and 1 after it.
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton, Qt::LeftButton}) {
        const QPointF at(1000, 5);  // panel 6: the about box
        QMouseEvent press(QEvent::MouseButtonPress, at, w->statMain->mapToGlobal(at), button, button, Qt::NoModifier);
        QMouseEvent twice(QEvent::MouseButtonDblClick, at, w->statMain->mapToGlobal(at), button, button,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(w->statMain, &press);
        QCoreApplication::sendEvent(w->statMain, &twice);
        EXPECT_EQ(dialogs.messages.size(), button == Qt::LeftButton ? 1 : 0) << int(button);
    }
}

TEST_F(MainWindowTest, SettingsThatCannotBeSavedAreReportedOnceAtExit)
{
    WriteFile(IniPath(), "[Main]\r\nDisMax=500\r\n");
    ASSERT_TRUE(QFile::setPermissions(IniPath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    auto w = MakeWindow();
    // The changed value gives the save something to write, so that the read-only file is really
    // put to the test.
    w->DisMax = 700;
    w->FormDestroy();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains(IniPath())) << dialogs.messages[0].toStdString();
    QFile f(IniPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[Main]\r\nDisMax=500\r\n")) << "a read-only settings file is left alone";
}

TEST_F(MainWindowTest, TheRatePanelCountsOnAcrossTheByteCountersWrap)
{
    auto w = MakeWindow();
    w->scriptedPort = true;
    // The base is 2147483643 and the counter has wrapped to -2147483643. Their difference modulo
    // 2^32 is 10, which the panel must show. The smallest int is written as -2147483647 - 1
    // because 2147483648 does not fit an int.
    w->Cycle.RecvBase = 2147483647 - 4;  // reset just before the count wrapped
    w->received = -2147483647 - 1 + 5;
    w->tmrComportTimer();
    EXPECT_EQ(w->statMain->PanelText(5), QStringLiteral("10,0.00k/s "));
}

TEST_F(MainWindowTest, SetParaChangesDisMaxOnlyForANewNumber)
{
    auto w = MakeWindow();
    const struct {
        std::optional<QString> answer;
        int expected;
    } cases[] = {{std::nullopt, 30000},
                 {QStringLiteral("abc"), 30000},
                 {QString(), 30000},
                 {QStringLiteral("30000"), 30000},
                 {QStringLiteral("4500"), 4500},
                 {QStringLiteral("-1"), -1}};
    for (const auto& c : cases) {
        dialogs.inputs.push_back(c.answer);
        w->mniSetParaClick();
        EXPECT_EQ(w->DisMax, c.expected);
    }
    // Each entry is caption, prompt and preset. The first box was opened before any change, so its
    // preset is the default.
    EXPECT_EQ(dialogs.promptsSeen.first(), QStringLiteral("提示：|输入最大距离值：|30000"));
}
