// Recording, history browsing, the distance export and the frame analyzer
// of the main window.
#include "KLBDlg.h"

#include "app/DisplayModeDlg.h"
#include "app/ImageList.h"
#include "app/StatusPanels.h"
#include "decode/DecodeDlg.h"
#include "graph/GraphImage.h"
#include "graph/Lasergraph.h"
#include "platform/Services.h"
#include "record/FilePaths.h"
#include "record/History.h"
#include "record/Logfile.h"
#include "record/TextExport.h"
#include "record/TimeIndex.h"
#include "record/ZipArchive.h"
#include "record/progressDlg.h"

#include <QAction>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <new>
#include <vector>

namespace {

// A stop that waits longer than this for the packing shows the progress window.
constexpr uint32_t kPackWaitBeforeProgressMs = 300;
constexpr const char* kMsgPackingSegment = QT_TRANSLATE_NOOP("TfrmKLB", "正在压缩保存数据文件，请稍候...");

QString U(const char* utf8) { return QString::fromUtf8(utf8); }
QString U(const std::string& utf8) { return QString::fromStdString(utf8); }
std::string S(const QString& text) { return text.toStdString(); }

// What the file panel adds when the file's time index was refused.
QString TimeIndexNote(klb::TimeIndexStatus status)
{
    return status == klb::TimeIndexStatus::Damaged
               ? TfrmKLB::tr(" （%1）").arg(U(klb::Translate("TimeIndex", klb::kMsgTimeIndexDamaged)))
               : QString();
}

}  // namespace

void TfrmKLB::CreateProgressWindow()
{
    if (!frmFileProcess) frmFileProcess = new TfrmFileProcess(this);
}

// ===========================================================================
// Recording
// ===========================================================================

void TfrmKLB::btnOpenSaveLogFileClick()
{
    if (Recorder) {
        StopRecording();
        SetFilePanel(QString());
        SetButtonImage(btnOpenSaveLogFile, klb::imgSaveData);
        btnOpenSaveLogFile->setToolTip(tr("保存数据"));
        return;
    }
    QString chosen;
    if (!klb::Dialogs().SaveFileName(this, U(klb::HistoryText(klb::kSaveRecordingFilter)),
                                     U(klb::ExtractFilePath(S(LaserPath))), chosen))
        return;
    const std::string zipPath = klb::ChangeFileExt(S(chosen), ".Zip");
    if (klb::FileExists(zipPath)) {
        klb::Dialogs().ShowMessage(this, U(klb::FormatArgs(klb::HistoryText(klb::kMsgArchiveExists), {zipPath})));
        return;
    }
    Recorder = new (std::nothrow)
        TLogFile(S(chosen), klb::kRecorderBufferBytes, klb::kRecorderSegmentBytes, klb::kRecorderArchiveRing);
    if (Recorder && !Recorder->IsOpen()) {
        delete Recorder;
        Recorder = nullptr;
    }
    SetFilePanel(Recorder ? U(zipPath) : U(klb::kMsgRecorderFailed));
    if (Recorder) {
        SetButtonImage(btnOpenSaveLogFile, klb::imgCloseLog);
        btnOpenSaveLogFile->setToolTip(tr("关闭日志文件"));
    }
}

void TfrmKLB::StopRecording()
{
    if (!Recorder) return;
    if (ReconnectWaiting) {
        if (const auto gap = Watch.GapSoFar(Now())) WriteGap(*gap);
    } else if (Watch.OnTrial()) {
        Watch.Proven();
        WriteProof();
    }
    // The last segment is packed, after any pack still running, on the
    // recorder's packing thread. A wait longer than a moment shows the
    // progress window and keeps the window alive; the recorder is detached
    // first so that no tick writes into it meanwhile, and the controls that
    // could start another recording, load or close are held as during a load.
    // Once the window is being destroyed, the wait shows nothing.
    TLogFile* recorder = Recorder;
    Recorder = nullptr;
    const bool interactive = !Destroyed && frmFileProcess && !LoadInProgress;
    bool shown = false;
    recorder->Close([&](uint32_t waitedMs) {
        if (!interactive) return;
        if (!shown) {
            if (waitedMs < kPackWaitBeforeProgressMs) return;
            shown = true;
            LoadInProgress = true;
            SetLoadControlsEnabled(false);
            frmFileProcess->show();
        }
        frmFileProcess->SetProgress(tr(kMsgPackingSegment), 0, 0);  // lets pending events run
    });
    if (shown) {
        frmFileProcess->close();
        LoadInProgress = false;
        SetLoadControlsEnabled(true);
    }
    std::string notice;
    QStringList notices;
    while (recorder->TakeFailureNotice(notice)) notices << U(notice);
    delete recorder;
    if (!notices.isEmpty() && !Destroyed) klb::Dialogs().ShowMessage(this, notices.join(QLatin1Char('\n')));
    if (shown && CloseAfterLoad) QTimer::singleShot(0, this, [this] { close(); });
}

