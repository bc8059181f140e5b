// Recording, history browsing, export and the analyzer, as the operator
// reaches them from the main window.
#include "MainWindowFixture.h"

#include "app/ImageList.h"
#include "decode/DecodeDlg.h"
#include "graph/Lasergraph.h"
#include "record/Logfile.h"
#include "record/TextExport.h"
#include "record/TimeIndex.h"
#include "record/ZipArchive.h"
#include "record/ZipCraft.h"
#include "record/progressDlg.h"
#include "tools/klbsim/FrameEncoder.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <ctime>
#include <numeric>

namespace {

QByteArray FrameBytes(int count, int first = 1)
{
    std::vector<int> d(static_cast<size_t>(count));
    std::iota(d.begin(), d.end(), first);
    for (int& v : d) v %= 30000;
    auto bytes = Frames3(d);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

constexpr int64_t kT0 = 1718000000000;

// A time index of blocks of `blockBytes` bytes over `dataBytes` bytes, block
// k at kT0 + 150 k ms.
QByteArray IndexText(uint32_t blockBytes, uint32_t dataBytes)
{
    QByteArray text = "offset,utc_ms\n";
    for (uint32_t at = 0, k = 0; at < dataBytes; at += blockBytes, ++k)
        text += QByteArray::number(at) + ',' + QByteArray::number(kT0 + 150 * int64_t(k)) + '\n';
    return text + "end," + QByteArray::number(dataBytes) + '\n';
}

// The readout's time text of a UTC time: this computer's local time, made
// here with the C library.
QString LocalText(int64_t utcMs)
{
    const time_t seconds = static_cast<time_t>(utcMs / 1000);
    struct tm local {};
    localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return QString::asprintf("%s.%03d", text, static_cast<int>(utcMs % 1000));
}

}  // namespace

class HistoryTest : public MainWindowTest {
protected:
    std::unique_ptr<ScriptedKLB> w;
    void SetUp() override
    {
        MainWindowTest::SetUp();
        w = MakeWindow();
        w->CreateProgressWindow();
    }
    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    // An archive whose entries hold the given byte strings, under the given names.
    QString MakeArchive(const char* name, const std::vector<std::pair<std::string, QByteArray>>& entries)
    {
        const QString zip = Path(name);
        for (const auto& [entry, bytes] : entries) {
            const QString loose = Path("loose.tmp");
            Write(loose, bytes);
            std::string error;
            EXPECT_TRUE(klb::AddFileToZip(zip.toStdString(), loose.toStdString(), entry, error)) << error;
            QFile::remove(loose);
        }
        return zip;
    }
    void Open(const QString& path)
    {
        dialogs.openPaths.push_back(path);
        w->btnOpenFileClick();
    }
    void LargeLoad(bool indexed);
    // The readout while the mouse is over record `i` of the first panel
    // (the first screen, time zoom 0).
    QString HoverText(int i)
    {
        w->Image2MouseMove(w->Graph->GetXOffset() + i, w->Graph->PanelTop[0] + 40);
        return w->LabelGraphData->text();
    }
};

TEST_F(HistoryTest, RawSegmentLoadsPausedWithTheScrollBarOverTheRecords)
{
    const QString raw = Path("run.000");
    Write(raw, FrameBytes(100000));
    w->History.LaserPath = Path("older/run.Zip");
    Open(raw);
    EXPECT_EQ(dialogs.filtersSeen.last(), QStringLiteral("激光压缩数据文件 (*.Zip)|*.Zip|激光数据文件 (*.000)|*.000"));
    EXPECT_EQ(QDir::cleanPath(dialogs.initialDirsSeen.last()), QDir::cleanPath(Path("older")));
    ASSERT_EQ(w->Records.NodeCount, 100000);
    EXPECT_EQ(w->Records.Nodes[99999].Distance, 100000 % 30000);
    EXPECT_EQ(w->History.LaserPath, raw);
    EXPECT_FALSE(w->LiveDisplay);
    EXPECT_EQ(w->History.ZipEntryCount, 0);
    EXPECT_FALSE(w->btnLogPrev->isEnabled());
    EXPECT_FALSE(w->btnLogNext->isEnabled());
    EXPECT_EQ(w->statMain->PanelText(4), raw);
    EXPECT_EQ(w->ViewStart, 0);
    EXPECT_TRUE(w->scrlbrHisLog->isEnabled());
    EXPECT_EQ(w->scrlbrHisLog->maximum(), 100000 - (w->ViewWidth / 8) * 7);
    EXPECT_EQ(w->scrlbrHisLog->value(), 0);
    EXPECT_TRUE(dialogs.messages.isEmpty());

    w->scrlbrHisLog->setValue(500);
    EXPECT_EQ(w->ViewStart, 500);
    EXPECT_EQ(w->statMain->PanelText(2), QStringLiteral("500/100000"));
}

TEST_F(HistoryTest, ArchivesAreBrowsedEntryByEntry)
{
    const QString zip = MakeArchive("run.zip", {{"run.000", FrameBytes(10)}, {"run.001", FrameBytes(20, 500)}});
    Open(zip);
    ASSERT_EQ(w->History.ZipEntryCount, 2);
    EXPECT_EQ(w->Records.NodeCount, 10);
    EXPECT_EQ(w->statMain->PanelText(4), zip + QStringLiteral(" , 0/2:run.000"));
    EXPECT_FALSE(w->btnLogPrev->isEnabled());
    EXPECT_TRUE(w->btnLogNext->isEnabled());

    w->btnLogPrevClick();  // at the first entry: nothing
    EXPECT_EQ(w->History.ZipEntryIndex, 0);
    w->btnLogNextClick();
    EXPECT_EQ(w->History.ZipEntryIndex, 1);
    EXPECT_EQ(w->Records.NodeCount, 20);
    EXPECT_EQ(w->Records.Nodes[0].Distance, 500);
    EXPECT_EQ(w->statMain->PanelText(4), zip + QStringLiteral(" , 1/2:run.001"));
    EXPECT_TRUE(w->btnLogPrev->isEnabled());
    EXPECT_FALSE(w->btnLogNext->isEnabled());
    w->btnLogNextClick();  // at the last entry: nothing
    EXPECT_EQ(w->History.ZipEntryIndex, 1);
    w->btnLogPrevClick();
    EXPECT_EQ(w->History.ZipEntryIndex, 0);
    EXPECT_EQ(w->Records.NodeCount, 10);

    const QString single = MakeArchive("one.ZIP", {{"one.000", FrameBytes(5)}});
    Open(single);
    EXPECT_EQ(w->Records.NodeCount, 5);
    EXPECT_FALSE(w->btnLogPrev->isEnabled());
    EXPECT_FALSE(w->btnLogNext->isEnabled());
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(QStringLiteral(" | ")).toStdString();
}

// A recording's archive holds each segment's time index right after it: the
// browser steps over them, and the readout tells when the record under the
// mouse reached the recorder, as long as the records shown are that entry's.
TEST_F(HistoryTest, TimeIndexesAreSteppedOverAndTheReadoutTellsTheTime)
{
    const QString zip = MakeArchive("run.Zip", {{"run.000", FrameBytes(1000)},
                                                {"run.000.tix", IndexText(300, 3000)},
                                                {"run.001", FrameBytes(1000, 500)},
                                                {"run.001.tix", "offset,utc_ms\n0,1\n9,2\n4,3\nend,3000\n"},
                                                {"run.txt", "note"}});
    const QString plain = QStringLiteral("距离:%1cm 强度7                    ");
    Open(zip);
    ASSERT_EQ(w->History.ZipEntryCount, 3);
    ASSERT_EQ(w->Records.NodeCount, 1000);
    EXPECT_EQ(w->statMain->PanelText(4), zip + QStringLiteral(" , 0/3:run.000"));
    // Records 400 to 499 came in the fifth block; record 99 in the first.
    EXPECT_EQ(HoverText(400), QStringLiteral("距离:401cm 强度7 时间:") + LocalText(kT0 + 4 * 150) +
                                  QStringLiteral("                    "));
    EXPECT_EQ(HoverText(99),
              QStringLiteral("距离:100cm 强度7 时间:") + LocalText(kT0) + QStringLiteral("                    "));

    // An index that breaks its rules is ignored, and the panel says so.
    w->btnLogNextClick();
    EXPECT_EQ(w->History.ZipEntryIndex, 1);
    ASSERT_EQ(w->Records.NodeCount, 1000);
    EXPECT_EQ(w->statMain->PanelText(4), zip + QStringLiteral(" , 1/3:run.001 （时间索引损坏，已忽略）"));
    EXPECT_EQ(HoverText(400), plain.arg(900));

    w->btnLogNextClick();  // the side text file: no records
    EXPECT_EQ(w->statMain->PanelText(4), zip + QStringLiteral(" , 2/3:run.txt"));
    EXPECT_FALSE(w->btnLogNext->isEnabled());
    w->btnLogPrevClick();
    w->btnLogPrevClick();
    EXPECT_EQ(w->statMain->PanelText(4), zip + QStringLiteral(" , 0/3:run.000"));
    EXPECT_EQ(HoverText(400), QStringLiteral("距离:401cm 强度7 时间:") + LocalText(kT0 + 4 * 150) +
                                  QStringLiteral("                    "));

    // A raw segment takes the index beside it; other records than the
    // file's (a new reception) have no time.
    Write(Path("seg.000"), FrameBytes(1000));
    Write(Path("seg.000.tix"), IndexText(600, 3000));
    Open(Path("seg.000"));
    EXPECT_EQ(w->statMain->PanelText(4), Path("seg.000"));
    EXPECT_EQ(HoverText(400), QStringLiteral("距离:401cm 强度7 时间:") + LocalText(kT0 + 2 * 150) +
                                  QStringLiteral("                    "));
    w->Records.Clear();
    w->Records.NodeCount = 1000;
    EXPECT_EQ(HoverText(400), plain.arg(401));
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("文件无数据！")});
}

