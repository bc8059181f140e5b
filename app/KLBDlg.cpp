#include "KLBDlg.h"

#include "app/AccessibleViews.h"
#include "app/BuildInfo.h"
#include "app/DisplayModeDlg.h"
#include "app/ImageList.h"
#include "app/MainWindowSettings.h"
#include "app/StatusPanels.h"
#include "graph/GraphImage.h"
#include "graph/Lasergraph.h"
#include "platform/IniFile.h"
#include "platform/LineErrors.h"
#include "platform/NetSerialLine.h"
#include "platform/PortAddress.h"
#include "platform/Services.h"
#include "platform/SettingsLocation.h"
#include "record/GapLine.h"
#include "record/Logfile.h"
#include "record/TextExport.h"
#include "serial/SetPortDlg.h"
#include "upgrade/IAPDlg.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace {

const char* const kImageProperty = "klbImageIndex";

klb::SettingsChoice SettingsFor(const QString& settingsPath)
{
    // Beside the executable where that can be written, else the operator's
    // own; the same file the upgrade window and the COM port map use.
    if (settingsPath.isEmpty()) return klb::ProcessSettings();
    klb::SettingsChoice given;
    given.path = settingsPath.toStdString();
    return given;
}

// Between the items of a list inside a sentence ("帧错误 3 次，校验错误 1 次").
QString ListSeparator() { return TfrmKLB::tr("，", "between the items of a list"); }

}  // namespace

// ===========================================================================
// Construction and controls
// ===========================================================================

TfrmKLB::TfrmKLB(const QString& settingsPath, QWidget* parent) : TfrmKLB(SettingsFor(settingsPath), parent) {}

TfrmKLB::TfrmKLB(const klb::SettingsChoice& settings, QWidget* parent)
    : QMainWindow(parent), SettingsFile(QString::fromStdString(settings.path)), SettingsPlace(settings)
{
    setObjectName(QStringLiteral("frmKLB"));
    BuildControls();
    pgSet = new TSetPage(*this, nbMain);
    nbMain->insertWidget(1, pgSet);
    // Tab on the Set page: the log, the history buttons, then the fields.
    setTabOrder(pgSet->mmoLog, btnLogPrev);
    setTabOrder(btnLogPrev, btnLogNext);

    // Defaults, once the controls exist.
    Port = nullptr;
    DisMax = 30000;
    DataFormat = 3;
    tmrComport->start();
    TimeZoom = 0;
    LiveDisplay = false;
    UpdatePauseButton();
    scrlbrHisLog->setEnabled(false);
    Dragging = false;
    UpdateComPanel();
    UpdateZoomPanel();
    SetPageIndex(0);
}

TfrmKLB::~TfrmKLB() { FormDestroy(); }

QToolButton* TfrmKLB::AddToolButton(const char* name, const QString& hint, int image, bool enabled)
{
    auto* b = new QToolButton(ToolBar1);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setFixedSize(43, 42);
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setAutoRaise(true);
    SetButtonImage(b, image);
    b->setEnabled(enabled);
    ToolBar1->addWidget(b);
    return b;
}

void TfrmKLB::FitButtonWidth(QPushButton* button, int width)
{
    // Room for the button's frame and padding around the text.
    constexpr int kTextPadding = 10;
    const int needed = button->fontMetrics().horizontalAdvance(button->text()) + 2 * kTextPadding;
    button->setFixedWidth(std::max(width, needed));
}

void TfrmKLB::SetButtonImage(QToolButton* button, int image)
{
    button->setProperty(kImageProperty, image);
    button->setIcon(klb::ImageList1(image));
}

int TfrmKLB::ImageIndexOf(const QToolButton* button) const
{
    QVariant v = button->property(kImageProperty);
    return v.isValid() ? v.toInt() : -1;
}

