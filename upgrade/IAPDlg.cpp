/*
 * Drives the serial upgrade window: it builds the controls in code, loads and saves the settings,
 * and connects the serial port component with the upgrade engine. A 2 ms timer calls Engine.Step,
 * and the engine answers through the window's own methods for lines, panels, captions and
 * progress. Port changes made by button, settings dialog, application focus or device loss end in
 * the same caption and status panel. The controls must exist before the settings are loaded, and
 * the settings must be saved before the history is cleared.
 */
#include "IAPDlg.h"

#include "platform/IniFile.h"
#include "platform/Services.h"
#include "platform/SettingsLocation.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The size is in pixels, not points, so the text keeps its proportion to the fixed pixel positions
// set in BuildControls.
QFont SansFont(int pixelSize)
{
    // "MS Sans Serif" and "Tahoma" become the system's sans font.
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize);
    return f;
}

QIcon UpgradeIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1E, 0x6F, 0xC8));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(2, 2, 28, 28, 5, 5);
    p.setBrush(Qt::white);
    const QPointF arrow[] = {{16, 6}, {26, 17}, {20, 17}, {20, 26}, {12, 26}, {12, 17}, {6, 17}};
    p.drawPolygon(arrow, 7);
    return QIcon(pm);
}

// Gives the menu shortcut for history entry i: 0 to 9 are digits, then letters follow, so 10 gives
// A and 12 gives C. The key must stay one character long, because HistoryItemClick cuts the path
// out of the menu text at a fixed position.
QString HistoryKey(int i) { return i < 10 ? QString::number(i) : QString(QChar('A' + (i - 10))); }

}  // namespace

// The order matters here. The engine is bound to this window and to the port component, so the
// component must be initialised first. BuildControls must run before FormCreate, which writes the
// loaded settings into the widgets, and the timer starts last, when the engine has its block
// interval.
TfrmIAP::TfrmIAP(QWidget* owner, const QString& settingsPath)
    : QDialog(owner),
      ybcmdvc1(new klb::TYbCommDevice(this)),
      Engine(*this, *ybcmdvc1),
      SettingsFile(settingsPath.isEmpty() ? QString::fromStdString(klb::SettingsFilePath()) : settingsPath)
{
    setObjectName(QStringLiteral("frmIAP"));
    BuildControls();

    // The component works in packages cut at 2 ms of line idle.
    ybcmdvc1->setObjectName(QStringLiteral("ybcmdvc1"));
    // A starting value; LoadIapSettings replaces it with the stored port number, or with 1 again
    // when none is stored.
    ybcmdvc1->SetPortNo(1);
    ybcmdvc1->SetPackageSize(4096);
    ybcmdvc1->SetPackageInterval(2);
    connect(ybcmdvc1, &klb::TYbCommDevice::DeviceLost, this, [this] { ybcmdvc1DeviceLost(); });

    tmr1 = new QTimer(this);
    tmr1->setObjectName(QStringLiteral("tmr1"));
    tmr1->setInterval(2);
    // Qt's default coarse timers may drift by some percent to save wakeups; a precise one aims at
    // millisecond accuracy, which a 2 ms tick needs.
    tmr1->setTimerType(Qt::PreciseTimer);
    connect(tmr1, &QTimer::timeout, this, [this] { tmr1Timer(); });

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        const bool active = state == Qt::ApplicationActive;
        // Qt has several states that are not active (inactive, hidden, suspended). A move between
        // two of them must not run the deactivate step a second time.
        if (active == AppWasActive) return;
        AppWasActive = active;
        if (active)
            aplctnvnts1Activate();
        else
            aplctnvnts1Deactivate();
    });
    // Taken from the real state, so that the first signal counts as a change only when it is one.
    AppWasActive = QGuiApplication::applicationState() == Qt::ApplicationActive;

    FormCreate();
    tmr1->start();
}

// The settings are saved here while the child widgets still exist; QObject deletes them later, in
// the base class destructor.
TfrmIAP::~TfrmIAP() { FormDestroy(); }