TEST_F(HistoryTest, EntriesAreReadWithoutTouchingTheArchivesFolder)
{
    // A loose segment of the operator's with an entry's name, and an entry
    // whose name tries to leave the folder.
    const QByteArray mine = FrameBytes(3, 7000);
    Write(Path("run.000"), mine);
    const QString zip = MakeArchive("run.Zip", {{"run.000", FrameBytes(10)}, {"../evil.000", FrameBytes(4)}});
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    Open(zip);
    w->btnLogNextClick();
    EXPECT_EQ(w->Records.NodeCount, 4);
    EXPECT_EQ(Read(Path("run.000")), mine);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
    QDir parent(dir.path());
    parent.cdUp();
    EXPECT_FALSE(QFile::exists(parent.filePath(QStringLiteral("evil.000"))));
}

TEST_F(HistoryTest, FailuresSayWhatWentWrong)
{
    Open(Path("absent.000"));
    Write(Path("text.000"), QByteArray("no frames in here\r\n"));
    Open(Path("text.000"));
    Write(Path("broken.zip"), QByteArray("PK\x03\x04 this is not an archive"));
    Open(Path("broken.zip"));
    ASSERT_EQ(dialogs.messages.size(), 3);
    EXPECT_EQ(dialogs.messages[0], QStringLiteral("文件不存在！"));
    EXPECT_EQ(dialogs.messages[1], QStringLiteral("文件无数据！"));
    EXPECT_FALSE(dialogs.messages[2].isEmpty());
    EXPECT_EQ(w->Records.NodeCount, 0);
    EXPECT_EQ(w->statMain->PanelText(4), Path("text.000")) << "a damaged archive leaves the panel as it was";
}