void TfrmKLB::BuildControls()
{
    setWindowTitle(tr("澄岳激光雷达点云数据采集分析系统V7.08.00"));

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(32, 32));
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    using namespace klb;
    btnOpenFile = AddToolButton("btnOpenFile", tr("打开历史文件"), imgOpenFile, true);
    btnOpenSaveLogFile = AddToolButton("btnOpenSaveLogFile", tr("保存数据"), imgSaveData, true);
    ToolBar1->addSeparator();
    btnSetPage = AddToolButton("btnSetPage", tr("进入设置界面"), imgSetPage, true);
    btnComConnect = AddToolButton("btnComConnect", tr("打开串口"), imgPortClosed, true);
    ToolBar1->addSeparator();
    btnPauseDisplay = AddToolButton("btnPauseDisplay", QString(), imgStart, false);
    btnResetBase = AddToolButton("btnResetBase", tr("清除接收数据"), imgResetBase, false);
    ToolBar1->addSeparator();
    ButtonTimeZoomUp = AddToolButton("ButtonTimeZoomUp", tr("时间放大"), imgTimeZoomUp, true);
    ButtonTimeZoomDown = AddToolButton("ButtonTimeZoomDown", tr("时间缩小"), imgTimeZoomDown, true);
    btnZoomUpDis1 = AddToolButton("btnZoomUpDis1", tr("放大距离"), imgDistZoomUp, true);
    btnZoomDownDis1 = AddToolButton("btnZoomDownDis1", tr("缩小距离"), imgDistZoomDown, true);

    connect(btnOpenFile, &QToolButton::clicked, this, [this] { btnOpenFileClick(); });
    connect(btnOpenSaveLogFile, &QToolButton::clicked, this, [this] { btnOpenSaveLogFileClick(); });
    connect(btnSetPage, &QToolButton::clicked, this, [this] { btnSetPageClick(); });
    connect(btnComConnect, &QToolButton::clicked, this, [this] { btnComConnectClick(); });
    connect(btnPauseDisplay, &QToolButton::clicked, this, [this] { btnPauseDisplayClick(); });
    connect(btnResetBase, &QToolButton::clicked, this, [this] { btnResetBaseClick(); });
    connect(ButtonTimeZoomUp, &QToolButton::clicked, this, [this] { ButtonTimeZoomUpClick(); });
    connect(ButtonTimeZoomDown, &QToolButton::clicked, this, [this] { ButtonTimeZoomDownClick(); });
    connect(btnZoomUpDis1, &QToolButton::clicked, this, [this] { btnZoomUpDis1Click(); });
    connect(btnZoomDownDis1, &QToolButton::clicked, this, [this] { btnZoomDownDis1Click(); });

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);

    // Readout strip.
    pnlDisplayMessage = new QWidget(central);
    pnlDisplayMessage->setObjectName(QStringLiteral("pnlDisplayMessage"));
    pnlDisplayMessage->setFixedHeight(45);
    // The readout is placed by hand (see eventFilter), not by a layout: its
    // text changes on every cycle, and a label in a layout asks the whole
    // window to lay itself out again each time.
    pnlDisplayMessage->installEventFilter(this);
    LabelGraphData = new QLabel(pnlDisplayMessage);
    LabelGraphData->setObjectName(QStringLiteral("LabelGraphData"));
    QFont readoutFont = LabelGraphData->font();
    readoutFont.setPixelSize(24);
    LabelGraphData->setFont(readoutFont);
    column->addWidget(pnlDisplayMessage);

    // Notebook.
    pnlMain = new QWidget(central);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    auto* mainLayout = new QVBoxLayout(pnlMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    nbMain = new QStackedWidget(pnlMain);
    nbMain->setObjectName(QStringLiteral("nbMain"));
    mainLayout->addWidget(nbMain);
    column->addWidget(pnlMain, 1);

    pnlGragh = new QWidget(nbMain);
    pnlGragh->setObjectName(QStringLiteral("pnlGragh"));
    pnlGragh->setAccessibleName(QStringLiteral("Graph"));
    Image2 = new TGraphImage(pnlGragh);
    Image2->setObjectName(QStringLiteral("Image2"));
    // Reachable from the keyboard and by accessibility tools: the Menu key
    // or Shift+F10 opens the popup menu, as a right-click in its corner does.
    Image2->setAccessibleName(tr("距离曲线图"));
    Image2->setAccessibleDescription(tr("菜单键或 Shift+F10 打开图形菜单"));
    Image2->setFocusPolicy(Qt::StrongFocus);
    Image2->installEventFilter(this);
    Image2->move(0, 0);
    pnlGragh->installEventFilter(this);
    connect(Image2, &TGraphImage::MouseDown, this,
            [this](Qt::MouseButton b, int x, int y) { Image2MouseDown(b, x, y); });
    connect(Image2, &TGraphImage::MouseMove, this, [this](int x, int y) { Image2MouseMove(x, y); });
    connect(Image2, &TGraphImage::MouseUp, this, [this](Qt::MouseButton, int, int) { Image2MouseUp(); });
    nbMain->addWidget(pnlGragh);

    auto* powerPage = new QWidget(nbMain);
    powerPage->setObjectName(QStringLiteral("Power"));
    powerPage->setAccessibleName(QStringLiteral("Power"));
    nbMain->addWidget(powerPage);

    // History bar.
    pnlBottom = new QWidget(central);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(25);
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    scrlbrHisLog = new QScrollBar(Qt::Horizontal, pnlBottom);
    scrlbrHisLog->setObjectName(QStringLiteral("scrlbrHisLog"));
    scrlbrHisLog->setMinimum(0);
    scrlbrHisLog->setPageStep(0);
    bottom->addWidget(scrlbrHisLog, 1);
    btnLogPrev = new QPushButton(tr("上一个"), pnlBottom);
    btnLogPrev->setObjectName(QStringLiteral("btnLogPrev"));
    FitButtonWidth(btnLogPrev, 75);
    btnLogPrev->setEnabled(false);
    bottom->addWidget(btnLogPrev);
    btnLogNext = new QPushButton(tr("下一个"), pnlBottom);
    btnLogNext->setObjectName(QStringLiteral("btnLogNext"));
    FitButtonWidth(btnLogNext, 75);
    btnLogNext->setEnabled(false);
    bottom->addWidget(btnLogNext);
    column->addWidget(pnlBottom);
    connect(scrlbrHisLog, &QScrollBar::valueChanged, this, [this](int) { scrlbrHisLogChange(); });
    connect(btnLogPrev, &QPushButton::clicked, this, [this] { btnLogPrevClick(); });
    connect(btnLogNext, &QPushButton::clicked, this, [this] { btnLogNextClick(); });

    // Status bar.
    klb::InstallAccessibleViews();
    statMain = new TStatusPanels({100, 60, 150, 150, 350, 190, 60, 18, 80, 50}, this);
    statMain->setAccessibleName(tr("状态栏"));
    {
        static const char* const names[] = {QT_TR_NOOP("串口"), QT_TR_NOOP("时间缩放"), QT_TR_NOOP("显示范围"),
                                            QT_TR_NOOP("备用"), QT_TR_NOOP("文件"),     QT_TR_NOOP("接收字节"),
                                            QT_TR_NOOP("版本"), QT_TR_NOOP("数据格式"), QT_TR_NOOP("编译日期"),
                                            QT_TR_NOOP("状态")};
        for (int i = 0; i < 10; ++i) statMain->SetPanelName(i, tr(names[i]));
    }
    statMain->SetPanelText(4, QStringLiteral("No File Opened!"));
    statMain->SetPanelText(5, QStringLiteral("Recv:0"));
    statMain->SetPanelText(6, QStringLiteral("Build 19"));
    statMain->SetPanelText(7, QStringLiteral("0"));
    // The port panel's longest texts (COM numbers go up to 99), in the
    // language shown.
    statMain->FitPanel(0, tr("COM%1 等待重连").arg(99));
    statMain->FitPanel(0, QStringLiteral("COM99,921600"));
    connect(statMain, &TStatusPanels::MouseDown, this, [this](int x) { statMainMouseDown(x); });
    connect(statMain, &TStatusPanels::DoubleClicked, this, [this] { statMainDblClick(); });
    column->addWidget(statMain);

    // Popup menu of the graph's corner.
    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    pm1->setAccessibleName(tr("图形菜单"));
    mniDecode = pm1->addAction(tr("距离解析工具"));
    mniDecode->setObjectName(QStringLiteral("mniDecode"));
    mniN3 = pm1->addAction(tr("导出文本距离文件"));
    mniN3->setObjectName(QStringLiteral("mniN3"));
    mniDisplayMode = pm1->addAction(tr("显示模式"));
    mniDisplayMode->setObjectName(QStringLiteral("mniDisplayMode"));
    mniUpdate = pm1->addAction(tr("机器升级"));
    mniUpdate->setObjectName(QStringLiteral("mniUpdate"));
    mniN1 = pm1->addSeparator();
    mniN1->setObjectName(QStringLiteral("mniN1"));
    mniSetPara = pm1->addAction(tr("设置参数"));
    mniSetPara->setObjectName(QStringLiteral("mniSetPara"));
    connect(mniDecode, &QAction::triggered, this, [this] { mniDecodeClick(); });
    connect(mniN3, &QAction::triggered, this, [this] { mniN3Click(); });
    connect(mniDisplayMode, &QAction::triggered, this, [this] { mniDisplayModeClick(); });
    connect(mniUpdate, &QAction::triggered, this, [this] { mniUpdateClick(); });
    connect(mniSetPara, &QAction::triggered, this, [this] { mniSetParaClick(); });
    mnuLanguage = pm1->addMenu(QStringLiteral("语言 / Language"));
    mnuLanguage->setObjectName(QStringLiteral("mnuLanguage"));
    mniLanguage = mnuLanguage->menuAction();
    mniLanguage->setObjectName(QStringLiteral("mniLanguage"));
    auto* languages = new QActionGroup(mnuLanguage);
    languages->setExclusive(true);
    mniLangZh = mnuLanguage->addAction(QStringLiteral("中文"));
    mniLangZh->setObjectName(QStringLiteral("mniLangZh"));
    mniLangEn = mnuLanguage->addAction(QStringLiteral("English"));
    mniLangEn->setObjectName(QStringLiteral("mniLangEn"));
    mniLangAuto = mnuLanguage->addAction(QStringLiteral("自动 / Automatic"));
    mniLangAuto->setObjectName(QStringLiteral("mniLangAuto"));
    for (QAction* a : {mniLangZh, mniLangEn, mniLangAuto}) {
        a->setCheckable(true);
        languages->addAction(a);
    }
    connect(mniLangZh, &QAction::triggered, this, [this] { mniLanguageClick("zh"); });
    connect(mniLangEn, &QAction::triggered, this, [this] { mniLanguageClick("en"); });
    connect(mniLangAuto, &QAction::triggered, this, [this] { mniLanguageClick("auto"); });
    connect(pm1, &QMenu::aboutToShow, this, [this] { UpdateLanguageMarks(); });
    UpdateLanguageMarks();

    tmrComport = new QTimer(this);
    tmrComport->setObjectName(QStringLiteral("tmrComport"));
    tmrComport->setInterval(150);
    connect(tmrComport, &QTimer::timeout, this, [this] { tmrComportTimer(); });

    tmrReconnect = new QTimer(this);
    tmrReconnect->setObjectName(QStringLiteral("tmrReconnect"));
    tmrReconnect->setInterval(ReconnectPollMs);
    connect(tmrReconnect, &QTimer::timeout, this, [this] { tmrReconnectTimer(); });
}