void TfrmKLB::RecorderWrite(const uint8_t* data, int count)
{
    Recorder->Write(data, static_cast<uint32_t>(count));
    std::string notice;
    if (!Recorder->TakeFailureNotice(notice)) return;
    // The recorder reports a loss once per episode. Say it after the cycle
    // has finished: a modal box inside the cycle would run the next ticks
    // from within this one.
    QTimer::singleShot(0, this, [this, text = U(notice)] { klb::Dialogs().ShowMessage(this, text); });
}

// ===========================================================================
// History
// ===========================================================================

void TfrmKLB::btnOpenFileClick()
{
    if (!Records.Nodes) {
        klb::Dialogs().ShowMessage(this, U(klb::HistoryText(klb::kMsgNodesAbsent)));
        return;
    }
    if (LoadInProgress) return;
    QString chosen;
    if (!klb::Dialogs().OpenFileName(this, U(klb::HistoryText(klb::kOpenHistoryFilter)),
                                     U(klb::ExtractFilePath(S(LaserPath))), chosen))
        return;
    LaserPath = chosen;
    if (klb::IsArchivePath(S(chosen))) {
        ZipEntryIndex = 0;
        OpenZipEntry(0);
    } else {
        const klb::TimeIndexStatus times = LoadDataFile(chosen);
        btnLogNext->setEnabled(false);
        btnLogPrev->setEnabled(false);
        ZipEntryCount = 0;
        SetFilePanel(chosen + TimeIndexNote(times));
    }
}

void TfrmKLB::OpenZipEntry(int32_t index)
{
    // The entry is read straight into memory: nothing is extracted into the
    // archive's folder, so no file of the operator's is touched and no entry
    // name becomes a path.
    // An archive of the running recording may be half appended by its
    // packing thread: the pack (a fraction of a second) is let finish first.
    if (Recorder && Recorder->Packing()) Recorder->WaitForPacks();
    klb::TZipReader zip;
    if (!zip.Open(S(LaserPath))) {
        klb::Dialogs().ShowMessage(this, U(zip.ErrorText()));
        return;
    }
    const std::vector<int32_t> data = klb::DataEntries(zip);
    ZipEntryCount = static_cast<int32_t>(data.size());
    if (index < 0 || index >= ZipEntryCount) return;
    const int32_t entry = data[static_cast<size_t>(index)];
    const std::string name = zip.Entries()[static_cast<size_t>(entry)].Name;
    std::vector<uint8_t> bytes;
    if (!zip.ReadEntry(entry, bytes)) {
        klb::Dialogs().ShowMessage(this, U(zip.ErrorText()));
        return;
    }
    klb::TTimeIndex times;
    const klb::TimeIndexStatus timesRead = klb::ReadTimeIndex(zip, entry, times);
    zip.Close();
    LoadRecords(bytes, &times);
    std::vector<uint8_t>().swap(bytes);
    SetFilePanel(U(klb::ZipEntryPanelText(S(LaserPath), index, ZipEntryCount, name)) + TimeIndexNote(timesRead));
    const klb::StepButtons steps = klb::StepButtonsFor(index, ZipEntryCount);
    btnLogNext->setEnabled(steps.Next);
    btnLogPrev->setEnabled(steps.Prev);
}

klb::TimeIndexStatus TfrmKLB::LoadDataFile(const QString& path)
{
    std::vector<uint8_t> bytes;
    const klb::ReadFileStatus status = klb::ReadWholeFile(S(path), bytes);
    if (status != klb::ReadFileStatus::Ok) {
        klb::Dialogs().ShowMessage(this, U(klb::ReadFileMessage(status)));
        return klb::TimeIndexStatus::Absent;
    }
    klb::TTimeIndex times;
    const klb::TimeIndexStatus timesRead = klb::ReadTimeIndexFile(S(path), bytes.size(), times);
    LoadRecords(bytes, &times);
    return timesRead;
}

void TfrmKLB::SetLoadControlsEnabled(bool enabled)
{
    // While a load decodes, the progress reports let events through: keep
    // every control that reads or changes the record array or the view away
    // from it. The acquisition cycle checks LoadInProgress and still records.
    ToolBar1->setEnabled(enabled);
    pnlBottom->setEnabled(enabled);
    mniN3->setEnabled(enabled);
    mniDisplayMode->setEnabled(enabled);
    if (frmDisplayMode) frmDisplayMode->SetRecordsAvailable(enabled);
    mniDecode->setEnabled(enabled);
    mniSetPara->setEnabled(enabled);
}

