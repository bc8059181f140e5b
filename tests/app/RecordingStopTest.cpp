// Stopping a recording from the main window while its last segment is still
// being packed: the window waits, shows the progress window, keeps the
// operator from starting anything else, and closes only after the pack.
#include "app/MainWindowFixture.h"

#include "app/StatusPanels.h"
#include "record/Logfile.h"
#include "record/ZipArchive.h"
#include "record/progressDlg.h"
#include "tests/record/PackGate.h"

#include <QFile>
#include <QProgressBar>
#include <QTimer>
#include <QToolBar>

namespace {

class RecordingStopTest : public MainWindowTest {
protected:
    std::unique_ptr<ScriptedKLB> w;
    PackGate gate{".000"};  // holds the pack of the last segment
    QByteArray sent;

    void SetUp() override
    {
        MainWindowTest::SetUp();
        w = MakeWindow();
        w->CreateProgressWindow();
    }
    void TearDown() override
    {
        gate.Release();  // whatever happened, nothing stays held
        w.reset();
        MainWindowTest::TearDown();
    }
    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    void StartAndFeed()
    {
        w->scriptedPort = true;
        dialogs.savePaths.push_back(Path("run"));
        w->btnOpenSaveLogFileClick();
        ASSERT_NE(w->History.Recorder, nullptr);
        gate.Install(*w->History.Recorder);
        for (int i = 0; i < 4; ++i) {
            const QByteArray block(5000, static_cast<char>(0x80 + i));
            sent += block;
            w->Feed(std::vector<uint8_t>(block.begin(), block.end()));
            w->tmrComportTimer();
        }
    }

    void ExpectPacked()
    {
        klb::TZipReader zip;
        ASSERT_TRUE(zip.Open(Path("run.Zip").toStdString())) << zip.ErrorText();
        ASSERT_EQ(zip.EntryCount(), 2);  // the segment and its time index
        EXPECT_EQ(zip.Entries()[1].Name, "run.000.tix");
        std::vector<uint8_t> packed;
        ASSERT_TRUE(zip.ReadEntry(0, packed));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(packed.data()), static_cast<qsizetype>(packed.size())),
                  sent);
        EXPECT_FALSE(QFile::exists(Path("run.000")));
        EXPECT_FALSE(QFile::exists(Path("run.000.tix")));
        EXPECT_FALSE(QFile::exists(Path("run.txt")));
    }
};

}  // namespace

TEST_F(RecordingStopTest, StopWaitsForThePackWithTheProgressWindow)
{
    StartAndFeed();
    bool shownWhileWaiting = false, controlsHeld = false, recorderDetached = false;
    bool closeRefused = false;
    // Runs at the first events the wait lets through: the window is up then.
    QTimer::singleShot(0, w.get(), [&] {
        shownWhileWaiting = w->frmFileProcess->isVisible();
        controlsHeld = !w->ToolBar1->isEnabled();
        recorderDetached = w->History.Recorder == nullptr;
        w->Feed(std::vector<uint8_t>(3000, 0x81));
        w->tmrComportTimer();  // a tick meanwhile records nothing more
        closeRefused = !w->close();
        EXPECT_FALSE(QFile::exists(Path("run.Zip")));
        gate.Release();
    });
    w->btnOpenSaveLogFileClick();
    EXPECT_TRUE(shownWhileWaiting);
    EXPECT_TRUE(controlsHeld);
    EXPECT_TRUE(recorderDetached);
    EXPECT_TRUE(closeRefused);
    EXPECT_EQ(w->History.Recorder, nullptr);
    EXPECT_FALSE(w->frmFileProcess->isVisible());
    EXPECT_TRUE(w->ToolBar1->isEnabled());
    EXPECT_EQ(w->statMain->PanelText(4), QString());
    ExpectPacked();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(w->isVisible());
    Pump(5);  // the close asked for during the wait follows it
    EXPECT_FALSE(w->isVisible());
}

TEST_F(RecordingStopTest, ClosingTheWindowWaitsForThePack)
{
    StartAndFeed();
    bool shownWhileWaiting = false;
    QTimer::singleShot(0, w.get(), [&] {
        shownWhileWaiting = w->frmFileProcess->isVisible();
        gate.Release();
    });
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(shownWhileWaiting);
    EXPECT_EQ(w->History.Recorder, nullptr);
    ExpectPacked();
}
