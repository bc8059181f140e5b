// The upgrade window under the offscreen platform with scripted dialogs and
// window finder, its port on a real pseudo-terminal through the real
// package-mode component.

#include "upgrade/IAPDlg.h"

#include "platform/IniFile.h"
#include "platform/Language.h"
#include "platform/PortMap.h"
#include "platform/ScriptedServices.h"
#include "tests/support/Language.h"
#include "tests/support/TestPty.h"
#include "tests/upgrade/UpgradeTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace upgradetest;

// The port number the tests use. SetUp maps it to the pseudo-terminal; a test must select it by
// SetPortNo, the stored COM value or the port dialog, since a new window starts on port 1.
constexpr int kCom = 42;

// Returns the texts in menu order with the shortcut prefix still in them, such as "&0
// /data/b.bin".
QStringList MenuCaptions(const TfrmIAP& w)
{
    QStringList out;
    for (QAction* a : w.pmHisFile->actions()) out << a->text();
    return out;
}

// Gives every test its own settings file, pseudo-terminal and scripted services. The order of the
// members matters: ini is built from dir, and scoped holds the addresses of dialogs and windows,
// so it must be declared after them and is destroyed before them.
class IAPDlgTest : public ::testing::Test {
protected:
    TempDir dir;
    TestPty pty;
    std::string ini = dir.File("klbws.ini");
    klb::ScriptedDialogs dialogs;
    klb::FakeWindowFinder windows;
    klb::ScopedServices scoped{klb::ServiceSet{&dialogs, nullptr, nullptr, &windows}};

    void SetUp() override
    {
        ASSERT_TRUE(pty.Ok());
        // Only this one port gets an entry. The test of a failed open relies on COM77 having none.
        klb::IniFile(ini).WriteString("Ports", "COM" + std::to_string(kCom), pty.SlavePath());
        klb::SetPortSettingsPath(ini);
    }
    // The path is set through a free function and would outlast the fixture, leaving later tests
    // to look up ports in this test's file.
    void TearDown() override { klb::SetPortSettingsPath(std::string()); }

    std::unique_ptr<TfrmIAP> Open()
    {
        auto w = std::make_unique<TfrmIAP>(nullptr, QString::fromStdString(ini));
        // With the timer stopped, processEvents no longer triggers engine steps; a test that needs
        // one calls tmr1Timer itself.
        w->tmr1->stop();  // steps are the test's
        return w;
    }
    // Makes a new object for each call, so a test that reads after the window has closed does not
    // depend on an object made earlier.
    klb::IniFile Ini() const { return klb::IniFile(ini); }
};

TEST_F(IAPDlgTest, FirstOpeningShowsTheWindowAsDesigned)
{
    auto w = Open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("IAP（串口）升级工具  (澄岳光电有限公司)"));
    EXPECT_EQ(w->size(), QSize(917, 562));
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    const int widths[5] = {140, 50, 50, 80, 50};
    // Panel 0 is for the port status and stays empty until a port has been opened or closed;
    // panels 1 and 2 show the sent and received counts.
    const char* texts[5] = {"", "0", "0", "0", ""};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(w->statPanels[static_cast<std::size_t>(i)]->width(), widths[i]);
        EXPECT_EQ(w->PanelText(i), QString::fromUtf8(texts[i]));
    }
    const QStringList lines = w->ListLines();
    // Opening a port clears these eleven lines, so other tests use their number or absence to tell
    // whether that happened.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines.first(), QStringLiteral("升级步骤："));
    EXPECT_EQ(lines[7], QString());
    EXPECT_EQ(lines.last(), QStringLiteral("      请 检查连接线，并确认机器是否烧录引导程序。"));
    EXPECT_EQ(w->ListBox1->toolTip(), QStringLiteral("调试信息框"));
    EXPECT_EQ(w->pbMain->toolTip(), QStringLiteral("升级进度条"));
    // Qt's own default scales with the text's length; these hints stay 5 s.
    EXPECT_EQ(w->ListBox1->toolTipDuration(), 5000);
    EXPECT_EQ(w->pbMain->toolTipDuration(), 5000);
    EXPECT_EQ(w->nbMain->count(), 1);
    EXPECT_EQ(w->nbMain->tabText(0), QStringLiteral("串口"));
    EXPECT_EQ(w->lblCrc->text(), QStringLiteral("CRC32:0000000        "));
    // First use without a settings file.
    EXPECT_EQ(w->btnComport->text(), QStringLiteral("打开串口"));
    EXPECT_FALSE(w->ybcmdvc1->Active());
    EXPECT_EQ(w->ybcmdvc1->PortNo(), 1);
    EXPECT_EQ(w->ybcmdvc1->PackageInterval(), 2);
    EXPECT_EQ(w->ybcmdvc1->PackageSize(), 4096);
    EXPECT_EQ(w->ybcmdvc1->Baud(), klb::br115200);
    EXPECT_TRUE(w->edtFileName->text().isEmpty());
    EXPECT_FALSE(w->chkAuto->isChecked());
    EXPECT_FALSE(w->chkDisPowerData->isChecked());
    // This box can be used only while chkAuto is checked; the reopening test below sees it
    // enabled.
    EXPECT_FALSE(w->chkDisPowerData->isEnabled());
    EXPECT_TRUE(w->pmHisFile->actions().isEmpty());
    // Stopping a QTimer keeps its interval, so the designed 2 ms can still be checked after Open.
    EXPECT_EQ(w->tmr1->interval(), 2);
}