void TfrmKLB::SetPageIndex(int page) { nbMain->setCurrentIndex(page); }

// ===========================================================================
// Start-up, settings, shutdown
// ===========================================================================

void TfrmKLB::FormCreate()
{
    LoadSettings();
    Graph = new TLaserGraph(Image2->Canvas(), 2, klb::kModeTrace);
    Decoder = new TLaserDecode(3);
    ConnectActionExecute();
    UpdateConnectButtons();
    LiveDisplay = Port != nullptr;
    UpdatePauseButton();
    // The display-mode window comes back if it was open at the last exit.
    if (klb::ReadDisplayModeSettings(klb::IniFile(SettingsFile.toStdString())).Open) mniDisplayModeClick();
}

void TfrmKLB::LoadSettings()
{
    // A language whose catalogue is missing shows Chinese: said first, in
    // both languages.
    if (const QString missing = klb::MissingCatalogue(); !missing.isEmpty())
        klb::Dialogs().ShowMessage(this, klb::MissingCatalogueText(missing));
    // Settings the operator keeps in a file that cannot be one (a FIFO, a
    // device, a file far too large) are not read; said once, before the
    // port dialog, as the settings then start from the defaults elsewhere.
    if (!SettingsPlace.refusedPath.empty())
        klb::Dialogs().ShowMessage(this, tr("设置文件无法使用：%1\n%2\n设置改存于：%3")
                                             .arg(QString::fromStdString(SettingsPlace.refusedPath),
                                                  QString::fromStdString(SettingsPlace.refusedWhy), SettingsFile));
    const klb::MainWindowSettings s = klb::ReadMainWindowSettings(klb::IniFile(SettingsFile.toStdString()));
    BandRate = s.BandRate;
    DisMax = s.DisMax;
    Cycle.SumCount = s.SumCount;
    AutoReconnect = s.AutoReconnect;
    // A path is used as the text it reads as: the GBK bytes of
    // "/数据/run.Zip" name the file whose name is "/数据/run.Zip" in UTF-8.
    History.LaserPath = QString::fromStdString(s.LaserPath);
    statMain->SetPanelText(8, klb::BuildDateText());
    statMain->SetPanelText(9, QString::fromStdString(s.Stat));
}

void TfrmKLB::SaveSettings()
{
    klb::IniFile ini(SettingsFile.toStdString());
    klb::MainWindowSettings s;
    s.BandRate = BandRate;
    s.DisMax = DisMax;
    s.SumCount = Cycle.SumCount;
    s.LaserPath = History.LaserPath.toStdString();
    // Said once, at exit, rather than losing the operator's settings
    // without a word.
    if (!klb::WriteMainWindowSettings(ini, s)) klb::Dialogs().ShowMessage(this, SettingsNotSavedText(ini));
}

QString TfrmKLB::SettingsNotSavedText(const klb::IniFile& ini) const
{
    // With why they did not go to the operator's own file instead, when
    // that was tried.
    QString text =
        tr("设置文件无法保存：%1\n%2").arg(SettingsFile, QString::fromLocal8Bit(ini.LastErrorText().c_str()));
    if (!SettingsPlace.fallbackProblem.empty())
        text += QLatin1Char('\n') + QString::fromStdString(SettingsPlace.fallbackProblem);
    return text;
}

void TfrmKLB::mniLanguageClick(const char* setting)
{
    klb::IniFile ini(SettingsFile.toStdString());
    const bool saved = ini.WriteString("Main", "Language", setting);
    UpdateLanguageMarks();
    if (!saved) {
        klb::Dialogs().ShowMessage(this, SettingsNotSavedText(ini));
        return;
    }
    // In both languages: the operator may not read the one shown now.
    klb::Dialogs().ShowMessage(this,
                               QStringLiteral("界面语言将在下次启动时更改。\nThe language changes at the next start."));
}

