/*
 * Runs the window that shows the record array as traces or, in the scan views, one scanner
 * revolution at a time. The main window pushes its view in through FollowView and
 * SetRecordsAvailable; SyncIndex then brings the revolution index level with the array, and Redraw
 * picks the records that Graph paints on imgMode's canvas. The array drops old records from its
 * front, so a held revolution is remembered by its absolute position, dropped records plus index,
 * and found again after each sync. Edits pass through Settings and ApplySettings to the settings
 * file; exports take their data before a dialog opens.
 */
#include "DisplayModeDlg.h"

#include "app/RecordArray.h"
#include "graph/DisplayModes.h"
#include "graph/GraphImage.h"
#include "graph/Lasergraph.h"
#include "platform/IniFile.h"
#include "platform/Services.h"
#include "record/FilePaths.h"
#include "record/TextExport.h"

#include <QBuffer>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <climits>

namespace {

QString U(const std::string& s) { return QString::fromStdString(s); }

constexpr int kPageStep = 10;  // revolutions per Page Up / Page Down

// The revolution number the scan views remember as drawn last, set to one
// no revolution carries: the next call draws whatever it finds. The
// scanner's numbers are small and never negative.
constexpr int kNoRevolution = INT_MIN;

}  // namespace

TfrmDisplayMode::TfrmDisplayMode(klb::TRecordArray& records, const QString& settingsPath, QWidget* parent)
    : QWidget(parent, Qt::Window), records_(records), settingsPath_(settingsPath)
{
    setObjectName(QStringLiteral("frmDisplayMode"));
    setWindowTitle(tr("显示模式"));
    std::vector<std::string> problems;
    {
        const klb::IniFile ini(settingsPath_.toStdString());
        Settings = klb::ReadDisplayModeSettings(ini, &problems);
    }
    BuildControls();
    // The graph paints on imgMode's canvas, so the controls have to exist first. The screen bound
    // below needs them too, and it comes before resize() so that a huge saved size is cut.
    Graph = new TLaserGraph(imgMode->Canvas(), TLaserGraph::kPanelSlots, Settings.Mode);
    BoundToScreen();
    resize(Settings.Width, Settings.Height);
    if (Settings.Left >= 0 && Settings.Top >= 0) move(Settings.Left, Settings.Top);
    ShowFieldTexts();
    // Told last, when the defaults are already in the fields; the box belongs to the parent
    // because this window is not shown yet.
    if (!problems.empty()) {
        QString text = tr("显示模式的设置有误，以下各项使用默认值：");
        for (const std::string& p : problems) text += QLatin1Char('\n') + U(p);
        klb::Dialogs().ShowMessage(parentWidget(), text);
    }
}

TfrmDisplayMode::~TfrmDisplayMode()
{
    // Deleted here because this body runs before QWidget destroys the children: imgMode's canvas,
    // which Graph was given, still exists.
    delete Graph;
    Graph = nullptr;
}