TEST_F(IAPDlgTest, SettingsSurviveClosingAndReopening)
{
    {
        // The inner block destroys the window before the file is read, so everything saved on
        // closing is in place by then.
        auto w = Open();
        w->edtFileName->setText(QStringLiteral("/data/固件/app.bin"));
        w->ybcmdvc1->SetPortNo(kCom);
        w->chkAuto->click();
        // Must come after the click on chkAuto: a disabled button ignores click(), and the stored
        // value would stay 0.
        w->chkDisPowerData->click();
        w->AddHistoryFile(QStringLiteral("/data/a.bin"));
        w->AddHistoryFile(QStringLiteral("/data/b.bin"));
    }
    klb::IniFile f = Ini();
    EXPECT_EQ(f.ReadString("IAP", "PageIndex", "?"), "0");
    EXPECT_EQ(f.ReadString("IAP", "filename", "?"), "/data/固件/app.bin");
    EXPECT_EQ(f.ReadString("IAP", "COM", "?"), std::to_string(kCom));
    EXPECT_EQ(f.ReadString("IAP", "bAuto", "?"), "1");
    EXPECT_EQ(f.ReadString("IAP", "bDisPowerData", "?"), "1");
    // The path added last is the newest and takes key 0.
    EXPECT_EQ(f.ReadString("HisFile", "0", "?"), "/data/b.bin");
    EXPECT_EQ(f.ReadString("HisFile", "1", "?"), "/data/a.bin");
    // All thirty slots are written whatever the length of the list, so a shorter list also
    // overwrites the entries of a longer one. The unused slots must not turn into menu items,
    // which the two captions after reopening confirm.
    for (int i = 2; i < 30; ++i) EXPECT_TRUE(f.KeyExists("HisFile", std::to_string(i))) << i;
    EXPECT_FALSE(f.KeyExists("HisFile", "30"));

    auto w = Open();
    EXPECT_EQ(w->edtFileName->text(), QStringLiteral("/data/固件/app.bin"));
    EXPECT_EQ(w->ybcmdvc1->PortNo(), kCom);
    EXPECT_TRUE(w->chkAuto->isChecked());
    EXPECT_TRUE(w->chkDisPowerData->isChecked());
    EXPECT_TRUE(w->chkDisPowerData->isEnabled());
    EXPECT_EQ(MenuCaptions(*w), (QStringList{"&0   /data/b.bin", "&1   /data/a.bin"}));
}