void TfrmKLB::UpdateLanguageMarks()
{
    // Read as the start-up reads it.
    const QString setting = klb::ConfiguredLanguageSetting(SettingsFile.toStdString());
    QAction* chosen = mniLangZh;
    if (setting == QLatin1String("en")) chosen = mniLangEn;
    if (setting == QLatin1String("auto")) chosen = mniLangAuto;
    chosen->setChecked(true);
}

void TfrmKLB::closeEvent(QCloseEvent* e)
{
    if (LoadInProgress) {
        // The decoder is writing into the record array; close once it is done.
        CloseAfterLoad = true;
        e->ignore();
        return;
    }
    // The port closes first, so that the bytes it had received still reach
    // the recording; the recording is finished while the window can still
    // show the progress of its last pack; FormDestroy then finds both done.
    tmrComport->stop();
    CloseConnection();
    StopRecording();
    FormDestroy();
    QMainWindow::closeEvent(e);
}

void TfrmKLB::FormDestroy()
{
    if (Destroyed) return;
    Destroyed = true;
    SaveSettings();
    if (frmDisplayMode) frmDisplayMode->SaveSettings();
    tmrComport->stop();
    CloseConnection();  // what the port had received is recorded before the recording ends
    StopRecording();
    delete frmDisplayMode;  // it reads the record array
    Records.Release();
    delete Graph;
    Graph = nullptr;
    delete Decoder;
    Decoder = nullptr;
}

// ===========================================================================
// Connection
// ===========================================================================

void TfrmKLB::ConnectActionExecute()
{
    if (Port || ReconnectWaiting || Connecting()) {
        klb::Dialogs().ShowMessage(this, tr("请先关闭串口！"));
        return;
    }
    auto* dlg = new TSetPortForm(this);
    dlg->PortNumber = PortNo;
    dlg->BaudRate = BandRate;
    dlg->ComboBox2->setVisible(true);
    dlg->Label1->setVisible(true);
    const int result = klb::Dialogs().ExecModal(dlg);
    const unsigned number = dlg->PortNumber;
    const int baud = dlg->BaudRate;
    delete dlg;
    if (result != 1) return;
    const std::string device = klb::DeviceForComPort(static_cast<int>(number));
    if (device.empty()) {
        klb::Dialogs().ShowMessage(this, OpenFailedText(number, device, ENOENT));
        btnSetPage->setEnabled(true);
        UpdateComPanel();
        return;
    }
    // A network port is connected off the GUI thread: the window says
    // "connecting" and the connect button cancels; a device opens at once.
    ConnectingPort = number;
    ConnectingBaud = baud;
    Opening.Start(device, LineSetUpFor(baud, true));
    if (Opening.Ready()) {
        FinishConnect();
        return;
    }
    tmrReconnect->start();
    UpdateComPanel();
    UpdateConnectButtons();
}

klb::LineSetUp TfrmKLB::LineSetUpFor(int baud, bool keepDevice)
{
    klb::LineSetUp setUp;
    setUp.settings = klb::LineSettings{baud, 'N', 8, 1};
    setUp.keepDeviceOnSetUpFault = keepDevice;
    return setUp;
}

void TfrmKLB::FinishConnect()
{
    klb::OpenedLine opened = Opening.Take();
    if (!ReconnectWaiting) tmrReconnect->stop();
    const bool toSetPage = SetPageAfterConnect;
    SetPageAfterConnect = false;
    if (!opened.Opened()) {
        klb::Dialogs().ShowMessage(this,
                                   OpenFailedText(ConnectingPort, opened.address, opened.error, opened.addressError));
        btnSetPage->setEnabled(true);
        UpdateComPanel();
        UpdateConnectButtons();
        return;
    }
    auto* engine = new (std::nothrow) TSerialPort();
    if (!engine) {
        klb::Dialogs().ShowMessage(this, tr("打开串口申请内存失败!"));
        UpdateComPanel();
        UpdateConnectButtons();
        return;
    }
    Port = engine;
    if (Port->AttachLine(this, ConnectingPort, std::move(opened), 9, 65536)) {
        Port->StartMonitor();
        ResetEngineWatch();
        PortNo = ConnectingPort;
        BandRate = ConnectingBaud;
        btnSetPage->setEnabled(BandRate != 921600);
        // A network port whose server keeps its own line settings: said
        // once, when the operator connects (not on every reconnect).
        const QString note = LineNoteText(Port->SettingsNote(), Port->ReportedBaud());
        if (!note.isEmpty()) {
            const QString text = tr("COM%1 是网络串口 %2：%3")
                                     .arg(QString::number(PortNo), QString::fromStdString(Port->DevicePath()), note);
            QTimer::singleShot(0, this, [this, text] { klb::Dialogs().ShowMessage(this, text); });
        }
    } else {
        const int error = Port->OpenError();
        const std::string device = Port->DevicePath();
        delete Port;
        Port = nullptr;
        klb::Dialogs().ShowMessage(this, OpenFailedText(ConnectingPort, device, error));
        btnSetPage->setEnabled(true);
    }
    UpdateComPanel();
    UpdateConnectButtons();
    if (toSetPage && Port) btnSetPageClick();
}

void TfrmKLB::DisconnectActionExecute()
{
    CloseConnection();
    UpdateComPanel();
}

uint64_t TfrmKLB::CloseConnection(bool keepReceived)
{
    uint64_t discarded = 0;
    SetPageAfterConnect = false;
    Opening.Cancel();
    if (!ReconnectWaiting) tmrReconnect->stop();
    if (ReconnectWaiting) EndReconnectWait(false);
    if (keepReceived && Watch.OnTrial()) {
        // The line came back; it is closed now for another reason.
        Watch.Proven();
        WriteProof();
    }
    if (Port) {
        // The window has no port from here on, so nothing that runs while
        // the engine closes (a report it serves) can reach the engine again.
        std::unique_ptr<TSerialPort> closing(Port);
        Port = nullptr;
        closing->ClosePort();
        // The monitor thread has ended; what it had received still waits in
        // the ring. It goes through the cycle (recorded, then shown) before
        // the ring goes with the engine, so a device that vanishes or a port
        // that is closed loses nothing that had arrived.
        // A line that ended on trial brought no sensor data: counted, not kept.
        if (keepReceived) {
            Port = closing.get();
            ApplyCycleResult(Cycle.Drain(CycleRoute()));
            Port = nullptr;
        } else {
            discarded = static_cast<uint64_t>(closing->DiscardReceived());
        }
    }
    ApplyCycleResult(Cycle.FlushCarry(CycleRoute()));
    btnSetPage->setEnabled(true);
    return discarded;
}

