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
    if (History.Recorder) {
        StopRecording();
        SetFilePanel(QString());
        SetButtonImage(btnOpenSaveLogFile, klb::imgSaveData);
        btnOpenSaveLogFile->setToolTip(tr("保存数据"));
        return;
    }
    QString chosen;
    if (!klb::Dialogs().SaveFileName(this, U(klb::HistoryText(klb::kSaveRecordingFilter)),
                                     U(klb::ExtractFilePath(S(History.LaserPath))), chosen))
        return;
    std::string zipPath;
    const auto started = History.StartRecording(S(chosen), zipPath);
    if (started == klb::THistorySession::StartOutcome::ArchiveExists) {
        klb::Dialogs().ShowMessage(this, U(klb::FormatArgs(klb::HistoryText(klb::kMsgArchiveExists), {zipPath})));
        return;
    }
    SetFilePanel(History.Recorder ? U(zipPath) : U(klb::kMsgRecorderFailed));
    if (History.Recorder) {
        SetButtonImage(btnOpenSaveLogFile, klb::imgCloseLog);
        btnOpenSaveLogFile->setToolTip(tr("关闭日志文件"));
    }
}

void TfrmKLB::StopRecording()
{
    if (!History.Recorder) return;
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
    const std::unique_ptr<TLogFile> recorder = History.DetachRecorder();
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
    if (!notices.isEmpty() && !Destroyed) klb::Dialogs().ShowMessage(this, notices.join(QLatin1Char('\n')));
    if (shown && CloseAfterLoad) QTimer::singleShot(0, this, [this] { close(); });
}

void TfrmKLB::RecorderWrite(const uint8_t* data, int count)
{
    std::string notice;
    if (!History.Write(data, count, notice)) return;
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
                                     U(klb::ExtractFilePath(S(History.LaserPath))), chosen))
        return;
    History.LaserPath = chosen;
    if (klb::IsArchivePath(S(chosen))) {
        History.ZipEntryIndex = 0;
        OpenZipEntry(0);
    } else {
        const klb::TimeIndexStatus times = LoadDataFile(chosen);
        btnLogNext->setEnabled(false);
        btnLogPrev->setEnabled(false);
        History.ZipEntryCount = 0;
        SetFilePanel(chosen + TimeIndexNote(times));
    }
}

void TfrmKLB::OpenZipEntry(int32_t index)
{
    klb::HistoryRead read = History.ReadArchiveEntry(index);
    if (!read.ok) {
        if (!read.error.empty()) klb::Dialogs().ShowMessage(this, U(read.error));
        return;
    }
    LoadRecords(read.bytes, &read.times);
    std::vector<uint8_t>().swap(read.bytes);
    SetFilePanel(U(klb::ZipEntryPanelText(S(History.LaserPath), index, History.ZipEntryCount, read.entryName)) +
                 TimeIndexNote(read.timesStatus));
    const klb::StepButtons steps = klb::StepButtonsFor(index, History.ZipEntryCount);
    btnLogNext->setEnabled(steps.Next);
    btnLogPrev->setEnabled(steps.Prev);
}

klb::TimeIndexStatus TfrmKLB::LoadDataFile(const QString& path)
{
    klb::HistoryRead read = History.ReadDataFile(S(path));
    if (!read.ok) {
        klb::Dialogs().ShowMessage(this, U(read.error));
        return klb::TimeIndexStatus::Absent;
    }
    LoadRecords(read.bytes, &read.times);
    return read.timesStatus;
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

    History.Times().Clear();
    if (!Records.PrepareForFile(n)) klb::Dialogs().ShowMessage(this, U(klb::HistoryText(klb::kMsgNodesNoMemory)));
    IDecodeProgress* const progress = showProgress ? frmFileProcess : nullptr;
    if (Records.Nodes && Decoder) {
        // Without a time index, one decode of the whole (the fastest).
        if (times && !times->Empty())
            Records.NodeCount =
                klb::DecodeWithTimes(*Decoder, Records.Nodes, Records.NodeCapacity, bytes.data(),
                                     static_cast<int32_t>(n), DisMax, *times, History.Times(), progress);
        else
            Records.NodeCount = Decoder->DecodeStream(Records.Nodes, Records.NodeCapacity, bytes.data(),
                                                      static_cast<int32_t>(n), DisMax, progress);
    }
    History.TimesDecodedInto(Records);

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

void TfrmKLB::btnLogPrevClick()
{
    if (LoadInProgress || History.ZipEntryCount < 2) return;
    if (History.ZipEntryIndex != 0) {
        --History.ZipEntryIndex;
        OpenZipEntry(History.ZipEntryIndex);
    }
}

void TfrmKLB::btnLogNextClick()
{
    if (LoadInProgress) return;
    if (History.ZipEntryIndex + 1 < History.ZipEntryCount) {
        ++History.ZipEntryIndex;
        OpenZipEntry(History.ZipEntryIndex);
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

void TfrmKLB::mniN3Click()
{
    if (LoadInProgress) return;
    if (Records.NodeCount <= 0) {
        klb::Dialogs().ShowMessage(this, tr("无数据"));
        return;
    }
    QString chosen;
    if (!klb::Dialogs().SaveFileName(this, QString(), U(klb::ExtractFilePath(S(History.LaserPath))), chosen)) return;
    const std::string path = klb::ExportTextPath(S(chosen));
    std::string error;
    if (!klb::WriteDistanceText(path, Records.Nodes, Records.NodeCount, error,
                                klb::IdentifyFiles(History.FilesInUse()))) {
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
    frmDisplayMode->FilesInUse = [this] { return History.FilesInUse(); };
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