// Layouts place the panels, but the controls inside the top panel and the serial page sit at fixed
// pixel positions, so a longer translation does not widen them. The signals are connected at the
// end, after the widgets they belong to have been made.
void TfrmIAP::BuildControls()
{
    setWindowTitle(tr("IAP（串口）升级工具  (澄岳光电有限公司)"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowIcon(UpgradeIcon());
    setFont(SansFont(11));
    resize(917, 562);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Top panel: the file group, the check value, the clear button, options.
    pnlTop = new QFrame(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setFixedHeight(73);
    pnlTop->setFrameShape(QFrame::StyledPanel);
    column->addWidget(pnlTop);

    grpFileName = new QGroupBox(tr("选择升级文件"), pnlTop);
    grpFileName->setObjectName(QStringLiteral("grpFileName"));
    grpFileName->setGeometry(8, 4, 468, 62);
    edtFileName = new QLineEdit(grpFileName);
    edtFileName->setObjectName(QStringLiteral("edtFileName"));
    edtFileName->setGeometry(10, 24, 366, 24);
    btnSelectFile = new QToolButton(grpFileName);
    btnSelectFile->setObjectName(QStringLiteral("btnSelectFile"));
    btnSelectFile->setText(QStringLiteral("..."));
    btnSelectFile->setAutoRaise(true);
    btnSelectFile->setGeometry(380, 23, 28, 26);
    btnHisFile = new QPushButton(tr("历史"), grpFileName);
    btnHisFile->setObjectName(QStringLiteral("btnHisFile"));
    btnHisFile->setGeometry(412, 23, 48, 26);

    lblCrc = new QLabel(QStringLiteral("CRC32:0000000        "), pnlTop);
    lblCrc->setObjectName(QStringLiteral("lblCrc"));
    lblCrc->setGeometry(488, 12, 180, 20);
    btnClearMsg = new QPushButton(tr("清空列表"), pnlTop);
    btnClearMsg->setObjectName(QStringLiteral("btnClearMsg"));
    btnClearMsg->setGeometry(488, 38, 90, 26);
    chkAuto = new QCheckBox(tr("根据ID自动选择   "), pnlTop);
    chkAuto->setObjectName(QStringLiteral("chkAuto"));
    chkAuto->setGeometry(690, 12, 200, 20);
    chkDisPowerData = new QCheckBox(tr("升级能量曲线数据   "), pnlTop);
    chkDisPowerData->setObjectName(QStringLiteral("chkDisPowerData"));
    chkDisPowerData->setGeometry(690, 40, 200, 20);
    // Usable only together with chkAuto; LoadIapSettings and chkAutoClick switch it on and off.
    chkDisPowerData->setEnabled(false);

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    column->addLayout(middle, 1);

    pnlLeft = new QFrame(this);
    pnlLeft->setObjectName(QStringLiteral("pnlLeft"));
    pnlLeft->setFixedWidth(545);
    middle->addWidget(pnlLeft);
    auto* leftLayout = new QVBoxLayout(pnlLeft);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    nbMain = new QTabWidget(pnlLeft);
    nbMain->setObjectName(QStringLiteral("nbMain"));
    nbMain->tabBar()->setFont(SansFont(11));
    leftLayout->addWidget(nbMain);
    pnlUart = new QWidget;
    pnlUart->setObjectName(QStringLiteral("pnlUart"));
    // The serial page must stay the first tab: the activate and deactivate handlers recognise it
    // by index 0. addTab also takes ownership of the page, which was made without a parent.
    nbMain->addTab(pnlUart, tr("串口"));
    btnComport = new QPushButton(tr("打开串口"), pnlUart);
    btnComport->setObjectName(QStringLiteral("btnComport"));
    btnComport->setGeometry(24, 24, 110, 32);
    btnSet = new QPushButton(tr("串口设置"), pnlUart);
    btnSet->setObjectName(QStringLiteral("btnSet"));
    btnSet->setGeometry(150, 24, 110, 32);

    pnlRight = new QFrame(this);
    pnlRight->setObjectName(QStringLiteral("pnlRight"));
    middle->addWidget(pnlRight, 1);
    auto* rightLayout = new QVBoxLayout(pnlRight);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    ListBox1 = new QListWidget(pnlRight);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setToolTip(tr("调试信息框"));
    ListBox1->setToolTipDuration(kHintMs);
    // A line wider than the list wraps at its right edge (English lines are
    // wider than the Chinese ones); the list has at most kMessageLimit lines
    // to measure when it lays them out again.
    ListBox1->setWordWrap(true);
    ListBox1->setResizeMode(QListView::Adjust);
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rightLayout->addWidget(ListBox1, 1);
    pbMain = new QProgressBar(pnlRight);
    pbMain->setObjectName(QStringLiteral("pbMain"));
    pbMain->setToolTip(tr("升级进度条"));
    pbMain->setToolTipDuration(kHintMs);
    pbMain->setFixedHeight(16);
    pbMain->setTextVisible(false);
    pbMain->setRange(0, 100);
    pbMain->setValue(0);
    rightLayout->addWidget(pbMain);

    statMain = new QStatusBar(this);
    statMain->setObjectName(QStringLiteral("statMain"));
    statMain->setFixedHeight(25);
    statMain->setSizeGripEnabled(false);
    const int widths[5] = {140, 50, 50, 80, 50};
    const char* texts[5] = {"", "0", "0", "0", ""};
    for (int i = 0; i < 5; ++i) {
        auto* panel = new QLabel(QString::fromUtf8(texts[i]), statMain);
        panel->setObjectName(QStringLiteral("statMainPanel%1").arg(i));
        panel->setFixedWidth(widths[i]);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        statMain->addWidget(panel);
        // SetPanel and PanelText index this array without a range check, so callers must pass 0 to
        // 4. Panel 0 shows the port state; panels 1 and 2 hold the counters that btnClearMsgClick
        // resets.
        statPanels[static_cast<std::size_t>(i)] = panel;
    }
    column->addWidget(statMain);

    pmHisFile = new QMenu(this);
    pmHisFile->setObjectName(QStringLiteral("pmHisFile"));

    // Made with each window: a static list would keep the language of the first.
    const QStringList firstLines{
        tr("升级步骤："),
        tr("1）连接好连接线"),
        tr("2）串口升级必须先选择正确的串口号，波特率为115200"),
        tr("3）CAN的波特率为50K"),
        tr("4）选择正确的升级文件，程序文件为.bin,"),
        tr("曲线文件为.dat,在标定数据页面双击响应的机器码即可。"),
        tr("5）机器上电"),
        QString(),
        tr("常见问题："),
        tr("1）上电没有反应"),
        tr("      请 检查连接线，并确认机器是否烧录引导程序。"),
    };
    // These lines go into the ordinary message list, so they disappear when it is cleared, for
    // example when UpdatePortStatus finds the port open.
    for (const QString& line : firstLines) AddMessage(line);

    connect(btnSelectFile, &QToolButton::clicked, this, [this] { btnSelectFileClick(); });
    connect(btnHisFile, &QPushButton::clicked, this, [this] { btnHisFileClick(); });
    connect(btnClearMsg, &QPushButton::clicked, this, [this] { btnClearMsgClick(); });
    connect(btnComport, &QPushButton::clicked, this, [this] { btnComportClick(); });
    connect(btnSet, &QPushButton::clicked, this, [this] { btnSetClick(); });
    // Connected to clicked, which setChecked does not emit, so loading the settings does not run
    // these two handlers.
    connect(chkAuto, &QCheckBox::clicked, this, [this] { chkAutoClick(); });
    connect(chkDisPowerData, &QCheckBox::clicked, this, [this] { chkDisPowerDataClick(); });
}

// ===========================================================================
// Creation, settings, destruction
// ===========================================================================

void TfrmIAP::FormCreate()
{
    HistoryFiles.clear();
    LoadIapSettings();
}

// Reads the settings into the members and the widgets. A missing key falls back to the default
// given with it, so a first start without a settings file works as well.
void TfrmIAP::LoadIapSettings()
{
    klb::IniFile ini(SettingsFile.toStdString());
    // Empty slots and texts of three characters or fewer, such as a bare C:\, are skipped and the
    // gaps close: paths in slots 0 and 2 become entries 0 and 1.
    for (int i = 0; i < kHistorySlots; ++i) {
        const QString path = QString::fromStdString(ini.ReadText("HisFile", std::to_string(i), std::string()));
        if (path.size() > 3) HistoryFiles.append(path);
    }
    RebuildHistoryMenu();
    ybcmdvc1->SetPortNo(ini.ReadInteger("IAP", "COM", 1));
    bAuto = ini.ReadInteger("IAP", "bAuto", 0) != 0;
    bDisPowerData = ini.ReadInteger("IAP", "bDisPowerData", 0) != 0;
    chkDisPowerData->setChecked(bDisPowerData);
    chkAuto->setChecked(bAuto);
    // The power data option keeps its stored value even while it is greyed out.
    chkDisPowerData->setEnabled(bAuto);
    // Paths and the caption may be GBK (the original program's) or UTF-8.
    edtFileName->setText(QString::fromStdString(ini.ReadText("IAP", "filename", std::string())));
    // The stored index may name a page that does not exist. With the one tab made in
    // BuildControls, a stored 3 becomes 0.
    int page = ini.ReadInteger("IAP", "PageIndex", 0);
    if (page < 0 || page >= nbMain->count()) page = 0;
    nbMain->setCurrentIndex(page);
    // Keys of their own, read only: the block pace and the outside tool.
    Engine.SetBlockIntervalMs(ini.ReadInteger("IAP", "BlockInterval", klb::kDefaultBlockIntervalMs));
    IspToolCaption = QString::fromStdString(ini.ReadText("IAP", "IspToolCaption", std::string()));
}

void TfrmIAP::SaveIapSettings()
{
    klb::IniFile ini(SettingsFile.toStdString());
    ini.WriteInteger("IAP", "PageIndex", nbMain->currentIndex());
    // Unchanged GBK texts keep their bytes; new ones are written as UTF-8.
    ini.WriteText("IAP", "filename", edtFileName->text().toStdString());
    ini.WriteInteger("IAP", "COM", ybcmdvc1->PortNo());
    ini.WriteInteger("IAP", "bAuto", bAuto ? 1 : 0);
    ini.WriteInteger("IAP", "bDisPowerData", bDisPowerData ? 1 : 0);
    // All slots are written, the unused ones as empty text, so that a shorter list leaves no old
    // paths behind. With three entries, slots 0 to 2 hold paths and the rest are cleared.
    for (int i = 0; i < kHistorySlots; ++i)
        ini.WriteText("HisFile", std::to_string(i), i < HistoryFiles.size() ? HistoryFiles[i].toStdString() : "");
}

// Centres the window on its screen. The screen's own left and top must be added, or a window on a
// second monitor would jump to the first: with a screen 1920 wide that starts at 1920, a window
// 917 wide lands at 1920 + 501 = 2421.
void TfrmIAP::FormShow()
{
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    const QRect area = s->geometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
}

void TfrmIAP::showEvent(QShowEvent* event)
{
    // QDialog may position the window in its own show event, so it runs first and FormShow has the
    // last word.
    QDialog::showEvent(event);
    FormShow();
}

// The flag makes a second call do nothing, so the destructor cannot save an already emptied
// history. The timer stops first, so no further engine step is started by it, and the history is
// cleared after SaveIapSettings, which would otherwise write empty slots.
void TfrmIAP::FormDestroy()
{
    if (Destroyed) return;
    Destroyed = true;
    tmr1->stop();
    SaveIapSettings();
    HistoryFiles.clear();
    // The port closes with the component, which is deleted with the window.
    ybcmdvc1->SetActive(false);
}

// ===========================================================================
// File choice and history
// ===========================================================================

void TfrmIAP::btnSelectFileClick()
{
    // Stays empty when the current text is too short to be a path or its folder no longer exists;
    // otherwise the dialog opens in that folder.
    QString initialDir;
    const QString current = edtFileName->text();
    if (current.size() > 3) {
        const QString folder = QFileInfo(current).path();
        if (QFileInfo(folder).isDir()) initialDir = folder;
    }
    QString path;
    // A cancelled dialog leaves both the file name and the history as they were.
    if (!klb::Dialogs().OpenFileName(this, QString::fromLatin1(kOpenFilter), initialDir, path)) return;
    edtFileName->setText(path);
    AddHistoryFile(path);
}

// Compares without regard to case, so D:/A.BIN and d:/a.bin are one entry. Returns -1 when the
// path is not in the list.
int TfrmIAP::HistoryIndexOf(const QString& path) const
{
    for (int i = 0; i < HistoryFiles.size(); ++i)
        if (HistoryFiles[i].compare(path, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Keeps the history newest first and without duplicates. A new path goes to the front and pushes
// out the last one when the list is full; a known path moves to the front, so choosing C from A,
// B, C gives C, A, B. If it is already in front, nothing changes and the menu is not rebuilt.
void TfrmIAP::AddHistoryFile(const QString& path)
{
    const int at = HistoryIndexOf(path);
    if (at == 0) return;
    if (at < 0) {
        if (HistoryFiles.size() > kHistoryLimit - 1) HistoryFiles.removeLast();
        HistoryFiles.prepend(path);
    } else {
        HistoryFiles.move(at, 0);
    }
    RebuildHistoryMenu();
}

// The entries carry their position as the shortcut key, so a change in order needs the whole menu
// made again. HistoryItemClick reads the path back from the text composed here, so the two must
// change together.
void TfrmIAP::RebuildHistoryMenu()
{
    if (HistoryFiles.isEmpty()) return;
    pmHisFile->clear();
    for (int i = 0; i < HistoryFiles.size(); ++i) {
        QAction* item =
            pmHisFile->addAction(QStringLiteral("&") + HistoryKey(i) + QStringLiteral("   ") + HistoryFiles[i]);
        connect(item, &QAction::triggered, this, [this, item] { HistoryItemClick(item); });
    }
}

// popup needs screen coordinates, while the button's position counts from its group box, hence the
// added 10 and 70. With the window at 100, 100 and the button at 412, 23 the menu opens at 522,
// 193.
QPoint TfrmIAP::HistoryPopupPoint() const { return QPoint(x() + btnHisFile->x() + 10, y() + btnHisFile->y() + 70); }

void TfrmIAP::btnHisFileClick() { pmHisFile->popup(HistoryPopupPoint()); }

void TfrmIAP::HistoryItemClick(QAction* item)
{
    // Skips the five characters put before the path: the ampersand, the one-character key and
    // three spaces. The path is copied out before the menu is rebuilt.
    const QString path = item->text().mid(5);
    edtFileName->setText(path);
    const int at = HistoryIndexOf(path);
    if (at > 0) {
        HistoryFiles.move(at, 0);
        RebuildHistoryMenu();
    }
}

// ===========================================================================
// Messages, port, options
// ===========================================================================

void TfrmIAP::keyPressEvent(QKeyEvent* event)
{
    // A dialog ends on Esc; this window ends only by its close box. An Esc
    // meant for a list or a box would otherwise close the port in the
    // middle of an upgrade, with the boot loader waiting for the rest.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmIAP::btnClearMsgClick()
{
    // The engine's counters and the panel texts are separate copies, so both are set to zero.
    Engine.SentCount = 0;
    Engine.RecvCount = 0;
    SetPanel(2, QStringLiteral("0"));
    SetPanel(1, QStringLiteral("0"));
    ListBox1->clear();
}

// Opens or closes the port and shows the device's error when that fails. A caller that gets false
// should leave the captions alone, since the requested state was not reached. FormDestroy calls
// the component directly, so closing the window brings up no error dialog.
bool TfrmIAP::SetPortActive(bool active)
{
    if (ybcmdvc1->SetActive(active)) return true;
    ReportDeviceError();
    return false;
}

void TfrmIAP::btnComportClick()
{
    // The new state is derived from the port itself, not from the button's caption.
    if (!SetPortActive(!ybcmdvc1->Active())) return;
    UpdatePortStatus();
}

void TfrmIAP::btnSetClick()
{
    QString caption = IspToolCaption;
    // The dialog works on a copy of the caption, so the member changes only when the dialog was
    // accepted with a different text.
    const bool ok = ybcmdvc1->SettingsDialog(this, true, &caption);
    if (ok && caption != IspToolCaption) {
        // Kept at once: the key is otherwise only read, and the operator
        // chose this title on purpose.
        IspToolCaption = caption;
        klb::IniFile(SettingsFile.toStdString()).WriteText("IAP", "IspToolCaption", caption.toStdString());
    }
    // After an accepted dialog a closed port counts as a failure to open. A cancelled dialog goes
    // on to refresh the status below.
    if (ok && !ybcmdvc1->Active()) {
        ReportDeviceError();
        return;
    }
    UpdatePortStatus();
}

// Brings the button caption and panel 0 in line with the port's real state, so it can be called
// after any change. When the port is open it also clears the message list; when closed, the
// messages stay readable.
void TfrmIAP::UpdatePortStatus()
{
    // Baud() is an index into the table of rates, not the rate itself.
    const QString rate = QString::number(klb::BaudRateTable[static_cast<std::size_t>(ybcmdvc1->Baud())]);
    const QString port = QString::number(ybcmdvc1->PortNo());
    if (ybcmdvc1->Active()) {
        ListBox1->clear();
        btnComport->setText(tr("关闭串口"));
        SetPanel(0, tr("串口:%1, %2").arg(port, rate));
    } else {
        btnComport->setText(tr("打开串口"));
        SetPanel(0, tr("串口关闭:%1, %2").arg(port, rate));
    }
}

void TfrmIAP::ybcmdvc1DeviceLost()
{
    // The status comes before the message, because a port still reported as open would clear the
    // list and the message with it.
    UpdatePortStatus();
    AddMessage(tr("串口设备已断开"));
}

// Switching this off only greys out the power data option; bDisPowerData keeps its value, so the
// earlier choice is back when it is switched on again.
void TfrmIAP::chkAutoClick()
{
    chkDisPowerData->setEnabled(chkAuto->isChecked());
    bAuto = chkAuto->isChecked();
}

void TfrmIAP::chkDisPowerDataClick() { bDisPowerData = chkDisPowerData->isChecked(); }

bool TfrmIAP::FindIspToolWindow()
{
    // With no caption configured, which is the default, the activate and deactivate handlers below
    // do nothing.
    if (IspToolCaption.isEmpty()) return false;
    return klb::Services().windows->FindWindowByCaption(IspToolCaption);
}

void TfrmIAP::RaiseIspToolWindow()
{
    if (IspToolCaption.isEmpty()) return;
    klb::Services().windows->RaiseWindowByCaption(IspToolCaption);
}

// Pairs with aplctnvnts1Deactivate: while the outside tool's window exists and the serial page is
// shown, the port is opened when this application becomes active and closed when it stops being
// active. That leaves the port free while the operator works in the other program.
void TfrmIAP::aplctnvnts1Activate()
{
    if (nbMain->currentIndex() != 0 || !FindIspToolWindow()) return;
    if (!ybcmdvc1->Active() && !SetPortActive(true)) return;
    // Also reached when the port was already open, so the message list is cleared then too.
    if (ybcmdvc1->Active()) {
        ListBox1->clear();
        btnComport->setText(tr("关闭串口"));
        SetPanel(0, tr("串口:%1").arg(ybcmdvc1->PortNo()));
    }
}

void TfrmIAP::aplctnvnts1Deactivate()
{
    // Without the window test, each switch to another program would close the port, even in the
    // middle of an upgrade.
    if (nbMain->currentIndex() != 0 || !FindIspToolWindow()) return;
    if (ybcmdvc1->Active() && !SetPortActive(false)) return;
    if (!ybcmdvc1->Active()) {
        btnComport->setText(tr("打开串口"));
        SetPanel(0, tr("串口关闭"));
    }
}

// The timer runs in the window's own thread, so the engine may call back into the widgets
// directly; in return, a step that takes long holds up the whole window.
void TfrmIAP::tmr1Timer() { Engine.Step(klb::TickCount()); }

// ===========================================================================
// What the engine shows
// ===========================================================================

void TfrmIAP::SetPanel(int i, const QString& text) { statPanels[static_cast<std::size_t>(i)]->setText(text); }

QString TfrmIAP::PanelText(int i) const { return statPanels[static_cast<std::size_t>(i)]->text(); }

// Returns a copy of the list's texts, oldest line first.
QStringList TfrmIAP::ListLines() const
{
    QStringList out;
    for (int i = 0; i < ListBox1->count(); ++i) out << ListBox1->item(i)->text();
    return out;
}

void TfrmIAP::AppendLine(const std::string& text) { AddMessage(QString::fromStdString(text)); }

// Engine lines and the window's own messages both pass through here. One line comes in per call,
// so removing one is enough to keep the limit; takeItem gives up ownership of the item, so it is
// deleted here.
void TfrmIAP::AddMessage(const QString& text)
{
    ListBox1->addItem(text);
    // Only the newest lines are kept: a boot loader that sends text without
    // end must neither fill the memory nor make each new line dearer.
    if (ListBox1->count() > kMessageLimit) delete ListBox1->takeItem(0);
}

// Converts to the encoding the file system uses for names, while the settings file gets the same
// text as UTF-8.
std::string TfrmIAP::UpgradeFileName() { return QFile::encodeName(edtFileName->text()).toStdString(); }

void TfrmIAP::SetCrcCaption(const std::string& text) { lblCrc->setText(QString::fromStdString(text)); }

void TfrmIAP::SetProgress(uint32_t maximum, uint32_t position)
{
    // The maximum must be set first, because QProgressBar ignores a value outside its range: going
    // from a range of 100 to position 300 of 400, the 300 would be dropped.
    pbMain->setMaximum(static_cast<int>(maximum));
    pbMain->setValue(static_cast<int>(position));
}

// The engine's captions and panel texts are this window's own ("打开串口",
// "串口关闭") or numbers: looked up in the window's catalogue, where a number
// finds nothing and stays as it is.
void TfrmIAP::SetStatusPanel(int index, const std::string& text) { SetPanel(index, tr(text.c_str())); }

void TfrmIAP::SetComportCaption(const std::string& text) { btnComport->setText(tr(text.c_str())); }

void TfrmIAP::ReportDeviceError() { klb::Dialogs().ShowMessage(this, ybcmdvc1->ErrorMessage()); }