// The original program wrote its texts in GBK. They show as Chinese; what
// the operator did not change goes back as the bytes it came in, a new file
// name as UTF-8.
TEST_F(IAPDlgTest, GbkTextsOfTheOriginalProgramShowAsChineseAndAreKeptUnlessChanged)
{
    // Spelled as escapes because these GBK bytes are not valid UTF-8, unlike the other texts in
    // this source.
    const std::string program = "D:\\\xB9\xCC\xBC\xFE\\\xB3\xCC\xD0\xF2.bin";  // D:\固件\程序.bin
    const std::string curve = "D:\\\xB9\xCC\xBC\xFE\\\xC7\xFA\xCF\xDF.dat";  // D:\固件\曲线.dat
    const std::string caption = "\xB4\xAE\xBF\xDA\xB5\xF7\xCA\xD4\xD6\xFA\xCA\xD6";  // 串口调试助手
    {
        klb::IniFile f = Ini();
        f.WriteString("IAP", "filename", program);
        f.WriteString("IAP", "IspToolCaption", caption);
        f.WriteString("HisFile", "0", program);
        f.WriteString("HisFile", "1", curve);
    }
    {
        // Opened and closed without an edit, so what is in the file afterwards is purely what the
        // window wrote back on its own.
        auto w = Open();
        EXPECT_EQ(w->edtFileName->text(), QStringLiteral("D:\\固件\\程序.bin"));
        EXPECT_EQ(MenuCaptions(*w),
                  (QStringList{QStringLiteral("&0   D:\\固件\\程序.bin"), QStringLiteral("&1   D:\\固件\\曲线.dat")}));
        EXPECT_EQ(w->IspToolCaption, QStringLiteral("串口调试助手"));
    }
    {
        klb::IniFile f = Ini();
        // Compared with the raw bytes: reading GBK and saving it as UTF-8 would look the same in
        // the window but fail here.
        EXPECT_EQ(f.ReadString("IAP", "filename", "?"), program);
        EXPECT_EQ(f.ReadString("HisFile", "0", "?"), program);
        EXPECT_EQ(f.ReadString("HisFile", "1", "?"), curve);
        EXPECT_EQ(f.ReadString("IAP", "IspToolCaption", "?"), caption);
    }
    {
        auto w = Open();
        // Only the file name changes. The file then holds both encodings at once, UTF-8 for this
        // value and GBK for the history, so the choice has to be made for each value and not for
        // the whole file.
        w->edtFileName->setText(QStringLiteral("D:\\固件\\新程序.bin"));
    }
    klb::IniFile f = Ini();
    EXPECT_EQ(f.ReadString("IAP", "filename", "?"), "D:\\固件\\新程序.bin");
    EXPECT_EQ(f.ReadString("HisFile", "0", "?"), program);
    EXPECT_EQ(f.ReadString("HisFile", "1", "?"), curve);
}

TEST_F(IAPDlgTest, StoredValuesOutOfRangeFallBack)
{
    klb::IniFile f = Ini();
    // The window has a single page, so index 1 does not exist and page 0 is shown instead.
    f.WriteInteger("IAP", "PageIndex", 1);
    f.WriteString("HisFile", "0", "abc");  // three characters: skipped
    // Keys 1 to 4 are missing and key 0 is skipped, yet this path becomes the first entry: gaps
    // are closed on loading and do not end it.
    f.WriteString("HisFile", "5", "/x/1.bin");
    auto w = Open();
    EXPECT_EQ(w->nbMain->currentIndex(), 0);
    EXPECT_EQ(w->HistoryFiles, QStringList{"/x/1.bin"});
}