void TfrmKLB::ReturnToGraphPage()
{
    SetPageIndex(0);
    pnlBottom->show();
    btnSetPage->setToolTip(tr("进入设置界面"));
    SetButtonImage(btnSetPage, klb::imgSetPage);
    pnlDisplayMessage->show();
    FormResize();
}

void TfrmKLB::btnComConnectClick()
{
    if (Port || ReconnectWaiting || Connecting()) {
        DisconnectActionExecute();
        if (nbMain->currentIndex() == 1) ReturnToGraphPage();
    } else {
        ConnectActionExecute();
    }
    UpdateConnectButtons();
}

void TfrmKLB::PortLost(unsigned port)
{
    // The device vanished under the engine (adapter unplugged). The engine
    // has already told the operator; show the connection as closed so a
    // click on the connect button opens it again.
    // Only for the engine in use: the report of an engine being closed
    // finds no port (CloseConnection clears it first), and an engine that
    // was closed delivers none.
    if (!Port || Port->PortNumber() != port) return;
    if (AutoReconnect && !ConnectedDevice.empty()) {
        // Held open for the operator: the buttons, the page and the display
        // stay as they are while the window waits for the device.
        const klb::Moment now = Now();
        if (Watch.ProvesItself(now.tick)) WriteProof();
        // A line that ended on trial continues the gap it was to end, and
        // what it brought is counted, not kept.
        const bool onTrial = Watch.OnTrial();
        GapRecvCarry = static_cast<uint32_t>(Cycle.ReceivedSinceBase());
        const std::string device = ConnectedDevice;
        Watch.LineEnded(now, CloseConnection(!onTrial));
        WatchedDevice = device;
        ReconnectWaiting = true;
        tmrReconnect->start();
        UpdateComPanel();
        return;
    }
    DisconnectActionExecute();
    if (nbMain->currentIndex() == 1) ReturnToGraphPage();
    UpdateConnectButtons();
}

void TfrmKLB::tmrReconnectTimer()
{
    if (Connecting()) {
        // The operator's connect, on its way.
        if (Opening.Ready()) FinishConnect();
        return;
    }
    if (!ReconnectWaiting || Port) return;
    if (!Opening.Active()) {
        // Attempts slow down while they fail (klb::LineWatch).
        if (!Watch.MayTry(klb::TickCount())) return;
        // Not back yet; a node that is there but cannot be opened yet (its
        // permissions are set a moment after it appears) is tried again on
        // the next tick, without a word.
        if (!klb::LooksLikeNetworkAddress(WatchedDevice) && ::access(WatchedDevice.c_str(), F_OK) != 0) return;
        // A network port is looked up, connected and negotiated off the GUI
        // thread, every address of its name tried; a device whose settings
        // fail to apply is an attempt that failed, tried again quietly.
        Opening.Start(WatchedDevice, LineSetUpFor(BandRate, false));
    }
    if (!Opening.Ready()) return;
    klb::OpenedLine opened = Opening.Take();
    const klb::Moment now = Now();
    if (!opened.Opened()) {
        Watch.OpenFailed(now.tick);
        return;
    }
    std::unique_ptr<TSerialPort> engine(new (std::nothrow) TSerialPort());
    if (!engine || !engine->AttachLine(this, PortNo, std::move(opened), 9, 65536)) {
        Watch.OpenFailed(now.tick);
        return;
    }
    Watch.Opened(now, WatchedDevice);
    Port = engine.release();
    Port->StartMonitor();
    ResetEngineWatch();
    // The rate panel counts on from where it stood.
    Cycle.ContinueReceivedFrom(GapRecvCarry);
    btnSetPage->setEnabled(BandRate != 921600);
    EndReconnectWait(true);
    UpdateComPanel();
}

void TfrmKLB::EndReconnectWait(bool restored)
{
    if (!ReconnectWaiting) return;
    ReconnectWaiting = false;
    tmrReconnect->stop();
    Opening.Cancel();
    if (restored) {
        // A device counts as back at once; a network line once it has lasted.
        WriteProof();
        return;
    }
    // Given up: the gap goes into the open recording as it stands, and a
    // later connect starts afresh.
    if (const auto gap = Watch.GapSoFar(Now())) WriteGap(*gap);
    Watch = klb::LineWatch();
}

void TfrmKLB::WriteProof()
{
    const klb::LineWatch::Proof proof = Watch.TakeProof();
    if (proof.gap) WriteGap(*proof.gap);
}

void TfrmKLB::WriteGap(const klb::LineGap& gap)
{
    if (History.Recorder) History.Recorder->WriteTextLine(klb::GapLine(PortNo, gap));
}

klb::Moment TfrmKLB::Now() { return {klb::TickCount(), QDateTime::currentDateTime().toMSecsSinceEpoch()}; }

std::string TfrmKLB::GapLine(unsigned port, const QDateTime& start, const QDateTime& end, uint32_t lengthMs,
                             bool restored)
{
    return klb::GapLine(port, start.toMSecsSinceEpoch(), end.toMSecsSinceEpoch(), lengthMs, restored);
}

void TfrmKLB::ResetEngineWatch()
{
    Cycle.NewEngine();
    ConnectedDevice = Port ? klb::StableDeviceName(Port->DevicePath()) : std::string();
}

QString TfrmKLB::LineNoteText(klb::LineNote note, int reportedBaud)
{
    switch (note) {
    case klb::LineNote::None: break;
    case klb::LineNote::ServerSetsLine:
        return tr("原始 TCP 端口，波特率由串口服务器设定，这里选择的波特率不能传到远端串口");
    case klb::LineNote::ControlRefused: return tr("串口服务器拒绝 RFC 2217 线路控制，波特率由服务器设定");
    case klb::LineNote::NotConfirmed: return tr("串口服务器没有确认线路设置");
    case klb::LineNote::OtherRate: return tr("串口服务器把波特率设为 %1").arg(reportedBaud);
    }
    return QString();
}

QString TfrmKLB::OpenFailedText(unsigned port, const std::string& device, int error, klb::AddressError why)
{
    QString text = QStringLiteral("Open Serial Port Failed!");
    const std::string reason = klb::OpenFailureReason({port, device, error, why}, klb::Wording::Operator);
    if (!reason.empty()) text += QLatin1Char('\n') + QString::fromStdString(reason);
    return text;
}