void TfrmDisplayMode::BuildControls()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(4);

    auto* settingsRow = new QHBoxLayout;
    auto label = [&](QHBoxLayout* row, const QString& text) { row->addWidget(new QLabel(text, this)); };
    auto edit = [&](QHBoxLayout* row, const char* name, int width) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setFixedWidth(width);
        row->addWidget(e);
        return e;
    };
    // The label is shorter than the caption in other languages: the row has
    // little room.
    label(settingsRow, tr("显示模式", "label of the mode list"));
    cbbMode = new QComboBox(this);
    cbbMode->setObjectName(QStringLiteral("cbbMode"));
    for (const int mode : klb::kOfferedModes) cbbMode->addItem(U(klb::DisplayModeName(mode)), mode);
    settingsRow->addWidget(cbbMode);
    label(settingsRow, tr("通道数"));
    cbbPanels = new QComboBox(this);
    cbbPanels->setObjectName(QStringLiteral("cbbPanels"));
    for (int p = 1; p <= TLaserGraph::kPanelSlots; ++p) cbbPanels->addItem(QString::number(p), p);
    settingsRow->addWidget(cbbPanels);
    label(settingsRow, tr("基准值"));
    for (int p = 0; p < 4; ++p) {
        const std::string name = "edtBase" + std::to_string(p + 1);
        edtBase[p] = edit(settingsRow, name.c_str(), 56);
        edtBase[p]->setToolTip(tr("第 %1 通道的基准值（厘米）").arg(p + 1));
    }
    label(settingsRow, tr("距离比例"));
    edtScale = edit(settingsRow, "edtScale", 64);
    edtScale->setToolTip(tr("每厘米的像素数"));
    label(settingsRow, tr("安装高度"));
    edtInstallHeight = edit(settingsRow, "edtInstallHeight", 56);
    edtInstallHeight->setToolTip(tr("扇区视图：扫描仪的安装高度（厘米）"));
    label(settingsRow, tr("半角"));
    edtHalfAngle = edit(settingsRow, "edtHalfAngle", 40);
    edtHalfAngle->setToolTip(tr("扇区视图：扇区的半张角（度）"));
    settingsRow->addStretch(1);
    outer->addLayout(settingsRow);

    auto* stepRow = new QHBoxLayout;
    auto tool = [&](const char* name, const QString& text, const QString& hint) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(hint);
        stepRow->addWidget(b);
        return b;
    };
    btnFirstRev = tool("btnFirstRev", QStringLiteral("|<"), tr("第一圈 (Home)"));
    btnPrevRev = tool("btnPrevRev", QStringLiteral("<"), tr("上一圈 (←)"));
    btnHoldRev = tool("btnHoldRev", tr("暂停"), tr("停在这一圈 (空格)"));
    btnNextRev = tool("btnNextRev", QStringLiteral(">"), tr("下一圈 (→)"));
    btnLastRev = tool("btnLastRev", QStringLiteral(">|"), tr("最新一圈 (End)"));
    trkRevolution = new QSlider(Qt::Horizontal, this);
    trkRevolution->setObjectName(QStringLiteral("trkRevolution"));
    trkRevolution->setPageStep(kPageStep);
    stepRow->addWidget(trkRevolution, 1);
    lblRevolution = new QLabel(this);
    lblRevolution->setObjectName(QStringLiteral("lblRevolution"));
    lblRevolution->setMinimumWidth(260);
    stepRow->addWidget(lblRevolution);
    auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // Reached by Tab only: a click on a button leaves the focus, and with it the arrow keys,
        // at the picture.
        b->setFocusPolicy(Qt::TabFocus);
        stepRow->addWidget(b);
        return b;
    };
    btnSaveCsv = button("btnSaveCsv", tr("保存 CSV"));
    btnSaveCsv->setToolTip(tr("把显示的这一圈存为 CSV（角度、距离、x、y）"));
    btnSavePcd = button("btnSavePcd", tr("保存 PCD"));
    btnSavePcd->setToolTip(tr("把显示的这一圈存为点云（PCD，米）"));
    btnSavePng = button("btnSavePng", tr("保存图片"));
    btnSavePng->setToolTip(tr("把当前画面存为 PNG 图片"));
    outer->addLayout(stepRow);

    imgMode = new TGraphImage(this);
    imgMode->setObjectName(QStringLiteral("imgMode"));
    // The picture takes the keys: arrows step, not the list above.
    imgMode->setFocusPolicy(Qt::StrongFocus);
    outer->addWidget(imgMode, 1);
    setFocusProxy(imgMode);

    // activated comes from the user's choice only, editingFinished on Return or on leaving the
    // field, but the slider's valueChanged also when code moves it; that one relies on the
    // updatingControls_ test in its handler.
    connect(cbbMode, &QComboBox::activated, this, [this] { cbbModeChange(); });
    connect(cbbPanels, &QComboBox::activated, this, [this] { cbbPanelsChange(); });
    for (int p = 0; p < 4; ++p) {
        // Counts on the four base fields following one another in DisplayField: p = 2 gives the
        // value two after Base1.
        const auto field = static_cast<klb::DisplayField>(static_cast<int>(klb::DisplayField::Base1) + p);
        QLineEdit* e = edtBase[p];
        connect(e, &QLineEdit::editingFinished, this, [this, field, e] { FieldExit(field, e); });
    }
    connect(edtScale, &QLineEdit::editingFinished, this, [this] { FieldExit(klb::DisplayField::Scale, edtScale); });
    connect(edtInstallHeight, &QLineEdit::editingFinished, this,
            [this] { FieldExit(klb::DisplayField::InstallHeight, edtInstallHeight); });
    connect(edtHalfAngle, &QLineEdit::editingFinished, this,
            [this] { FieldExit(klb::DisplayField::HalfAngle, edtHalfAngle); });
    connect(btnFirstRev, &QToolButton::clicked, this, [this] { btnFirstRevClick(); });
    connect(btnPrevRev, &QToolButton::clicked, this, [this] { btnPrevRevClick(); });
    connect(btnHoldRev, &QToolButton::clicked, this, [this] { btnHoldRevClick(); });
    connect(btnNextRev, &QToolButton::clicked, this, [this] { btnNextRevClick(); });
    connect(btnLastRev, &QToolButton::clicked, this, [this] { btnLastRevClick(); });
    connect(trkRevolution, &QSlider::valueChanged, this, [this] { trkRevolutionChange(); });
    connect(btnSaveCsv, &QPushButton::clicked, this, [this] { btnSaveCsvClick(); });
    connect(btnSavePcd, &QPushButton::clicked, this, [this] { btnSavePcdClick(); });
    connect(btnSavePng, &QPushButton::clicked, this, [this] { btnSavePngClick(); });
}