// An archive of 65,535 entries that share one stream is refused when it is
// opened, with the damaged-archive text, instead of being decoded again and
// again as the operator steps through it.
TEST_F(HistoryTest, EntriesSharingDataAreRefusedAsDamaged)
{
    zc::Layout shared;
    shared.SharedCopies = 65534;
    const QByteArray frames = FrameBytes(1000);
    const zc::Bytes bytes = zc::Build({{"run.000", zc::Bytes(frames.begin(), frames.end()), true}}, shared);
    Write(Path("shared.Zip"), QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    Open(Path("shared.Zip"));
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("压缩文件已损坏：") + Path("shared.Zip")});
    EXPECT_EQ(w->Records.NodeCount, 0);
    EXPECT_EQ(w->History.ZipEntryCount, 0);
}

TEST_F(HistoryTest, TheArrayGrowsWhenTheFileMayHoldMoreRecordsThanItHasRoom)
{
    const struct {
        int bytes;
        int capacity;
    } cases[] = {{3000002, 1000000}, {5000001, 1666668}, {5000000, 1666668} /* never shrunk */};
    for (const auto& c : cases) {
        QByteArray data = FrameBytes(c.bytes / 3);
        data.append(QByteArray(c.bytes - data.size(), '\x80'));
        Write(Path("big.000"), data);
        Open(Path("big.000"));
        EXPECT_EQ(w->Records.NodeCapacity, c.capacity) << c.bytes;
        EXPECT_EQ(w->Records.NodeCount, c.bytes / 3);
    }
}