void TfrmKLB::UpdateConnectButtons()
{
    if (Port || ReconnectWaiting || Connecting()) {
        SetButtonImage(btnComConnect, klb::imgPortOpen);
        btnComConnect->setToolTip(tr("关闭串口"));
        btnPauseDisplay->setEnabled(true);
        LiveDisplay = true;
    } else {
        SetButtonImage(btnComConnect, klb::imgPortClosed);
        btnComConnect->setToolTip(tr("打开串口"));
        btnPauseDisplay->setEnabled(false);
        LiveDisplay = false;
    }
    UpdatePauseButton();
    UpdateComPanel();
}

void TfrmKLB::btnSetPageClick()
{
    if (nbMain->currentIndex() == 0) {
        if (!Port && !ReconnectWaiting && !Connecting()) ConnectActionExecute();
        if (Connecting()) SetPageAfterConnect = true;  // once the network port answers
        if (!Port) return;
        UpdateConnectButtons();
        btnSetPage->setEnabled(BandRate != 921600);
        if (BandRate == 921600) return;
        SetPageIndex(1);
        pnlBottom->hide();
        pnlDisplayMessage->hide();
        btnSetPage->setToolTip(tr("退出设置界面"));
        SetButtonImage(btnSetPage, klb::imgLeaveSetPage);
    } else {
        ReturnToGraphPage();
    }
}

void TfrmKLB::mniUpdateClick()
{
    // The upgrade window takes the line: the main connection closes first
    // and stays closed afterwards.
    std::unique_ptr<TfrmIAP> frmIAP(new TfrmIAP(this, SettingsFile));
    CloseConnection();
    UpdateConnectButtons();
    klb::Dialogs().ExecModal(frmIAP.get());
}

void TfrmKLB::mniSetParaClick()
{
    QString answer = QString::number(DisMax);
    if (!klb::Dialogs().InputQuery(this, tr("提示："), tr("输入最大距离值："), answer)) return;
    int value = 0;
    if (!klb::IniFile::ParseInteger(answer.toStdString(), value)) return;
    if (value == DisMax) return;
    DisMax = value;
    RedrawView();
}

// ===========================================================================
// Status bar
// ===========================================================================

void TfrmKLB::statMainMouseDown(int x) { StatusClickX = x; }

int TfrmKLB::PanelAt(int x) const { return statMain->PanelAt(x); }

void TfrmKLB::statMainDblClick()
{
    switch (PanelAt(StatusClickX)) {
    case 6: ShowAbout(); break;
    case 7: ShowDataFormat(); break;
    default: break;
    }
}

QString TfrmKLB::AboutText() const
{
    // The export file's credit lines in the operator's language; the English
    // report line follows a report line in another language.
    const QString report = QCoreApplication::translate("TextExport", klb::kCreditReport);
    QString text = QStringLiteral("\n") + QCoreApplication::translate("TextExport", klb::kCreditProgram) +
                   QLatin1Char('\n') + report + QLatin1Char('\n');
    if (report != QLatin1String(klb::kCreditReportEn)) text += QLatin1String(klb::kCreditReportEn) + QLatin1Char('\n');
    return text + QStringLiteral("Date      : ") + klb::BuildDateText() + QStringLiteral("\n") +
           QStringLiteral("Time      : ") + klb::BuildTimeText() + QStringLiteral("\n");
}

void TfrmKLB::ShowAbout() { klb::Dialogs().ShowMessage(this, AboutText()); }

void TfrmKLB::ShowDataFormat()
{
    klb::Dialogs().ShowMessage(this, DataFormat == 3 ? tr("3个字节格式") : tr("未知的数据格式"));
}

void TfrmKLB::UpdateComPanel()
{
    if (ReconnectWaiting)
        statMain->SetPanelText(0, tr("COM%1 等待重连").arg(PortNo));
    else if (Connecting())
        statMain->SetPanelText(0, tr("COM%1 正在连接…").arg(ConnectingPort));
    else
        statMain->SetPanelText(
            0, Port ? QStringLiteral("COM%1,%2").arg(PortNo).arg(BandRate) : QStringLiteral("COM Closed"));
}

void TfrmKLB::UpdateZoomPanel() { statMain->SetPanelText(1, QStringLiteral("%1,%2").arg(TimeZoom).arg(0)); }

void TfrmKLB::UpdateRangePanel(int first)
{
    statMain->SetPanelText(2, QStringLiteral("%1/%2").arg(first).arg(Records.NodeCount));
}

void TfrmKLB::SetFilePanel(const QString& text) { statMain->SetPanelText(4, text); }

// ===========================================================================
// Acquisition cycle
// ===========================================================================

int TfrmKLB::PortReadBytes(uint8_t* dst, int count) { return Port ? Port->ReadBytes(dst, count) : 0; }

int32_t TfrmKLB::PortBytesReceived() const { return Port ? Port->BytesReceived() : 0; }

int64_t TfrmKLB::PortBytesDropped() const { return Port ? Port->BytesDropped() : 0; }

bool TfrmKLB::PortLineErrors(klb::LineErrorCounts& out) { return Port && Port->ReadLineErrors(out); }

klb::AcquisitionRoute TfrmKLB::CycleRoute() const
{
    klb::AcquisitionRoute route;
    route.SetPage = nbMain->currentIndex() == 1;
    route.Decode = LiveDisplay && !LoadInProgress;
    route.Decoder = Decoder;
    route.DisMax = DisMax;
    return route;
}

void TfrmKLB::CollectSetPageBytes(const uint8_t* data, int count) { pgSet->CollectSetPageBytes(data, count); }

void TfrmKLB::tmrComportTimer()
{
    if (!HasPort()) return;
    if (Watch.ProvesItself(klb::TickCount())) WriteProof();
    // What a line on trial brings waits in the ring until it has lasted: a
    // server that accepts, complains and closes sends no sensor data.
    if (Watch.OnTrial()) return;
    ApplyCycleResult(Cycle.Tick(CycleRoute()));
    UpdateRatePanels();
}

void TfrmKLB::ApplyCycleResult(const klb::TickResult& result)
{
    if (result.UnshownRecords > 0 && LiveDisplay) RefreshReadout();
    if (result.LossBegun > 0) TellLoss(result.LossBegun);
    if (result.LineErrorsBegun) TellLineErrors(result.LineErrorGrowth);
}