bool TfrmDisplayMode::ScanView() const { return klb::IsScanView(Settings.Mode); }

void TfrmDisplayMode::ShowFieldTexts()
{
    // While this flag is set the change handlers return at once, so filling the controls does not
    // come back as user input.
    updatingControls_ = true;
    cbbMode->setCurrentIndex(cbbMode->findData(Settings.Mode));
    cbbPanels->setCurrentIndex(cbbPanels->findData(Settings.Panels));
    const bool vehicle = klb::IsVehicleMode(Settings.Mode);
    const bool trace = !ScanView();
    cbbPanels->setEnabled(trace);
    for (int p = 0; p < 4; ++p) {
        edtBase[p]->setText(QString::number(Settings.Base[static_cast<size_t>(p)]));
        // Baselines apply to the vehicle modes and to panels in use: with Panels at 2 the first
        // two fields are open and the others greyed out.
        edtBase[p]->setEnabled(vehicle && p < Settings.Panels);
    }
    edtScale->setText(U(klb::DisplayFieldText(Settings, klb::DisplayField::Scale)));
    edtInstallHeight->setText(QString::number(Settings.InstallHeight));
    edtHalfAngle->setText(QString::number(Settings.HalfAngle));
    edtInstallHeight->setEnabled(Settings.Mode == klb::kModeSector);
    edtHalfAngle->setEnabled(Settings.Mode == klb::kModeSector);
    updatingControls_ = false;
    // Called after the flag is cleared, since it sets and clears the same flag itself.
    UpdateRevolutionControls();
}

// ---------------------------------------------------------------------------
// What the main window hands over
// ---------------------------------------------------------------------------

void TfrmDisplayMode::FollowView(int32_t viewStart, int32_t count, int timeZoom, bool live)
{
    const bool zoomChanged = timeZoom != timeZoom_;
    // Kept even when the window is hidden or has no records: the next showing or
    // SetRecordsAvailable(true) draws from these values.
    viewStart_ = viewStart;
    viewCount_ = count;
    timeZoom_ = timeZoom;
    live_ = live;
    viewKnown_ = true;
    if (!available_ || !isVisible()) return;
    SyncIndex();
    if (zoomChanged) Graph->SetTimeZoom(timeZoom_);
    // A held revolution does not follow new data. It is drawn again only when its step number
    // changed, which dropping records from the front can cause, or when none is left.
    if (Holding && ScanView()) {
        const int32_t before = ShownRevolution;
        FindHeld();
        if (ShownRevolution != before || ShownRevolution < 0) Redraw(true);
        UpdateRevolutionControls();
        return;
    }
    Redraw(false);
}

void TfrmDisplayMode::SetRecordsAvailable(bool available)
{
    available_ = available;
    setEnabled(available);
    if (available && isVisible()) {
        SyncIndex();
        Redraw(true);
    }
}