TEST_F(IAPDlgTest, HistoryRules)
{
    // One row: the list before, the path added, and the list expected afterwards, newest first.
    struct Case {
        const char* name;
        QStringList before;
        QString add;
        QStringList after;
    };
    QStringList ten;
    for (int i = 0; i < 10; ++i) ten << QStringLiteral("/f/%1.bin").arg(i);
    // Keeps /f/0.bin to /f/8.bin. With the new path in front that is ten again, and /f/9.bin has
    // dropped out.
    QStringList tenAfter = ten.mid(0, 9);
    tenAfter.prepend(QStringLiteral("/f/new.bin"));
    const Case cases[] = {
        {"new path goes on top", {"/a.bin"}, "/b.bin", {"/b.bin", "/a.bin"}},
        {"a lower entry moves up", {"/a.bin", "/b.bin", "/c.bin"}, "/c.bin", {"/c.bin", "/a.bin", "/b.bin"}},
        {"letter case does not count", {"/a.bin", "/B.BIN"}, "/b.bin", {"/B.BIN", "/a.bin"}},
        {"an eleventh drops the oldest", ten, "/f/new.bin", tenAfter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = Open();
        // The settings file is shared by all rows, so a window may load what the row before it
        // saved; assigning the list outright removes that influence.
        w->HistoryFiles = c.before;
        w->AddHistoryFile(c.add);
        EXPECT_EQ(w->HistoryFiles, c.after);
        // AddHistoryFile must also bring the menu into line with the list, one item per path.
        EXPECT_EQ(MenuCaptions(*w).size(), c.after.size());
    }
    // The top entry again: nothing changes, not even the menu's items.
    auto w = Open();
    w->AddHistoryFile(QStringLiteral("/a.bin"));
    // The action pointers are kept, not the captions: a menu rebuilt with equal texts would have
    // new actions and be noticed.
    const QList<QAction*> items = w->pmHisFile->actions();
    w->AddHistoryFile(QStringLiteral("/A.bin"));
    EXPECT_EQ(w->pmHisFile->actions(), items);
}

TEST_F(IAPDlgTest, ThirtyStoredEntriesGetKeysUpToTAndKeepTheirLength)
{
    klb::IniFile f = Ini();
    // Written before the window opens, because the history is loaded at opening.
    for (int i = 0; i < 30; ++i) f.WriteString("HisFile", std::to_string(i), "/h/" + std::to_string(i) + ".bin");
    auto w = Open();
    QStringList captions = MenuCaptions(*w);
    ASSERT_EQ(captions.size(), 30);
    EXPECT_EQ(captions[0], QStringLiteral("&0   /h/0.bin"));
    EXPECT_EQ(captions[9], QStringLiteral("&9   /h/9.bin"));
    // After the ten digits the keys go on with letters: index 10 is A, and index 29 is the
    // twentieth letter, T.
    EXPECT_EQ(captions[10], QStringLiteral("&A   /h/10.bin"));
    EXPECT_EQ(captions[29], QStringLiteral("&T   /h/29.bin"));
    w->AddHistoryFile(QStringLiteral("/h/new.bin"));
    // A full list of ten stays at ten, as tested above, but one loaded with thirty is not cut down
    // to ten: it keeps its length and loses only its last entry, /h/29.bin.
    ASSERT_EQ(w->HistoryFiles.size(), 30);
    EXPECT_EQ(w->HistoryFiles.first(), QStringLiteral("/h/new.bin"));
    EXPECT_EQ(w->HistoryFiles.last(), QStringLiteral("/h/28.bin"));
    // Choosing an item takes its path and moves it up.
    w->HistoryItemClick(w->pmHisFile->actions()[12]);
    EXPECT_EQ(w->edtFileName->text(), QStringLiteral("/h/11.bin"));
    EXPECT_EQ(w->HistoryFiles.first(), QStringLiteral("/h/11.bin"));
    EXPECT_EQ(MenuCaptions(*w)[0], QStringLiteral("&0   /h/11.bin"));
}

TEST_F(IAPDlgTest, ChoosingAFile)
{
    auto w = Open();
    const std::string file = dir.Write("image.bin", RandomBytes(10, 1));
    w->edtFileName->setText(QString::fromStdString(file));
    // Answers for the two dialogs in turn: the first is cancelled, the second picks a path.
    dialogs.openPaths = {std::nullopt, QStringLiteral("/chosen/new.bin")};
    w->btnSelectFileClick();
    EXPECT_EQ(dialogs.filtersSeen.first(),
              QStringLiteral("BIN File(*.bin)|*.bin|DAT File(*.dat)|*.dat|HEX File(*.Hex)|*.hex|All File(*.*)|*.*"));
    // The dialog starts in the folder of the current file if that folder exists; for a missing
    // folder, as in the second call, no start folder is given.
    EXPECT_EQ(dialogs.initialDirsSeen.first(), QString::fromStdString(dir.Path()));
    EXPECT_EQ(w->edtFileName->text(), QString::fromStdString(file)) << "cancel changes nothing";
    w->edtFileName->setText(QStringLiteral("/no/such/folder/x.bin"));
    w->btnSelectFileClick();
    EXPECT_TRUE(dialogs.initialDirsSeen.last().isEmpty());
    EXPECT_EQ(w->edtFileName->text(), QStringLiteral("/chosen/new.bin"));
    // Only the accepted choice enters the history; neither the cancelled dialog nor the text set
    // by hand adds an entry.
    EXPECT_EQ(w->HistoryFiles, QStringList{"/chosen/new.bin"});
    // With the window at (100, 50) and the button at (300, 40) the menu opens at (410, 160).
    EXPECT_EQ(w->HistoryPopupPoint(), QPoint(w->x() + w->btnHisFile->x() + 10, w->y() + w->btnHisFile->y() + 70));
}

TEST_F(IAPDlgTest, OpeningThePortEmptiesTheListAndClosingDoesNot)
{
    auto w = Open();
    w->ybcmdvc1->SetPortNo(kCom);
    w->btnComport->click();
    EXPECT_TRUE(w->ybcmdvc1->Active());
    EXPECT_EQ(w->btnComport->text(), QStringLiteral("关闭串口"));
    EXPECT_EQ(w->PanelText(0), QStringLiteral("串口:42, 115200"));
    EXPECT_TRUE(w->ListLines().isEmpty());
    // A marker line, since the list is already empty after opening and clearing it again would not
    // show.
    w->ListBox1->addItem(QStringLiteral("kept"));
    w->btnComport->click();
    EXPECT_FALSE(w->ybcmdvc1->Active());
    EXPECT_EQ(w->btnComport->text(), QStringLiteral("打开串口"));
    EXPECT_EQ(w->PanelText(0), QStringLiteral("串口关闭:42, 115200"));
    EXPECT_EQ(w->ListLines(), QStringList{"kept"});
    // The lowest rate index shows 110.
    w->ybcmdvc1->SetBaud(0);
    // The rate was set on the component, not through the window, so the panel text has to be
    // brought up to date by hand.
    w->UpdatePortStatus();
    EXPECT_EQ(w->PanelText(0), QStringLiteral("串口关闭:42, 110"));
}

// The language is read from the settings file and its catalogue installed
// as at start-up; the catalogue is the one the build puts beside the
// executables. "zh" loads none, even with one there.
TEST_F(IAPDlgTest, TheChosenLanguageNamesTheWindowAndItsPortTexts)
{
    // One language with the texts it must produce, held as UTF-8.
    struct Case {
        const char* language;
        const char* title;
        const char* openPort;
        const char* closePort;
        const char* portSettings;
        const char* tab;
        const char* firstLine;
        const char* openPanel;
        const char* closedPanel;
        const char* fileGroup;
        const char* canLine;  // the fourth line of the list
    };
    const Case cases[] = {
        {"zh", "IAP（串口）升级工具  (澄岳光电有限公司)", "打开串口", "关闭串口", "串口设置", "串口", "升级步骤：",
         "串口:42, 115200", "串口关闭:42, 115200", "选择升级文件", "3）CAN的波特率为50K"},
        {"en", "IAP (serial port) firmware upgrade tool  (澄岳光电有限公司)", "Open port", "Close port",
         "Port settings", "Serial port", "Upgrade steps:", "Port:42, 115200", "Port closed:42, 115200",
         "Select upgrade file", "3) Over CAN the bit rate is 50 kbit/s."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Has to be in the file before the catalogue is installed from it, and the catalogue
        // before Open, since the texts are checked straight after the window is made.
        Ini().WriteString("Main", "Language", c.language);
        // Declared before the window so that it is destroyed after it.
        QTranslator translator;
        ASSERT_TRUE(klbtest::InstallBuiltLanguage(ini, translator));
        auto w = Open();
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(w->btnComport->text(), QString::fromUtf8(c.openPort));
        EXPECT_EQ(w->btnSet->text(), QString::fromUtf8(c.portSettings));
        EXPECT_EQ(w->nbMain->tabText(0), QString::fromUtf8(c.tab));
        ASSERT_FALSE(w->ListLines().isEmpty());
        EXPECT_EQ(w->ListLines().first(), QString::fromUtf8(c.firstLine));
        EXPECT_EQ(w->grpFileName->title(), QString::fromUtf8(c.fileGroup));
        ASSERT_GT(w->ListLines().size(), 3);
        EXPECT_EQ(w->ListLines()[3], QString::fromUtf8(c.canLine));
        // Every line shows whole: one wider than the list wraps at its edge.
        w->show();
        // Lets the shown window lay itself out; the item rectangles measured below depend on the
        // list's real width.
        QCoreApplication::processEvents();
        const int room = w->ListBox1->viewport()->width();
        const QFontMetrics metrics = w->ListBox1->fontMetrics();
        int wrapped = 0;
        for (int i = 0; i < w->ListBox1->count(); ++i) {
            const QListWidgetItem* item = w->ListBox1->item(i);
            const QRect shown = w->ListBox1->visualItemRect(item);
            SCOPED_TRACE(item->text().toStdString());
            EXPECT_LE(shown.right(), room);
            // Compares the width the text needs on one line with the width there is. If it does
            // not fit, the item must be at least two lines high, or part of the text would be cut
            // off.
            if (metrics.horizontalAdvance(item->text()) > room) {
                ++wrapped;
                EXPECT_GE(shown.height(), 2 * metrics.lineSpacing());
            }
        }
        if (QLatin1String(c.language) == QLatin1String("en")) {
            // Makes sure the wrapping check was really used: if every line fitted, the loop above
            // would pass without testing it.
            EXPECT_GT(wrapped, 0) << "no line wider than the list";
        }
        // The README's pictures of the window (scripts/screenshots.sh).
        if (const char* shots = std::getenv("KLB_UPGRADE_SHOTS")) {
            // Done only when the environment variable names a folder; otherwise no picture is
            // written. It comes before the port is opened, while the list still shows its opening
            // lines.
            w->show();
            QCoreApplication::processEvents();
            w->grab().save(QStringLiteral("%1/upgrade-%2.png").arg(QString::fromLocal8Bit(shots), c.language));
        }
        w->ybcmdvc1->SetPortNo(kCom);
        w->btnComport->click();
        EXPECT_EQ(w->btnComport->text(), QString::fromUtf8(c.closePort));
        EXPECT_EQ(w->PanelText(0), QString::fromUtf8(c.openPanel));
        w->btnComport->click();
        EXPECT_EQ(w->btnComport->text(), QString::fromUtf8(c.openPort));
        EXPECT_EQ(w->PanelText(0), QString::fromUtf8(c.closedPanel));
        // The translator leaves the application with this case.
    }
}

TEST_F(IAPDlgTest, AFailedOpenShowsTheErrorAndKeepsTheTexts)
{
    auto w = Open();
    // A port with no entry in the settings file, so opening it fails.
    w->ybcmdvc1->SetPortNo(77);
    w->btnComport->click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_NE(dialogs.messages.first().indexOf(QStringLiteral("COM77")), -1);
    EXPECT_EQ(w->btnComport->text(), QStringLiteral("打开串口"));
    // An empty panel and all eleven lines show that status and list are touched only once a port
    // has really opened.
    EXPECT_EQ(w->PanelText(0), QString());
    EXPECT_EQ(w->ListLines().size(), 11);
}

TEST_F(IAPDlgTest, PortSettingsDialog)
{
    auto w = Open();
    // Runs in place of the modal dialog, and its return value is the dialog's result: 1 accepts, 2
    // cancels. Controls are found by object name, so renaming cbbPort breaks this test.
    dialogs.onModal = [](QDialog* d) {
        auto* port = d->findChild<QComboBox*>(QStringLiteral("cbbPort"));
        // Selects by the port number stored with the entry, not by its visible text.
        port->setCurrentIndex(port->findData(kCom));
        return 1;
    };
    w->btnSetClick();
    // The port was closed before, so accepting the dialog opens it as well as changing the number.
    EXPECT_TRUE(w->ybcmdvc1->Active());
    EXPECT_EQ(w->PanelText(0), QStringLiteral("串口:42, 115200"));
    // Cancel with the port open still empties the list.
    w->ListBox1->addItem(QStringLiteral("gone"));
    dialogs.onModal = [](QDialog*) { return 2; };
    w->btnSetClick();
    EXPECT_TRUE(w->ybcmdvc1->Active());
    EXPECT_TRUE(w->ListLines().isEmpty());
}

TEST_F(IAPDlgTest, TheOutsideToolsTitleIsSetInThePortDialog)
{
    Ini().WriteString("IAP", "IspToolCaption", "STC-ISP (V6.86)");
    auto w = Open();
    QString shown;
    // Opens the port dialog once, notes the title it offers, types a new one and ends with the
    // given result. typed and result are copied because the stored handler outlives this call;
    // shown is shared so that the test can read it.
    const auto answer = [&](const char* typed, int result) {
        dialogs.onModal = [&, typed, result](QDialog* d) {
            auto* edit = d->findChild<QLineEdit*>(QStringLiteral("edtIspToolCaption"));
            // Without the field shown stays empty, and the first comparison below reports it.
            if (!edit) return 2;
            shown = edit->text();
            edit->setText(QString::fromUtf8(typed));
            return result;
        };
        w->btnSetClick();
    };
    answer("下载工具", 2);  // cancelled: nothing changes
    EXPECT_EQ(shown, QStringLiteral("STC-ISP (V6.86)"));
    EXPECT_EQ(w->IspToolCaption, QStringLiteral("STC-ISP (V6.86)"));
    EXPECT_EQ(Ini().ReadString("IAP", "IspToolCaption", "?"), "STC-ISP (V6.86)");
    answer("下载工具", 1);
    EXPECT_EQ(w->IspToolCaption, QStringLiteral("下载工具"));
    EXPECT_EQ(Ini().ReadString("IAP", "IspToolCaption", "?"), "下载工具") << "kept at once, in UTF-8";
    windows.found = true;
    EXPECT_TRUE(w->FindIspToolWindow());
    EXPECT_EQ(windows.captionsAsked.last(), QStringLiteral("下载工具"));
    // windows.found is still true here, so the refusal can come only from the empty title.
    answer("", 1);  // emptied: no sharing any more
    EXPECT_FALSE(w->FindIspToolWindow());
    EXPECT_EQ(Ini().ReadString("IAP", "IspToolCaption", "?"), "");
}

TEST_F(IAPDlgTest, PortSharingWithTheOutsideTool)
{
    Ini().WriteString("IAP", "IspToolCaption", "STC-ISP (V6.86)");
    // Stored before opening, so the window starts on the mapped port and a plain click opens it.
    Ini().WriteInteger("IAP", "COM", kCom);
    auto w = Open();
    windows.found = true;
    w->btnComport->click();
    // Called directly in place of the application losing focus. With the tool's window found, the
    // port is closed so that the tool can have it.
    w->aplctnvnts1Deactivate();
    EXPECT_FALSE(w->ybcmdvc1->Active());
    EXPECT_EQ(w->PanelText(0), QStringLiteral("串口关闭"));
    EXPECT_EQ(w->btnComport->text(), QStringLiteral("打开串口"));
    w->ListBox1->addItem(QStringLiteral("x"));
    // Coming back reopens the port and, like any opening, clears the list, including the line just
    // added.
    w->aplctnvnts1Activate();
    EXPECT_TRUE(w->ybcmdvc1->Active());
    EXPECT_EQ(w->PanelText(0), QStringLiteral("串口:42"));
    EXPECT_TRUE(w->ListLines().isEmpty());
    EXPECT_EQ(windows.captionsAsked.last(), QStringLiteral("STC-ISP (V6.86)"));
    // Tool not running: nothing happens.
    windows.found = false;
    // The port is open again at this point, so its staying open shows that a missing tool prevents
    // the release.
    w->aplctnvnts1Deactivate();
    EXPECT_TRUE(w->ybcmdvc1->Active());
}

TEST_F(IAPDlgTest, WithoutACaptionNoToolIsLookedFor)
{
    Ini().WriteInteger("IAP", "COM", kCom);
    auto w = Open();
    // The finder would report a window if asked, so the port can stay open only because the
    // missing title stops the search first.
    windows.found = true;
    w->btnComport->click();
    w->aplctnvnts1Deactivate();
    w->RaiseIspToolWindow();
    EXPECT_TRUE(w->ybcmdvc1->Active());
    // Neither the deactivation nor RaiseIspToolWindow may even put the question to the finder.
    EXPECT_TRUE(windows.captionsAsked.isEmpty());
}

TEST_F(IAPDlgTest, ClearingAndCentring)
{
    auto w = Open();
    // Set directly to get counts other than zero without a transfer; clearing must reset both the
    // counters and the panels that show them.
    w->Engine.SentCount = 5;
    w->Engine.RecvCount = 6;
    w->btnClearMsgClick();
    EXPECT_EQ(w->Engine.SentCount, 0);
    EXPECT_EQ(w->Engine.RecvCount, 0);
    EXPECT_EQ(w->PanelText(1), QStringLiteral("0"));
    EXPECT_EQ(w->PanelText(2), QStringLiteral("0"));
    EXPECT_TRUE(w->ListLines().isEmpty());
    w->show();
    const QRect screen = w->screen()->geometry();
    // On a 1920 by 1080 screen the 917 by 562 window goes to x = 1003 / 2 = 501, rounded down, and
    // y = 518 / 2 = 259.
    EXPECT_EQ(w->x(), screen.left() + (screen.width() - w->width()) / 2);
    EXPECT_EQ(w->y(), screen.top() + (screen.height() - w->height()) / 2);
}

TEST_F(IAPDlgTest, AVanishedDeviceDuringATransferIsReportedNotCompleted)
{
    Ini().WriteInteger("IAP", "COM", kCom);
    auto w = Open();
    // Large enough that the transfer is still running after the first 100 bytes have been read.
    w->edtFileName->setText(QString::fromStdString(dir.Write("image.bin", RandomBytes(2000, 2))));
    w->btnComport->click();
    // One deadline for the whole test: the waits below share these 30 seconds.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Runs engine steps until `enough` bytes came from the window.
    auto stepUntilReceived = [&](std::size_t enough) {
        // Each round delivers pending events, makes one engine step and reads what the window
        // sent, asking only for the bytes still missing. At the deadline it returns the smaller
        // count, which the assertion on the result then reports.
        Bytes got;
        while (got.size() < enough && std::chrono::steady_clock::now() < giveUp) {
            QCoreApplication::processEvents();
            w->tmr1Timer();
            const Bytes more = pty.ReadBytes(enough - got.size(), 2);
            got.insert(got.end(), more.begin(), more.end());
        }
        return got.size();
    };
    ASSERT_TRUE(pty.Write(B("#BOOTIN\r\n")));
    ASSERT_EQ(stepUntilReceived(14), 14u) << "answered with the information packet";
    ASSERT_TRUE(pty.Write(B("#BOOTST\r\n")));
    ASSERT_EQ(stepUntilReceived(100), 100u);
    // Closing the master end is how the loss of the device looks to the window, here in the middle
    // of the file.
    pty.CloseMaster();
    // The engine has to end the transfer by itself; if it does not, the loop ends at the deadline
    // and the checks below decide.
    while (w->Engine.Sending && std::chrono::steady_clock::now() < giveUp) {
        QCoreApplication::processEvents();
        w->tmr1Timer();
    }
    const QStringList lines = w->ListLines();
    // contains compares whole lines, while filter below finds its text anywhere in a line.
    EXPECT_FALSE(lines.contains(QStringLiteral("传输文件完成")));
    ASSERT_FALSE(lines.filter(QStringLiteral("传输中断：串口已关闭")).isEmpty()) << lines.join('\n').toStdString();
    EXPECT_EQ(w->btnComport->text(), QStringLiteral("打开串口"));
}

TEST_F(IAPDlgTest, AChattyBootLoaderLeavesOnlyTheNewestMessageLinesListed)
{
    // A boot loader that never stops sending text: the list keeps the newest
    // lines in their order and never grows past its bound.
    Ini().WriteInteger("IAP", "COM", kCom);
    auto w = Open();
    w->btnComport->click();
    // Without an open port no line would arrive, and the loop below would only run into its
    // deadline.
    ASSERT_EQ(w->btnComport->text(), QStringLiteral("关闭串口"));
    // Has to be a multiple of kBatch: the last batch is always sent whole and would otherwise go
    // past kLines, shifting the lines expected at the end. The 700 lines above the limit are 14
    // batches.
    constexpr int kLines = TfrmIAP::kMessageLimit + 700;
    constexpr int kBatch = 50;  // lines per write; each is shown before the next is sent
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int first = 0; first < kLines; first += kBatch) {
        std::string text;
        for (int i = first; i < first + kBatch; ++i) text += "line " + std::to_string(i) + "\r\n";
        ASSERT_TRUE(pty.Write(Bytes(text.begin(), text.end())));
        const QString last = QStringLiteral("line %1").arg(first + kBatch - 1);
        // The count is tested first because opening the port emptied the list and there may be no
        // last item yet.
        while (w->ListBox1->count() == 0 || w->ListBox1->item(w->ListBox1->count() - 1)->text() != last) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "waiting for " << last.toStdString();
            QCoreApplication::processEvents();
            w->tmr1Timer();
        }
        // Checked after each batch, so a list that outgrows the limit and is trimmed only later
        // fails as well.
        ASSERT_LE(w->ListBox1->count(), TfrmIAP::kMessageLimit);
    }
    const QStringList lines = w->ListLines();
    ASSERT_EQ(lines.size(), TfrmIAP::kMessageLimit);
    for (int i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], QStringLiteral("line %1").arg(kLines - TfrmIAP::kMessageLimit + i));
}

}  // namespace