void TfrmKLB::TellLoss(int64_t dropped)
{
    // After the cycle, so the box does not hold it up.
    const int plural = static_cast<int>(std::min<int64_t>(dropped, INT_MAX));
    const QString text = tr("串口接收缓冲区已满，部分数据已丢失！（已丢失 %1 字节）", nullptr, plural).arg(dropped);
    QTimer::singleShot(0, this, [this, text] { klb::Dialogs().ShowMessage(this, text); });
}

void TfrmKLB::TellLineErrors(const klb::LineErrorCounts& grown)
{
    // What grew and on which port.
    const struct {
        uint32_t grown;
        const char* name;
    } counters[] = {
        {grown.overrun, QT_TR_NOOP("硬件溢出")},
        {grown.bufOverrun, QT_TR_NOOP("缓冲区溢出")},
        {grown.frame, QT_TR_NOOP("帧错误")},
        {grown.parity, QT_TR_NOOP("校验错误")},
    };
    QStringList parts;
    for (const auto& c : counters)
        if (c.grown != 0) parts << tr("%1 %2 次").arg(tr(c.name)).arg(c.grown);
    const QString text = tr("串口 COM%1 出现线路错误：%2。\n接收的数据可能有误或丢失，请检查波特率、接线和干扰。")
                             .arg(QString::number(PortNo), parts.join(ListSeparator()));
    QTimer::singleShot(0, this, [this, text] { klb::Dialogs().ShowMessage(this, text); });
}

void TfrmKLB::RefreshReadout()
{
    const int32_t held = Records.NodeCount;
    if (held < 1) return;
    int32_t count;
    if (held > ViewWidth) {
        ViewStart = held - ViewWidth;
        count = ViewWidth;
    } else {
        ViewStart = 0;
        count = held;
    }
    if (nbMain->currentIndex() == 0 && Graph) {
        Graph->Redraw(Records.Nodes + ViewStart, ViewStart, count);
        Image2->ShowChanges();
    }
    UpdateRangePanel(ViewStart);
    ShowInModeWindow(true);
    if (DataFormat == 5) {
        LabelGraphData->setText(tr(" 距离：%1cm 能量 %2 速率 :%3K/S              ")
                                    .arg(QString::number(Cycle.AvgDistance), QString::number(Cycle.AvgEnergy),
                                         QString::number(static_cast<double>(Cycle.RecordRate), 'f', 2)));
    } else {
        LabelGraphData->setText(tr(" 距离：%1cm 速率 :%2K/S              ")
                                    .arg(QStringLiteral("%1").arg(Cycle.AvgDistance, 4),
                                         QString::number(static_cast<double>(Cycle.RecordRate), 'f', 2)));
    }
}

void TfrmKLB::UpdateRatePanels()
{
    // Bytes received and the byte rate in thousands of bytes a second.
    statMain->SetPanelText(5, tr("%1,%2k/s ")
                                  .arg(QString::number(Cycle.ReceivedSinceBase()),
                                       QString::asprintf("%0.2f", static_cast<double>(Cycle.ByteRate))));
    statMain->SetPanelText(7, QString::number(DataFormat));
}

void TfrmKLB::btnPauseDisplayClick()
{
    // What the cycle holds back came before the pause: shown with it.
    if (LiveDisplay) ApplyCycleResult(Cycle.FlushCarry(CycleRoute()));
    LiveDisplay = !LiveDisplay;
    UpdatePauseButton();
}

void TfrmKLB::UpdatePauseButton()
{
    if (LiveDisplay) {
        btnPauseDisplay->setText(tr("暂停"));
        SetButtonImage(btnPauseDisplay, klb::imgPause);
        btnPauseDisplay->setToolTip(tr("停止图像"));
    } else {
        btnPauseDisplay->setText(tr("开始"));
        SetButtonImage(btnPauseDisplay, klb::imgStart);
        btnPauseDisplay->setToolTip(tr("显示图像"));
    }
    btnResetBase->setEnabled(LiveDisplay && !LoadInProgress);
    UpdateScrollBar();
}

void TfrmKLB::btnResetBaseClick()
{
    if (nbMain->currentIndex() == 1) {
        pgSet->mmoLog->clear();
        return;
    }
    if (LoadInProgress) return;
    Cycle.ClearReceived(HasPort());
}

void TfrmKLB::UpdateScrollBar()
{
    ScrollArmed = false;
    if (LiveDisplay) {
        scrlbrHisLog->setEnabled(false);
        scrlbrHisLog->setValue(0);
    } else if (ViewWidth < Records.NodeCount) {
        scrlbrHisLog->setEnabled(true);
        const int32_t maximum = Records.NodeCount - (ViewWidth / 8) * 7;
        scrlbrHisLog->setMaximum(maximum);
        if (ViewStart >= maximum) ViewStart = maximum - 1;
        scrlbrHisLog->setValue(ViewStart);
    } else {
        scrlbrHisLog->setEnabled(false);
        scrlbrHisLog->setMaximum(ViewWidth);
        scrlbrHisLog->setValue(0);
    }
    ScrollArmed = true;
}

// ===========================================================================
// Graph interaction
// ===========================================================================

void TfrmKLB::RedrawView()
{
    if (Records.NodeCount < 1 || !Graph || !Records.Nodes || LoadInProgress) return;
    if (ViewStart >= Records.NodeCount) ViewStart = Records.NodeCount - 1;
    if (ViewStart < 0) ViewStart = 0;
    const int32_t n = (ViewStart + ViewWidth < Records.NodeCount) ? ViewWidth : Records.NodeCount - ViewStart;
    Graph->Redraw(Records.Nodes + ViewStart, ViewStart, n);
    Image2->update();
    UpdateRangePanel(ViewStart);
    // The range just drawn, whether or not the display is live: a zoom or a
    // file just loaded shows from ViewStart, and the next tick moves on.
    ShowInModeWindow(false);
}

void TfrmKLB::ShowInModeWindow(bool live, bool opening)
{
    if (!frmDisplayMode || (!opening && !frmDisplayMode->isVisible())) return;
    const int32_t n = std::max(0, std::min(ViewWidth, Records.NodeCount - ViewStart));
    frmDisplayMode->FollowView(ViewStart, n, TimeZoom, live);
}

int TfrmKLB::IndexDelta(int a, int b) const
{
    const int distance = b >= a ? b - a : a - b;
    const int m = TimeZoom >= 0 ? distance << TimeZoom : distance >> -TimeZoom;
    return b >= a ? m : -m;
}