void TfrmDisplayMode::SyncIndex()
{
    const klb::TRecordArray& a = records_;
    // A negative result is taken as a break with what was indexed, and the index starts from
    // nothing. A positive one shifts it: with 600 records indexed and 200 dropped, 400 remain
    // indexed and Added() below reads on from 400.
    const int64_t dropped = a.DroppedSince(epochSeen_, droppedSeen_);
    if (!indexValid_ || dropped < 0 || !a.Nodes) {
        index_.Clear();
        indexed_ = 0;
        epochSeen_ = a.Epoch;
        indexValid_ = a.Nodes != nullptr;
    } else if (dropped > 0) {
        index_.Dropped(static_cast<int32_t>(std::min<int64_t>(dropped, INT32_MAX)));
        indexed_ = static_cast<int32_t>(std::max<int64_t>(0, indexed_ - dropped));
    }
    droppedSeen_ = a.Dropped;
    if (a.NodeCount < indexed_) {  // emptied some other way: look again
        index_.Clear();
        indexed_ = 0;
    }
    // The readouts of revolutions still held, nothing of what was dropped.
    if (indexed_ == 0) liveRates_.clear();
    // The keys are absolute positions of closing markers, so those below the dropped count belong
    // to records that are gone.
    liveRates_.erase(liveRates_.begin(), liveRates_.lower_bound(droppedSeen_));
    if (a.Nodes && a.NodeCount > indexed_) index_.Added(a.Nodes, indexed_, a.NodeCount);
    indexed_ = a.NodeCount;
}

// ---------------------------------------------------------------------------
// Revolutions
// ---------------------------------------------------------------------------

namespace {

// A revolution whose start marker is the array's first record cannot be
// shown: the view takes the revolution between the last two markers above
// the first record it is given.
int32_t FirstSteppable(const klb::TRevolutionIndex& index) { return index.Count() > 0 && index.BeginOf(0) < 1 ? 1 : 0; }

}  // namespace

// Steps count from the first revolution that can be shown: with a marker on record 0 and five
// revolutions indexed there are four steps, and step 0 is index entry 1.
int32_t TfrmDisplayMode::RevolutionCount() const { return index_.Count() - FirstSteppable(index_); }

klb::Revolution TfrmDisplayMode::RevolutionAt(int32_t k) const
{
    // k must lie from 0 to RevolutionCount() - 1; callers clamp or test it first, as nothing here
    // does.
    return index_.At(records_.Nodes, k + FirstSteppable(index_));
}

void TfrmDisplayMode::FindHeld()
{
    const int32_t count = RevolutionCount();
    if (count <= 0) {
        ShownRevolution = -1;
        return;
    }
    // Turns the absolute position into an array index: held at 5000 with 3000 dropped gives 2000;
    // with 6000 dropped it gives -1000, which is below 1 and so falls to the oldest step.
    const int64_t begin = heldPosition_ - droppedSeen_;
    // Gone with a halving: the oldest left takes its place.
    const int32_t k = begin < 1 ? 0 : index_.FirstFrom(static_cast<int32_t>(begin)) - FirstSteppable(index_);
    ShownRevolution = std::clamp(k, 0, count - 1);
    // Written back, because the step may have moved to another revolution; otherwise the next call
    // would search from a position that is gone.
    heldPosition_ = droppedSeen_ + RevolutionAt(ShownRevolution).begin;
}

void TfrmDisplayMode::StepTo(int32_t k)
{
    if (!available_ || !ScanView()) return;
    SyncIndex();
    const int32_t count = RevolutionCount();
    if (count <= 0) return;
    // Callers may pass a step outside the range, such as -1 from the first revolution or ten past
    // the last; it ends at the nearest one.
    k = std::clamp(k, 0, count - 1);
    Holding = true;
    ShownRevolution = k;
    // The step number changes as old records go, the absolute position does not, so FindHeld() can
    // find the revolution again.
    heldPosition_ = droppedSeen_ + RevolutionAt(k).begin;
    DrawRevolution(k);
    UpdateRevolutionControls();
}

void TfrmDisplayMode::FollowNewest()
{
    Holding = false;
    heldPosition_ = -1;
    // Forced, because the picture still shows the held revolution while the newest closing marker
    // may be the one drawnClosing_ remembers.
    if (available_) Redraw(true);
    UpdateRevolutionControls();
}