void TfrmKLB::LoadRecords(const std::vector<uint8_t>& bytes, const klb::TTimeIndex* times)
{
    const uint64_t n = bytes.size();
    LoadInProgress = true;
    Cycle.FlushCarry(CycleRoute());
    SetLoadControlsEnabled(false);
    const bool showProgress = frmFileProcess && n >= 262144;
    if (showProgress) frmFileProcess->show();

    HistoryTimes.Clear();
    if (!Records.PrepareForFile(n)) klb::Dialogs().ShowMessage(this, U(klb::HistoryText(klb::kMsgNodesNoMemory)));
    IDecodeProgress* const progress = showProgress ? frmFileProcess : nullptr;
    if (Records.Nodes && Decoder) {
        // Without a time index, one decode of the whole (the fastest).
        if (times && !times->Empty())
            Records.NodeCount = klb::DecodeWithTimes(*Decoder, Records.Nodes, Records.NodeCapacity, bytes.data(),
                                                     static_cast<int32_t>(n), DisMax, *times, HistoryTimes, progress);
        else
            Records.NodeCount = Decoder->DecodeStream(Records.Nodes, Records.NodeCapacity, bytes.data(),
                                                      static_cast<int32_t>(n), DisMax, progress);
    }
    HistoryTimesEpoch = Records.Epoch;
    HistoryTimesDropped = Records.Dropped;

    if (showProgress) frmFileProcess->close();
    LoadInProgress = false;
    SetLoadControlsEnabled(true);
    if (CloseAfterLoad) QTimer::singleShot(0, this, [this] { close(); });

    if (Records.NodeCount > 0) {
        ViewStart = 0;
        if (Graph) ViewWidth = Graph->GetVisibleCount();
        RedrawView();
        UpdateScrollBar();
        LiveDisplay = false;
        UpdatePauseButton();
    } else {
        klb::Dialogs().ShowMessage(this, U(klb::HistoryText(klb::kMsgFileNoData)));
    }
}

int64_t TfrmKLB::RecordTime(int32_t i) const
{
    if (HistoryTimes.Empty() || Records.Epoch != HistoryTimesEpoch || Records.Dropped != HistoryTimesDropped)
        return klb::kNoTime;
    return HistoryTimes.At(i);
}

void TfrmKLB::btnLogPrevClick()
{
    if (LoadInProgress || ZipEntryCount < 2) return;
    if (ZipEntryIndex != 0) {
        --ZipEntryIndex;
        OpenZipEntry(ZipEntryIndex);
    }
}

void TfrmKLB::btnLogNextClick()
{
    if (LoadInProgress) return;
    if (ZipEntryIndex + 1 < ZipEntryCount) {
        ++ZipEntryIndex;
        OpenZipEntry(ZipEntryIndex);
    }
}

void TfrmKLB::scrlbrHisLogChange()
{
    if (!ScrollArmed || LoadInProgress) return;
    const int position = scrlbrHisLog->value();
    if (position < Records.NodeCount && position != ViewStart) {
        ViewStart = position;
        RedrawView();
    }
}

// ===========================================================================
// Export and analyzer
// ===========================================================================

std::vector<std::string> TfrmKLB::FilesInUse() const
{
    std::vector<std::string> files{S(LaserPath)};
    if (Recorder)
        files.insert(files.end(), {Recorder->GetSegmentPath(), Recorder->GetZipPath(), Recorder->GetTextPath()});
    return files;
}

void TfrmKLB::mniN3Click()
{
    if (LoadInProgress) return;
    if (Records.NodeCount <= 0) {
        klb::Dialogs().ShowMessage(this, tr("无数据"));
        return;
    }
    QString chosen;
    if (!klb::Dialogs().SaveFileName(this, QString(), U(klb::ExtractFilePath(S(LaserPath))), chosen)) return;
    const std::string path = klb::ExportTextPath(S(chosen));
    std::string error;
    if (!klb::WriteDistanceText(path, Records.Nodes, Records.NodeCount, error, klb::IdentifyFiles(FilesInUse()))) {
        klb::Dialogs().ShowMessage(this, U(error));
        return;
    }
    if (!klb::Services().shell->OpenDocument(U(path)))
        klb::Dialogs().ShowMessage(this, tr("距离数据已导出到：\n%1\n（没有可以打开它的程序）").arg(U(path)));
}

void TfrmKLB::mniDisplayModeClick()
{
    if (LoadInProgress) return;
    if (!frmDisplayMode) frmDisplayMode = new TfrmDisplayMode(Records, SettingsFile, this);
    frmDisplayMode->FilesInUse = [this] { return FilesInUse(); };
    // The view first, so the window draws once, as it opens.
    ShowInModeWindow(LiveDisplay, true);
    frmDisplayMode->show();
    frmDisplayMode->raise();
    frmDisplayMode->activateWindow();
}

void TfrmKLB::mniDecodeClick()
{
    auto* dlg = new TfrmDecode(this);
    klb::Dialogs().ExecModal(dlg);
    delete dlg;
}