// With a time index beside the segment as without: the load decodes it in
// pieces then, with the same progress.
TEST_F(HistoryTest, ALargeLoadReportsProgressAndKeepsTheCycleOffTheArray)
{
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "with a time index" : "without a time index");
        if (indexed) {
            w = MakeWindow();
            w->CreateProgressWindow();
        }
        LargeLoad(indexed);
    }
}

void HistoryTest::LargeLoad(bool indexed)
{
    const int frames = 33554432 / 3;
    QByteArray data = FrameBytes(frames);
    data.append(QByteArray(33554432 - data.size(), '\x80'));
    Write(Path("seg.000"), data);
    QFile::remove(Path("seg.000.tix"));
    if (indexed) {
        std::vector<klb::TimeRow> rows;
        for (uint32_t at = 0; at < 33554432; at += 6999) rows.push_back({at, kT0 + at / 6999 * 150});
        const std::string text = klb::TimeIndexText(rows, 33554432);
        Write(Path("seg.000.tix"), QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    }

    // A tick that arrives while the file is decoded still records its block
    // but must not decode into the array the load is filling.
    w->scriptedPort = true;
    w->LiveDisplay = true;
    w->Feed(Frames3({1, 2, 3}));
    bool tickRan = false, controlsLocked = false;
    bool closeRefused = false;
    QTimer::singleShot(0, w.get(), [&] {
        tickRan = true;
        controlsLocked = !w->ToolBar1->isEnabled() && !w->pnlBottom->isEnabled();
        w->tmrComportTimer();
        // Closing the window now would free the array under the decoder.
        closeRefused = !w->close() && w->Records.Nodes != nullptr;
    });
    Open(Path("seg.000"));
    EXPECT_TRUE(tickRan);
    EXPECT_TRUE(controlsLocked);
    EXPECT_EQ(w->recorded, std::vector<int>{9});
    EXPECT_EQ(w->Records.NodeCount, frames);
    EXPECT_EQ(w->RecordTime(frames - 1), indexed ? kT0 + (33554432 / 6999) * 150 : klb::kNoTime);
    EXPECT_EQ(w->frmFileProcess->Label1->text(), QStringLiteral("解析数据文件..."));
    EXPECT_EQ(w->frmFileProcess->ProgressBar1->maximum(), 128);
    EXPECT_EQ(w->frmFileProcess->ProgressBar1->value(), 127);
    EXPECT_FALSE(w->frmFileProcess->isVisible());
    EXPECT_TRUE(w->ToolBar1->isEnabled());
    EXPECT_FALSE(w->LiveDisplay);
    EXPECT_TRUE(closeRefused);
    Pump(5);  // the close that was asked for happens after the load
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->Records.Nodes, nullptr);
}

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------