void TfrmDisplayMode::DrawRevolution(int32_t k)
{
    // The records the live view had when this revolution's closing marker
    // was the newest: up to that marker, as many as the view is given. A
    // revolution longer than that never showed live; it is given all of
    // its records and the one before.
    const klb::Revolution r = RevolutionAt(k);
    const int64_t end = r.end + 1;
    // r.begin is at least 1 here, as FirstSteppable() skips a revolution starting at record 0, so
    // r.begin - 1 stays inside the array. If, say, kScanRecords were 1000, a revolution from 200
    // to 1500 would start at 199 and not at 501.
    const int64_t first = std::min(std::max<int64_t>(0, end - TLaserGraph::kScanRecords), r.begin - 1);
    // Drawn even when it is the revolution the view drew last.
    const int differs = static_cast<int>(static_cast<uint32_t>(r.number) + 1u);
    Graph->PolarRevolution = differs;
    Graph->SectorRevolution = differs;
    // Its rate readout as it was live, or none when it was never drawn live.
    const auto live = liveRates_.find(droppedSeen_ + r.end);
    Graph->HeldRate = live != liveRates_.end() ? live->second : TLaserGraph::RevolutionRate{};
    DrawRecords(first, end);
    Graph->HeldRate.reset();
}

void TfrmDisplayMode::DrawRecords(int64_t first, int64_t end)
{
    if (!records_.Nodes || end <= first) return;
    Graph->Redraw(records_.Nodes + first, static_cast<int>(first), static_cast<int>(end - first));
    imgMode->ShowChanges();
}

void TfrmDisplayMode::Redraw(bool forced)
{
    // Nothing before the main window has said what it shows.
    if (!available_ || !records_.Nodes || !viewKnown_) return;
    const int32_t held = records_.NodeCount;
    if (ScanView()) {
        if (Holding) {
            FindHeld();
            if (ShownRevolution >= 0) DrawRevolution(ShownRevolution);
            UpdateRevolutionControls();
            return;
        }
        // The newest records, or those up to the end of the main window's view.
        int64_t end = held;
        // Summed in 64 bits so that start plus count cannot overflow, then cut to the records
        // present.
        if (!live_) end = std::clamp<int64_t>(int64_t{viewStart_} + viewCount_, 0, held);
        const int64_t first = std::max<int64_t>(0, end - TLaserGraph::kScanRecords);
        // Which one that is: the last that closes in the range, when it
        // begins inside it.
        const int32_t k = index_.LastEndingBy(static_cast<int32_t>(end - 1));
        // The view changes only with a revolution it has not drawn: until
        // one closes, the picture (and the screen) is left alone.
        const int64_t closing = k >= 0 ? droppedSeen_ + index_.BeginOf(k + 1) : -1;
        if (forced) {
            Graph->PolarRevolution = kNoRevolution;
            Graph->SectorRevolution = kNoRevolution;
        }
        Graph->HeldRate.reset();
        // closing is the absolute position of the marker that ends revolution k. It stays the same
        // when older records are dropped, so a drop alone does not cause a redraw here.
        if (forced || closing != drawnClosing_) {
            DrawRecords(first, end);
            // What the rate readout said with it, for when it is stepped to.
            if (closing >= 0) liveRates_[closing] = Graph->Rate();
        }
        drawnClosing_ = closing;
        const int32_t step = k - FirstSteppable(index_);
        // Strictly greater than first, since the view needs a record before the start marker;
        // otherwise the revolution counts as not shown and the save buttons for it stay off.
        ShownRevolution = k >= 0 && step >= 0 && index_.BeginOf(k) > first ? step : -1;
        UpdateRevolutionControls();
        return;
    }
    const int64_t visible = Graph->GetVisibleCount();
    // A live view takes the newest records that fit: with 5000 held and 800 visible it starts at
    // 4200, with 300 held at 0. Otherwise it starts where the main window does, at the last record
    // at most.
    int64_t first = held - std::min<int64_t>(held, visible);
    if (!live_) first = std::clamp<int64_t>(viewStart_, 0, std::max(0, held - 1));
    DrawRecords(first, std::min<int64_t>(held, first + visible));
    if (held == 0) imgMode->update();
}

