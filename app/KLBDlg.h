#pragma once
// The workstation's main window: tool bar, readout strip, Graph/Set/Power
// notebook, history bar and status panels; it owns the serial engine, the
// decoder, the renderer, the recorder and the record array, and shows what
// the acquisition cycle (app/Acquisition.h) takes from the engine every
// 150 ms.

#include "app/Acquisition.h"
#include "app/HistorySession.h"
#include "app/RecordArray.h"
#include "app/SetPage.h"
#include "decode/Lasernode.h"
#include "platform/Language.h"
#include "platform/LineWatch.h"
#include "platform/SettingsLocation.h"
#include "record/TimeIndex.h"
#include "serial/SerialPort.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QScrollBar;
class QStackedWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;
class TCanvas;
class TGraphImage;
class TLaserGraph;
class TLogFile;
class TStatusPanels;
class TfrmFileProcess;
class TfrmDisplayMode;

namespace klb {
class IniFile;
}  // namespace klb

class TfrmKLB : public QMainWindow,
                public ISerialPortOwner,
                protected klb::IAcquisitionPort,
                protected klb::IAcquisitionSink,
                protected ISetPagePort {
    Q_OBJECT
public:
    static constexpr int InitialCapacity = 1000000;

    // settingsPath: the settings file; empty = beside the executable.
    explicit TfrmKLB(const QString& settingsPath = QString(), QWidget* parent = nullptr);
    // The settings file as chosen, with what the operator is told about it.
    explicit TfrmKLB(const klb::SettingsChoice& settings, QWidget* parent = nullptr);
    ~TfrmKLB() override;

    // ---- start-up and shutdown ------------------------------------------
    void FormCreate();
    void FormDestroy();
    // Creates the file progress window (after the main window, at start-up).
    void CreateProgressWindow();
    TfrmFileProcess* frmFileProcess = nullptr;

    // ---- connection -----------------------------------------------------
    void ConnectActionExecute();
    void DisconnectActionExecute();
    // Returns the bytes not kept (keepReceived false: a line that ended on trial).
    uint64_t CloseConnection(bool keepReceived = true);
    void UpdateConnectButtons();
    void btnComConnectClick();
    void btnSetPageClick();
    void mniSetParaClick();
    void mniUpdateClick();
    void mniDecodeClick();

    // ---- status bar -----------------------------------------------------
    void statMainMouseDown(int x);
    void statMainDblClick();
    int PanelAt(int x) const;
    void ShowAbout();
    void ShowDataFormat();
    void UpdateComPanel();
    void UpdateZoomPanel();
    void UpdateRangePanel(int first);
    void SetFilePanel(const QString& text);
    QString AboutText() const;

    // ---- acquisition cycle ----------------------------------------------
    // One tick of the cycle, and what it found applied to the window.
    void tmrComportTimer();
    // The graph, the range panel and the readout label with the newest records.
    void RefreshReadout() override;
    void UpdateRatePanels();
    void btnPauseDisplayClick();
    void UpdatePauseButton();
    void btnResetBaseClick();
    void UpdateScrollBar();
    // Every block read while the Set page shows, handed to the page.
    void CollectSetPageBytes(const uint8_t* data, int count) override;

    // ---- Set page (SetPage.cpp) --------------------------------------------
    TSetPage* pgSet = nullptr;

    // ---- graph interaction ----------------------------------------------
    void RedrawView();
    int IndexDelta(int a, int b) const;
    void ButtonTimeZoomUpClick();
    void ButtonTimeZoomDownClick();
    void btnZoomUpDis1Click();
    void btnZoomDownDis1Click();
    void FormResize();
    void Image2MouseDown(Qt::MouseButton button, int x, int y);
    void Image2MouseMove(int x, int y);
    void Image2MouseUp();
    void FormMouseWheelDown(const QPoint& globalPos);
    void FormMouseWheelUp(const QPoint& globalPos);

    // ---- recording, history, export -------------------------------------
    void btnOpenSaveLogFileClick();
    void StopRecording();
    void RecorderWrite(const uint8_t* data, int count);
    void btnOpenFileClick();
    // Entry `index` of the archive's data entries (its time indexes are
    // not counted: they are read with the entry they belong to).
    void OpenZipEntry(int32_t index);
    // A raw segment, with the time index beside it (PATH.tix) when there is one.
    klb::TimeIndexStatus LoadDataFile(const QString& path);
    void btnLogPrevClick();
    void btnLogNextClick();
    void scrlbrHisLogChange();
    void mniN3Click();
    // Opens the display-mode window (or brings it to the front).
    void mniDisplayModeClick();
    // The display-mode window, once opened; it closes by hiding.
    QPointer<TfrmDisplayMode> frmDisplayMode;
    // Decodes a whole file's bytes into the record array and shows them
    // (the common end of LoadDataFile and OpenZipEntry); with a time index,
    // the records' times go to the history session.
    void LoadRecords(const std::vector<uint8_t>& bytes, const klb::TTimeIndex* times = nullptr);
    // The recording being written and the history file being browsed.
    klb::THistorySession History;
    // The host's UTC time of the loaded record `i` (klb::kNoTime: none).
    int64_t RecordTime(int32_t i) const { return History.RecordTime(i, Records); }
    // True while a history file is read and decoded: the record array, its
    // count and the view belong to the load until it ends.
    bool LoadInProgress = false;
    bool CloseAfterLoad = false;

    // ---- settings ---------------------------------------------------------
    void LoadSettings();
    void SaveSettings();
    // The graph menu's language choice: writes `setting` ("zh", "en" or
    // "auto") as `[Main] Language=` into the settings file; the texts change
    // at the next start, when the catalogue is installed before the first
    // window.
    void mniLanguageClick(const char* setting);
    // Checks the choice the settings file holds, read again each time the
    // menu opens.
    void UpdateLanguageMarks();
    QString SettingsPath() const { return SettingsFile; }

    // The text shown when a port cannot be opened: the fixed first line and,
    // where the system tells, the reason beneath it (held by which program,
    // no permission and the device's group, device gone).
    static QString OpenFailedText(unsigned port, const std::string& device, int error,
                                  klb::AddressError why = klb::AddressError::None);
    // What the operator is told once about a network port's line settings;
    // empty when there is nothing to tell.
    static QString LineNoteText(klb::LineNote note, int reportedBaud);

    // ---- reconnect after the device drops off (AutoReconnect=1) -----------
    // The window waits for the lost device to come back (its by-id name
    // where it has one, else its path), reopens it with the same settings
    // and carries on; the gap goes into the recording's side text file.
    bool AutoReconnect = false;
    bool ReconnectWaiting = false;
    std::string ConnectedDevice;  // what the open engine opened, as watched for
    std::string WatchedDevice;  // while waiting
    // Polls the line being opened: the operator's connect to a network
    // port, and the reconnect's attempts.
    QTimer* tmrReconnect = nullptr;
    // The line being opened off the GUI thread (a network port's name
    // lookup, connection and negotiation).
    klb::LineOpening Opening;
    // The operator's connect to a network port is on its way.
    bool Connecting() const { return Opening.Active() && !ReconnectWaiting; }
    unsigned ConnectingPort = 0;
    int ConnectingBaud = 0;
    bool SetPageAfterConnect = false;  // the Set page was asked for with the port closed
    // Engines start on the line that opened; the settings every open uses.
    void FinishConnect();
    static klb::LineSetUp LineSetUpFor(int baud, bool keepDevice);
    static constexpr int ReconnectPollMs = 250;
    static constexpr int kReadoutMargin = 8;  // left and right of the readout label
    void tmrReconnectTimer();
    // Ends the wait. Restored: the line reopened; its gap line is written
    // once it proves itself (at once for a device). Otherwise the gap as it
    // stands goes into the open recording.
    void EndReconnectWait(bool restored);
    // The gap line of the line that proved itself, if it ended a gap.
    void WriteProof();
    void WriteGap(const klb::LineGap& gap);
    static klb::Moment Now();
    // The gap line of the side text file (GBK, CR LF), from the wall-clock
    // start and end and the length in milliseconds.
    static std::string GapLine(unsigned port, const QDateTime& start, const QDateTime& end, uint32_t lengthMs,
                               bool restored);

    // ---- serial engine owner ----------------------------------------------
    void PortLost(unsigned port) override;
    // The main window takes no action on the engine's event notifications.
    bool WantsPortNotifications() const override { return false; }
    // While the window reconnects by itself it tells a loss in the status
    // panel and the recording's side file: a box per loss would wait for a
    // click nobody gives at an unattended station.
    bool TellsDeviceLoss() const override { return AutoReconnect; }

    // ---- state shared across the window's parts ---------------------------
    // The records shown and browsed (Nodes, NodeCount, NodeCapacity), and
    // the cycle that fills them while a port is open.
    klb::TRecordArray Records{InitialCapacity};
    klb::TAcquisition Cycle{Records, *this, *this};
    TLaserGraph* Graph = nullptr;
    TLaserDecode* Decoder = nullptr;
    bool LiveDisplay = false;
    int32_t DisMax = 30000;
    uint8_t DataFormat = 3;
    TSerialPort* Port = nullptr;
    uint8_t PortNo = 0;
    int32_t BandRate = 115200;
    bool Dragging = false;
    int32_t DragLastX = 0;
    int32_t DragPanel = 0;
    int32_t StatusClickX = 0;
    int32_t ViewWidth = 0;
    int32_t ViewStart = 0;
    bool ScrollArmed = true;
    int32_t TimeZoom = 0;

    // Wheel counters (every fifth event acts).
    uint8_t WheelDownCount = 0;
    uint8_t WheelUpCount = 0;

    // ---- controls -------------------------------------------------------
    QToolBar* ToolBar1 = nullptr;
    QToolButton* btnOpenFile = nullptr;
    QToolButton* btnOpenSaveLogFile = nullptr;
    QToolButton* btnSetPage = nullptr;
    QToolButton* btnComConnect = nullptr;
    QToolButton* btnPauseDisplay = nullptr;
    QToolButton* btnResetBase = nullptr;
    QToolButton* ButtonTimeZoomUp = nullptr;
    QToolButton* ButtonTimeZoomDown = nullptr;
    QToolButton* btnZoomUpDis1 = nullptr;
    QToolButton* btnZoomDownDis1 = nullptr;
    QWidget* pnlDisplayMessage = nullptr;
    QLabel* LabelGraphData = nullptr;
    QWidget* pnlMain = nullptr;
    QStackedWidget* nbMain = nullptr;
    QWidget* pnlGragh = nullptr;
    TGraphImage* Image2 = nullptr;
    QWidget* pnlBottom = nullptr;
    QScrollBar* scrlbrHisLog = nullptr;
    QPushButton* btnLogPrev = nullptr;
    QPushButton* btnLogNext = nullptr;
    TStatusPanels* statMain = nullptr;
    QMenu* pm1 = nullptr;
    QAction* mniDecode = nullptr;
    QAction* mniN3 = nullptr;
    QAction* mniDisplayMode = nullptr;
    QAction* mniUpdate = nullptr;
    QAction* mniN1 = nullptr;
    QAction* mniSetPara = nullptr;
    // "语言 / Language": both words, so that it is found in either language;
    // its items name each language in itself.
    QMenu* mnuLanguage = nullptr;
    QAction* mniLanguage = nullptr;  // the submenu's item in pm1
    QAction* mniLangZh = nullptr;
    QAction* mniLangEn = nullptr;
    QAction* mniLangAuto = nullptr;  // the desktop's locale decides
    QTimer* tmrComport = nullptr;

    // Image index currently shown by the buttons whose picture switches.
    int ImageIndexOf(const QToolButton* button) const;

protected:
    // The engine calls the cycle makes; a test build replaces them with a
    // scripted source.
    virtual bool HasPort() const { return Port != nullptr; }
    int PortReadBytes(uint8_t* dst, int count) override;
    int32_t PortBytesReceived() const override;
    int64_t PortBytesDropped() const override;
    bool PortLineErrors(klb::LineErrorCounts& out) override;
    // Hands a block to the open recording (before it is decoded).
    void RecordBlock(const uint8_t* data, int count) override;
    // What the Set page asks of the window: the open port and DataFormat.
    bool CommandPortOpen() const override { return Port != nullptr; }
    void SendCommandBytes(const char* data, int count) override { Port->SendBytes(data, count); }
    uint8_t OutputType() const override { return DataFormat; }
    void SetOutputType(uint8_t type) override { DataFormat = type; }

    void closeEvent(QCloseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    QToolButton* AddToolButton(const char* name, const QString& hint, int image, bool enabled);
    void SetButtonImage(QToolButton* button, int image);
    // Fixes a button's width at `width`, or wider where its text needs it.
    static void FitButtonWidth(QPushButton* button, int width);
    // What the operator is told when the settings file cannot be written.
    QString SettingsNotSavedText(const klb::IniFile& ini) const;
    void SetPageIndex(int page);
    void SetLoadControlsEnabled(bool enabled);
    void WheelZoom(uint8_t& counter, const QPoint& globalPos, bool zoomIn);
    // A keyboard request for the graph's popup menu: the Menu key, Shift+F10,
    // or a context-menu event that no mouse press made (accessibility).
    static bool GraphMenuRequest(const QEvent* event);
    void ReturnToGraphPage();
    // Hands the view just drawn to the display-mode window while it is
    // open (or `opening`); nothing at all while it is closed.
    void ShowInModeWindow(bool live, bool opening = false);

    QString SettingsFile;
    klb::SettingsChoice SettingsPlace;
    bool Destroyed = false;
    // The pace of the attempts and the gap being waited out: a line that
    // ends within a second of opening continues the same gap, so a storm of
    // such connections is one line in the side file.
    klb::LineWatch Watch;
    uint32_t GapRecvCarry = 0;  // bytes the rate panel had counted at the loss
    // A new engine's start: its counters of dropped bytes and line errors.
    void ResetEngineWatch();
    // Where the cycle's blocks go as the window stands.
    klb::AcquisitionRoute CycleRoute() const;
    // What a tick or a drain leaves to show: the newest records, and the
    // news of a loss or of line errors (in a box after the cycle).
    void ApplyCycleResult(const klb::TickResult& result);
    void TellLoss(int64_t dropped);
    void TellLineErrors(const klb::LineErrorCounts& grown);
};