void TfrmKLB::ButtonTimeZoomUpClick()
{
    if (TimeZoom > -6) {
        --TimeZoom;
        if (Graph) ViewWidth = Graph->SetTimeZoom(TimeZoom);
        RedrawView();
        ButtonTimeZoomDown->setEnabled(true);
    } else {
        TimeZoom = -6;
    }
    if (TimeZoom == -6) ButtonTimeZoomUp->setEnabled(false);
    UpdateZoomPanel();
    UpdateScrollBar();
}

void TfrmKLB::ButtonTimeZoomDownClick()
{
    if (TimeZoom < 10) {
        ++TimeZoom;
        if (Graph) ViewWidth = Graph->SetTimeZoom(TimeZoom);
        UpdateScrollBar();
        RedrawView();
        ButtonTimeZoomUp->setEnabled(true);
    } else {
        TimeZoom = 10;
    }
    if (TimeZoom == 10) ButtonTimeZoomDown->setEnabled(false);
    UpdateZoomPanel();
}

void TfrmKLB::btnZoomUpDis1Click()
{
    if (Graph) Graph->ZoomInDistance(0);
    RedrawView();
}

void TfrmKLB::btnZoomDownDis1Click()
{
    if (Graph) Graph->ZoomOutDistance(0);
    RedrawView();
}

bool TfrmKLB::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pnlGragh && event->type() == QEvent::Resize) FormResize();
    if (watched == pnlDisplayMessage && event->type() == QEvent::Resize)
        LabelGraphData->setGeometry(pnlDisplayMessage->rect().adjusted(kReadoutMargin, 0, -kReadoutMargin, 0));
    if (watched == Image2 && GraphMenuRequest(event)) {
        pm1->popup(Image2->mapToGlobal(QPoint(0, 0)));
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TfrmKLB::GraphMenuRequest(const QEvent* event)
{
    if (event->type() == QEvent::ContextMenu)
        return static_cast<const QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Mouse;
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    return key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
}

void TfrmKLB::FormResize()
{
    Image2->setGeometry(0, 0, pnlGragh->width(), pnlGragh->height());
    if (!Graph) return;
    Graph->SetLayout(klb::kModeTrace, 1, Image2->width(), Image2->height());
    ViewWidth = Graph->GetVisibleCount();
    RedrawView();
    Image2->update();
}

void TfrmKLB::Image2MouseDown(Qt::MouseButton button, int x, int y)
{
    if (button == Qt::RightButton) {
        if (x < 40 && y < 100) pm1->popup(Image2->mapToGlobal(QPoint(x, y)));
        return;
    }
    DragPanel = Graph ? Graph->HitPanel(x, y) : 0;
    if (DragPanel <= 0) {
        Dragging = false;
    } else {
        Dragging = true;
        DragLastX = x;
    }
}

void TfrmKLB::Image2MouseMove(int x, int y)
{
    if (!Graph) return;
    const int p = Graph->HitPanel(x, y);
    if (p == 0) {
        Dragging = false;
        DragPanel = 0;
        return;
    }
    if (Dragging) {
        if (p != DragPanel) {
            Dragging = false;
            DragPanel = 0;
            return;
        }
        if (Records.NodeCount > 0 && !LoadInProgress) {
            ViewStart -= IndexDelta(DragLastX, x);
            if (ViewWidth >= Records.NodeCount)
                ViewStart = 0;
            else if (ViewStart < 0)
                ViewStart = 0;
            else if (ViewStart >= scrlbrHisLog->maximum())
                ViewStart = scrlbrHisLog->maximum() - 1;
            const bool armed = ScrollArmed;
            ScrollArmed = false;  // the bar follows the view; its handler must not redraw again
            scrlbrHisLog->setValue(ViewStart);
            ScrollArmed = armed;
            RedrawView();
        }
        DragLastX = x;
        return;
    }
    const int dx = x - Graph->GetXOffset();
    const int offset = TimeZoom >= 0 ? dx << TimeZoom : dx >> -TimeZoom;
    if (Records.NodeCount == 0 || !Records.Nodes) return;
    int i = ViewStart + offset;
    if (i > Records.NodeCount - 1) i = Records.NodeCount - 1;
    while (i >= ViewStart && i >= 0 && Records.Nodes[i].Channel + 1 != p) --i;
    if (i < ViewStart || i < 0) return;
    QString text =
        tr("距离:%1cm 强度%2")
            .arg(QString::number(Records.Nodes[i].Distance), QString::number(static_cast<int>(Records.Nodes[i].Aux)));
    // A history record whose file had a time index: when it reached the
    // recorder, in this computer's local time.
    const int64_t utc = RecordTime(i);
    if (utc != klb::kNoTime)
        text +=
            tr(" 时间:%1").arg(QDateTime::fromMSecsSinceEpoch(utc).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
    LabelGraphData->setText(text + QStringLiteral("                    "));
}

void TfrmKLB::Image2MouseUp()
{
    Dragging = false;
    DragPanel = 0;
}

void TfrmKLB::wheelEvent(QWheelEvent* e)
{
    const QPoint global = e->globalPosition().toPoint();
    if (e->angleDelta().y() < 0)
        FormMouseWheelDown(global);
    else if (e->angleDelta().y() > 0)
        FormMouseWheelUp(global);
    // Not marked as handled, like the original wheel handlers.
    e->ignore();
}

void TfrmKLB::FormMouseWheelDown(const QPoint& globalPos) { WheelZoom(WheelDownCount, globalPos, true); }

void TfrmKLB::FormMouseWheelUp(const QPoint& globalPos) { WheelZoom(WheelUpCount, globalPos, false); }

void TfrmKLB::WheelZoom(uint8_t& counter, const QPoint& globalPos, bool zoomIn)
{
    // Every fifth event of a direction acts, the first one being the fifth.
    if (counter < 4) {
        ++counter;
        return;
    }
    counter = 0;
    if (!Graph) return;
    const QPoint local = Image2->mapFromGlobal(globalPos);
    const int p = Graph->HitPanel(local.x(), local.y());
    if (p <= 0) return;
    if (zoomIn)
        Graph->ZoomInDistance(p - 1);
    else
        Graph->ZoomOutDistance(p - 1);
    RedrawView();
}

// ===========================================================================
// Recording hook
// ===========================================================================

void TfrmKLB::RecordBlock(const uint8_t* data, int count)
{
    if (History.Recorder) RecorderWrite(data, count);
}