TEST_F(HistoryTest, RecordingStartsStopsAndPacksWhatArrived)
{
    w->scriptedPort = true;
    w->LiveDisplay = true;
    dialogs.savePaths.push_back(Path("day.1.dat"));
    w->btnOpenSaveLogFileClick();
    ASSERT_NE(w->History.Recorder, nullptr);
    EXPECT_EQ(dialogs.filtersSeen.last(), QStringLiteral("激光数据文件 (*.Zip)|*.Zip"));
    EXPECT_EQ(w->statMain->PanelText(4), Path("day.1.Zip"));
    EXPECT_EQ(w->ImageIndexOf(w->btnOpenSaveLogFile), klb::imgCloseLog);
    EXPECT_EQ(w->btnOpenSaveLogFile->toolTip(), QStringLiteral("关闭日志文件"));

    int64_t utc = 1718000000000;
    w->History.Recorder->SetClock([&utc] { return utc; });
    QByteArray sent;
    for (int i = 0; i < 5; ++i) {
        QByteArray block = FrameBytes(3000, i * 3000);
        sent += block;
        w->Feed(std::vector<uint8_t>(block.begin(), block.end()));
        w->tmrComportTimer();
        utc += 150;
    }
    w->btnOpenSaveLogFileClick();
    EXPECT_EQ(w->History.Recorder, nullptr);
    EXPECT_EQ(w->statMain->PanelText(4), QString());
    EXPECT_EQ(w->ImageIndexOf(w->btnOpenSaveLogFile), klb::imgSaveData);
    EXPECT_EQ(w->btnOpenSaveLogFile->toolTip(), QStringLiteral("保存数据"));

    klb::TZipReader zip;
    ASSERT_TRUE(zip.Open(Path("day.1.Zip").toStdString())) << zip.ErrorText();
    ASSERT_EQ(zip.EntryCount(), 2);
    EXPECT_EQ(zip.Entries()[0].Name, "day.1.000");
    std::vector<uint8_t> packed;
    ASSERT_TRUE(zip.ReadEntry(0, packed));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(packed.data()), static_cast<qsizetype>(packed.size())), sent);
    // A row for every block the cycle handed over, at the tick it came.
    klb::TTimeIndex times;
    ASSERT_EQ(klb::ReadTimeIndex(zip, 0, times), klb::TimeIndexStatus::Read) << times.Reason();
    std::vector<klb::TimeRow> want;
    uint32_t offset = 0;
    for (size_t k = 0; k < w->recorded.size(); ++k) {
        want.push_back({offset, 1718000000000 + 150 * static_cast<int64_t>(k)});
        offset += static_cast<uint32_t>(w->recorded[k]);
    }
    EXPECT_EQ(times.Rows(), want);
    EXPECT_FALSE(QFile::exists(Path("day.1.000")));
    EXPECT_FALSE(QFile::exists(Path("day.1.txt")));

    // The same name again is refused.
    dialogs.savePaths.push_back(Path("day.1.Zip"));
    w->btnOpenSaveLogFileClick();
    EXPECT_EQ(w->History.Recorder, nullptr);
    EXPECT_EQ(dialogs.messages, QStringList{Path("day.1.Zip") + QStringLiteral(" 已经存在！")});
}