void TfrmDisplayMode::UpdateRevolutionControls()
{
    const bool scan = ScanView();
    const int32_t count = scan ? RevolutionCount() : 0;
    updatingControls_ = true;
    trkRevolution->setEnabled(scan && count > 0);
    // The slider counts from 1, steps from 0; with nothing to show the range is 0 to 0. A new
    // range can clip the value and emit valueChanged, which without the flag would hold a
    // revolution nobody chose.
    trkRevolution->setRange(count > 0 ? 1 : 0, count);
    if (ShownRevolution >= 0) trkRevolution->setValue(ShownRevolution + 1);
    updatingControls_ = false;
    const bool shown = scan && ShownRevolution >= 0 && ShownRevolution < count;
    btnFirstRev->setEnabled(scan && count > 0);
    // With no revolution shown, back and forward both stay open, as either click then goes to the
    // newest one.
    btnPrevRev->setEnabled(scan && count > 0 && (!shown || ShownRevolution > 0));
    btnNextRev->setEnabled(scan && count > 0 && (!shown || ShownRevolution + 1 < count));
    btnLastRev->setEnabled(scan && count > 0);
    btnHoldRev->setEnabled(scan);
    btnHoldRev->setText(Holding ? tr("继续") : tr("暂停"));
    btnHoldRev->setToolTip(Holding ? tr("跟随最新一圈 (空格)") : tr("停在这一圈 (空格)"));
    btnSaveCsv->setEnabled(shown);
    btnSavePcd->setEnabled(shown);
    if (!scan) {
        lblRevolution->clear();
    } else if (!shown) {
        lblRevolution->setText(count > 0 ? tr("共 %1 圈", nullptr, count).arg(count) : tr("没有完整的扫描圈"));
    } else {
        const klb::Revolution r = RevolutionAt(ShownRevolution);
        const int points = static_cast<int>(r.points);
        const QString text = Holding ? tr("第 %1 / %2 圈  编号 %3  %4 点（暂停）", nullptr, points)
                                     : tr("第 %1 / %2 圈  编号 %3  %4 点", nullptr, points);
        lblRevolution->setText(text.arg(QString::number(ShownRevolution + 1), QString::number(count),
                                        QString::number(r.number), QString::number(r.points)));
    }
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

void TfrmDisplayMode::ApplySettings()
{
    // Laid out for the picture as it is now: the widget's size, or less
    // where the screen bounds it or a picture that large could not be had.
    imgMode->FitPicture();
    // FitPicture() has to come first, as the canvas size read here is the one it leaves. A scan
    // view takes one panel whatever Settings.Panels says, and the setting keeps its value for the
    // next trace mode.
    Graph->SetLayout(Settings.Mode, ScanView() ? 1 : Settings.Panels,
                     std::min(imgMode->width(), imgMode->Canvas()->Width()),
                     std::min(imgMode->height(), imgMode->Canvas()->Height()));
    Graph->SetTimeZoom(timeZoom_);
    for (int p = 0; p < TLaserGraph::kPanelSlots; ++p) {
        Graph->Baseline[p] = Settings.Base[static_cast<size_t>(p)];
        Graph->Scale[p] = Settings.Scale;
    }
    Graph->InstallHeight = Settings.InstallHeight;
    Graph->HalfAngle = Settings.HalfAngle;
    if (!ScanView()) Holding = false;
    if (isVisible() && available_) {
        SyncIndex();
        Redraw(true);
    }
    imgMode->update();
    UpdateRevolutionControls();
}

void TfrmDisplayMode::cbbModeChange()
{
    if (updatingControls_) return;
    const int mode = cbbMode->currentData().toInt();
    // activated also comes when the entry already chosen is picked again; without this test a held
    // revolution would be let go for nothing.
    if (mode == Settings.Mode) return;
    klb::SetDisplayField(Settings, klb::DisplayField::Mode, std::to_string(mode));
    // Both are reset before ShowFieldTexts(), which brings the step buttons up to date from them.
    Holding = false;
    ShownRevolution = -1;
    ShowFieldTexts();
    ApplySettings();
    SaveSettings();
}

void TfrmDisplayMode::cbbPanelsChange()
{
    if (updatingControls_) return;
    klb::SetDisplayField(Settings, klb::DisplayField::Panels, std::to_string(cbbPanels->currentData().toInt()));
    ShowFieldTexts();
    ApplySettings();
    SaveSettings();
}

void TfrmDisplayMode::FieldExit(klb::DisplayField field, QLineEdit* edit)
{
    if (updatingControls_) return;
    const std::string before = klb::DisplayFieldText(Settings, field);
    const std::string typed = edit->text().toStdString();
    if (typed == before) return;  // nothing new (and no second message when focus moves to the box)
    const std::string why = klb::SetDisplayField(Settings, field, typed);
    if (!why.empty()) {
        // Put back before the box opens: the focus lost to the box can raise editingFinished
        // again, and with the old text in place that second call returns at the comparison above.
        edit->setText(U(before));
        klb::Dialogs().ShowMessage(this, U(why));
        return;
    }
    ShowFieldTexts();
    ApplySettings();
    SaveSettings();
}

void TfrmDisplayMode::btnFirstRevClick() { StepTo(0); }

// From step 0 this asks for -1, which StepTo() clamps to 0, so the first revolution is then held.
// With none shown it starts at the newest.
void TfrmDisplayMode::btnPrevRevClick() { StepTo(ShownRevolution >= 0 ? ShownRevolution - 1 : RevolutionCount() - 1); }

void TfrmDisplayMode::btnNextRevClick()
{
    if (ShownRevolution < 0) return StepTo(RevolutionCount() - 1);
    // While following, a step from the newest revolution asks for one past the end and is clamped,
    // so it holds that revolution; when it is already held nothing is done.
    if (!Holding || ShownRevolution + 1 < RevolutionCount()) StepTo(ShownRevolution + 1);
}

void TfrmDisplayMode::btnLastRevClick() { StepTo(RevolutionCount() - 1); }

void TfrmDisplayMode::btnHoldRevClick()
{
    if (Holding) {
        FollowNewest();
    } else if (ShownRevolution >= 0) {
        StepTo(ShownRevolution);
    } else {
        StepTo(RevolutionCount() - 1);
    }
}

void TfrmDisplayMode::trkRevolutionChange()
{
    // A move made by UpdateRevolutionControls() must stop here, or following would turn into
    // holding by itself. Slider value 1 is step 0.
    if (updatingControls_) return;
    StepTo(trkRevolution->value() - 1);
}

void TfrmDisplayMode::keyPressEvent(QKeyEvent* event)
{
    if (ScanView() && available_) {
        switch (event->key()) {
        case Qt::Key_Left: btnPrevRevClick(); return;
        case Qt::Key_Right: btnNextRevClick(); return;
        case Qt::Key_Home: btnFirstRevClick(); return;
        case Qt::Key_End: btnLastRevClick(); return;
        // From step 4 Page Up gives 0 and Page Down 14, which StepTo() cuts to the last step.
        case Qt::Key_PageUp: StepTo(std::max(0, ShownRevolution - kPageStep)); return;
        case Qt::Key_PageDown: StepTo(ShownRevolution + kPageStep); return;
        case Qt::Key_Space: btnHoldRevClick(); return;
        default: break;
        }
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// Exports
// ---------------------------------------------------------------------------

QString TfrmDisplayMode::AskSavePath(const QString& filter, const QString& extension)
{
    QString chosen;
    // Cancel gives an empty path, which callers take as nothing to do, and keeps the folder of the
    // last save for the next dialog.
    if (!klb::Dialogs().SaveFileName(this, filter, exportFolder_, chosen) || chosen.isEmpty()) return QString();
    // A name without an extension gets the format's; an existing file is
    // replaced, as every export of the program replaces its file.
    if (QFileInfo(chosen).suffix().isEmpty()) chosen += extension;
    exportFolder_ = QFileInfo(chosen).absolutePath();
    return chosen;
}

bool TfrmDisplayMode::WriteFile(const QString& path, const QByteArray& bytes)
{
    // Whole or not at all (a failed save leaves no half file and keeps the
    // file that was there), and never over the recording being shown.
    const std::string target = path.toStdString();
    // FilesInUse is optional: without it the list is empty and no target is barred.
    const klb::WriteFailure f =
        klb::WriteWholeFile(target, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                            klb::IdentifyFiles(FilesInUse ? FilesInUse() : std::vector<std::string>()));
    if (f.Fault == klb::WriteFault::None) return true;
    klb::Dialogs().ShowMessage(
        this, tr("无法保存文件：%1\n%2").arg(path, QString::fromStdString(klb::ExportFailureReason(f))));
    return false;
}

void TfrmDisplayMode::SaveRevolution(bool pcd)
{
    // The buttons are off when nothing is shown, but their state dates from the last update, so
    // the step is tested against the current index.
    if (!available_ || !ScanView() || ShownRevolution < 0 || ShownRevolution >= RevolutionCount()) {
        klb::Dialogs().ShowMessage(this, tr("没有显示的扫描圈可以保存。"));
        return;
    }
    // What is shown now, before the dialog lets the array move on.
    const klb::Revolution r = RevolutionAt(ShownRevolution);
    const auto points = klb::RevolutionPoints(records_.Nodes, r);
    const std::string text = pcd ? klb::RevolutionPcd(points) : klb::RevolutionCsv(points);
    const QString path = pcd ? AskSavePath(tr("点云文件 (*.pcd)|*.pcd"), QStringLiteral(".pcd"))
                             : AskSavePath(tr("CSV 文件 (*.csv)|*.csv"), QStringLiteral(".csv"));
    if (path.isEmpty()) return;
    WriteFile(path, QByteArray::fromStdString(text));
}

void TfrmDisplayMode::btnSaveCsvClick() { SaveRevolution(false); }

void TfrmDisplayMode::btnSavePcdClick() { SaveRevolution(true); }

QImage TfrmDisplayMode::ViewImage() const
{
    // copy() makes a picture of its own with the widget's size, cut from a canvas that may be
    // larger; later draws do not change it.
    return imgMode->Canvas()->Image().copy(0, 0, imgMode->width(), imgMode->height());
}

void TfrmDisplayMode::btnSavePngClick()
{
    const QImage picture = ViewImage();
    const QString path = AskSavePath(tr("PNG 图片 (*.png)|*.png"), QStringLiteral(".png"));
    if (path.isEmpty()) return;
    QByteArray bytes;
    // Encoded into memory first, so that WriteFile() can apply its whole-file and in-use rules and
    // a failed encoding touches no file.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) {
        klb::Dialogs().ShowMessage(this, tr("无法生成图片。"));
        return;
    }
    WriteFile(path, bytes);
}

// ---------------------------------------------------------------------------
// Window
// ---------------------------------------------------------------------------

void TfrmDisplayMode::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Resizes before the window is shown are left to showEvent(), which lays out anyway.
    if (isVisible()) ApplySettings();
}

void TfrmDisplayMode::BoundToScreen()
{
    // The window and its picture are never larger than the screen's free
    // area: a huge size in the settings file, or a window dragged larger,
    // costs no memory beyond it, and a smaller window frees what it needs no
    // more.
    const QScreen* on = screen();
    if (!on) return;
    // (A screen smaller than kLeastBound leaves it that much.)
    const QSize room = on->availableGeometry().size().expandedTo(kLeastBound);
    setMaximumSize(room);
    imgMode->SetPictureLimit(room);
}

void TfrmDisplayMode::showEvent(QShowEvent* event)
{
    // The native window handle does not exist before the window is created for showing, and a show
    // event comes at each opening, so the flag keeps the connection from being made twice.
    if (windowHandle() && !screenWatched_) {
        screenWatched_ = true;
        connect(windowHandle(), &QWindow::screenChanged, this, [this] {
            BoundToScreen();
            ApplySettings();  // laid out and drawn for the picture as it is now
        });
    }
    BoundToScreen();
    QWidget::showEvent(event);
    // Nothing was followed while closed: the index starts again.
    indexValid_ = false;
    // isVisible() is already true inside showEvent(), so this rebuilds the index and draws.
    ApplySettings();
    imgMode->setFocus();
}

void TfrmDisplayMode::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // The window still counts as visible here, so its place and size are saved while Open becomes
    // false.
    WriteSettings(false);
}

void TfrmDisplayMode::SaveSettings() { WriteSettings(isVisible()); }

void TfrmDisplayMode::WriteSettings(bool open)
{
    // A hidden window keeps the place and size of its last showing.
    if (isVisible()) {
        Settings.Left = pos().x();
        Settings.Top = pos().y();
        Settings.Width = width();
        Settings.Height = height();
    }
    Settings.Open = open;
    klb::IniFile ini(settingsPath_.toStdString());
    klb::WriteDisplayModeSettings(ini, Settings);
}