TEST_F(HistoryTest, ARecordingThatLosesDataSaysSoOnce)
{
    w->scriptedPort = true;
    dialogs.savePaths.push_back(Path("gone/run"));  // a folder that does not exist
    w->btnOpenSaveLogFileClick();
    ASSERT_NE(w->History.Recorder, nullptr);
    for (int i = 0; i < 40; ++i) {  // well past the 128 KiB buffer, several flushes
        w->Feed(std::vector<uint8_t>(10000, 0x80));
        w->tmrComportTimer();
    }
    Pump(10);
    ASSERT_EQ(dialogs.messages.size(), 1) << dialogs.messages.join(QStringLiteral(" | ")).toStdString();
    EXPECT_GT(w->History.Recorder->LostBytes(), 0u);
    w->btnOpenSaveLogFileClick();
}

// ---------------------------------------------------------------------------
// Export and analyzer
// ---------------------------------------------------------------------------

TEST_F(HistoryTest, ExportWritesEveryDistanceAndOpensTheFile)
{
    w->mniN3Click();
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("无数据")});
    EXPECT_TRUE(dialogs.filtersSeen.isEmpty()) << "no dialog without data";

    w->Records.Nodes[0] = LaserNode{0, 0, 7, 1200, 0, 0, 0};
    w->Records.Nodes[1] = LaserNode{0, 0, 7, 0, 0, 0, 0};
    w->Records.Nodes[2] = LaserNode{0, 0, 7, 35, 0, 0, 0};
    w->Records.NodeCount = 3;
    dialogs.savePaths.push_back(Path("out.csv"));
    w->mniN3Click();
    const QByteArray expected = QByteArray::fromStdString(klb::ExportHeaderBytes(3)) + "1200\r\n0\r\n35\r\n";
    EXPECT_EQ(Read(Path("out.txt")), expected);
    EXPECT_EQ(shell.opened, QStringList{Path("out.txt")});

    dialogs.savePaths.push_back(Path("missing/out"));
    w->mniN3Click();
    EXPECT_EQ(dialogs.messages.size(), 2) << "a file that cannot be written is reported";
    EXPECT_EQ(shell.opened.size(), 1) << "and no viewer opens on nothing";
}

// The text export never replaces the recording its records came from, nor
// the files of the recording being written, whatever they are named.
TEST_F(HistoryTest, ExportNeverReplacesTheRecordingOpenOrBeingWritten)
{
    const QString raw = Path("run.txt");  // a segment named as an export would be
    const QByteArray frames = FrameBytes(1000);
    Write(raw, frames);
    Open(raw);
    ASSERT_EQ(w->Records.NodeCount, 1000);
    dialogs.savePaths.push_back(Path("run.csv"));
    w->mniN3Click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains(QStringLiteral("这是正在使用的记录文件")))
        << dialogs.messages[0].toStdString();
    EXPECT_EQ(Read(raw), frames);
    EXPECT_TRUE(shell.opened.isEmpty());

    // The files of the recording while it runs: its side file is what an
    // export named like the recording would be.
    w->scriptedPort = true;
    dialogs.savePaths.push_back(Path("day.dat"));
    w->btnOpenSaveLogFileClick();
    ASSERT_NE(w->History.Recorder, nullptr);
    const QString side = QString::fromStdString(w->History.Recorder->GetTextPath());
    ASSERT_EQ(side, Path("day.txt"));
    const QByteArray sideBefore = Read(side);
    dialogs.savePaths.push_back(Path("day.csv"));
    w->mniN3Click();
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_TRUE(dialogs.messages[1].contains(QStringLiteral("这是正在使用的记录文件")))
        << dialogs.messages[1].toStdString();
    EXPECT_EQ(Read(side), sideBefore);
    EXPECT_TRUE(shell.opened.isEmpty());
    w->btnOpenSaveLogFileClick();
}

TEST_F(HistoryTest, TheAnalyzerOpensModally)
{
    QString caption;
    dialogs.onModal = [&](QDialog* d) {
        if (auto* dlg = qobject_cast<TfrmDecode*>(d)) caption = dlg->windowTitle();
        return 2;
    };
    w->mniDecodeClick();
    EXPECT_EQ(caption, QStringLiteral("澄岳激光数据解析工具"));
}
