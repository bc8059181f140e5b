/*
 * Builds the sensor's settings page and carries text both ways between its fields and the command
 * port. A button's handler checks the port, validates the fields and sends one command line ending
 * in CR LF. Received bytes enter through CollectSetPageBytes, which gathers them into lines; a
 * SetPageLines object passes replies to ParseReply, which writes the reported values into the same
 * fields, and puts the shown lines in the log. The partly received line is state of the page, so
 * it outlasts a single call.
 */
#include "app/SetPage.h"

#include "app/SetReply.h"
#include "platform/Gbk.h"
#include "platform/Services.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <initializer_list>
#include <string>
#include <utility>

// CollectReplyBytes is handed this buffer with no separate capacity, so both sides must agree on
// its size at compile time.
static_assert(sizeof(TSetPage::SetLineBuffer) == klb::kReplyLineMax);

namespace {

constexpr int kSendLimit = 100;  // bytes of free text sent, and characters the box takes
constexpr int kLogLineLimit = 200;  // more lines than this and the log starts afresh

// Texts are made when shown, after the catalogue of the operator's language
// is in place.
QString NoPortText() { return QCoreApplication::translate("SetPage", "必须先打开一号机才能校验！"); }
QString NotANumberText() { return QCoreApplication::translate("SetPage", "输入必须为数字!"); }

bool ToInt(const QString& text, int32_t& value) { return klb::ParseDecimalInt32(text.toStdString(), value); }

// Converts the typed numbers in order; at the first that is none, says so
// and returns false.
bool TypedNumbers(QWidget* owner, std::initializer_list<std::pair<const QLineEdit*, int32_t*>> fields)
{
    // Numbers before the failing field have already been stored when this returns false. The
    // callers pass local variables and leave at once, so a half-converted set is never sent.
    for (const auto& [edit, value] : fields) {
        if (!ToInt(edit->text(), *value)) {
            klb::Dialogs().ShowMessage(owner, NotANumberText());
            return false;
        }
    }
    return true;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text)
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

// Both output boxes are filled here, so they share one item order. Reordering the items would
// change the numbers btnTrigTypeClick sends and the meaning of those ParseReply selects.
QComboBox* MakeModeBox(QWidget* parent, const char* name)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    // The item's index is what the sensor is sent and reports back.
    c->addItems({QCoreApplication::translate("SetPage", "常开"), QCoreApplication::translate("SetPage", "常闭"),
                 QCoreApplication::translate("SetPage", "正脉冲"), QCoreApplication::translate("SetPage", "负脉冲")});
    c->setCurrentIndex(0);
    return c;
}

// The grid has two equally stretched columns for fields and a third, at least 150 pixels wide, for
// the button. AddRow relies on these column numbers and on the layout being a QGridLayout, which
// it casts to without a check.
QGroupBox* MakePanel(QWidget* parent, const char* name, const QString& caption)
{
    auto* g = new QGroupBox(caption, parent);
    g->setObjectName(QLatin1String(name));
    auto* grid = new QGridLayout(g);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(2, 150);
    return g;
}

// One row of a panel: its field or two fields, then its button.
void AddRow(QGroupBox* panel, int row, std::initializer_list<QWidget*> fields, QPushButton* button)
{
    auto* grid = static_cast<QGridLayout*>(panel->layout());
    int column = 0;
    for (QWidget* f : fields) {
        // A lone field spans columns 0 and 1, while two fields take one column each, so the
        // buttons line up in column 2 either way.
        grid->addWidget(f, row, column, 1, fields.size() == 1 ? 2 : 1);
        ++column;
    }
    grid->addWidget(button, row, 2);
}

// Hands completed lines to the log and the reply parser of the page. The
// lines of one block reach the log in one append: appending them one by one
// lays the log out again for each, and a sensor talking fast then holds the
// window for longer than the text took to arrive.
class SetPageLines final : public klb::ReplyLineSink {
public:
    SetPageLines(TSetPage& page, const ISetPagePort& port) : page_(page), port_(port) {}
    // The log is written only when the sink goes out of scope at the end of CollectSetPageBytes.
    // Replies in the same block have therefore already reached the page's fields before their text
    // appears.
    ~SetPageLines() override
    {
        if (!shown_.isEmpty()) page_.mmoLog->appendPlainText(shown_);
    }
    bool ShowsShortLines() const override { return port_.OutputType() == 0; }
    void ShowLine(const char* text, int length) override
    {
        // Lines are counted instead of testing shown_ for emptiness, because a first line may
        // itself be empty: an empty line followed by "A" must give "\nA", not "A".
        if (lines_++ > 0) shown_ += QLatin1Char('\n');
        // The length is passed along, so the text needs no terminating null; each byte becomes one
        // character.
        shown_ += QLatin1String(text, length);
    }
    void ReplyLine(const char* text, int length) override { page_.ParseReply(text, length); }

private:
    TSetPage& page_;
    const ISetPagePort& port_;
    QString shown_;
    int lines_ = 0;
};

}  // namespace

// The port is kept by reference and used by later clicks and received data, so it must outlive the
// page.
TSetPage::TSetPage(ISetPagePort& port, QWidget* parent) : QWidget(parent), port_(port)
{
    setObjectName(QStringLiteral("Set"));
    setAccessibleName(QStringLiteral("Set"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    mmoLog = new QPlainTextEdit(this);
    mmoLog->setObjectName(QStringLiteral("mmoLog"));
    mmoLog->setFixedWidth(352);
    mmoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    row->addWidget(mmoLog);
    ctgrypnlgrp1 = new QWidget(this);
    ctgrypnlgrp1->setObjectName(QStringLiteral("ctgrypnlgrp1"));
    row->addWidget(ctgrypnlgrp1, 1);

    auto* column = new QVBoxLayout(ctgrypnlgrp1);
    column->setContentsMargins(8, 4, 8, 4);

    // The handler is captured by value as a member pointer, so the connection stays valid after
    // this local lambda is gone. With the page as context object, Qt drops the connection when the
    // page is destroyed.
    auto button = [this](QWidget* parent, const char* name, const QString& caption, void (TSetPage::*handler)()) {
        auto* b = new QPushButton(caption, parent);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        return b;
    };

    ctgrypnlID = MakePanel(ctgrypnlgrp1, "ctgrypnlID", QCoreApplication::translate("SetPage", "机器信息"));
    EditSendLaser = MakeEdit(ctgrypnlID, "EditSendLaser", QStringLiteral("#st"));
    // This limit counts characters; btnSendLazserClick applies the same number again to the
    // converted bytes.
    EditSendLaser->setMaxLength(kSendLimit);
    btnSendLazser = button(ctgrypnlID, "btnSendLazser", QCoreApplication::translate("SetPage", "发送"),
                           &TSetPage::btnSendLazserClick);
    btnRead =
        button(ctgrypnlID, "btnRead", QCoreApplication::translate("SetPage", "读取设置"), &TSetPage::btnReadClick);
    btnSaveSet = button(ctgrypnlID, "btnSaveSet", QCoreApplication::translate("SetPage", "保存参数"),
                        &TSetPage::btnSaveSetClick);
    QFont bold = btnSaveSet->font();
    bold.setBold(true);
    btnSaveSet->setFont(bold);
    QPalette navy = btnSaveSet->palette();
    navy.setColor(QPalette::ButtonText, QColor(0, 0, 128));
    btnSaveSet->setPalette(navy);
    AddRow(ctgrypnlID, 0, {EditSendLaser}, btnSendLazser);
    // The read button stands in the field position here, so it spans the two field columns beside
    // the save button.
    AddRow(ctgrypnlID, 1, {btnRead}, btnSaveSet);

    ctgrypnlBase = MakePanel(ctgrypnlgrp1, "ctgrypnlBase", QCoreApplication::translate("SetPage", "基本参数"));
    edtMin = MakeEdit(ctgrypnlBase, "edtMin", QStringLiteral("30"));
    edtMax = MakeEdit(ctgrypnlBase, "edtMax", QStringLiteral("1500"));
    btnMinMax = button(ctgrypnlBase, "btnMinMax", QCoreApplication::translate("SetPage", "最近最远距离"),
                       &TSetPage::btnMinMaxClick);
    edtAverage = MakeEdit(ctgrypnlBase, "edtAverage", QStringLiteral("2"));
    btnAverage = button(ctgrypnlBase, "btnAverage", QCoreApplication::translate("SetPage", "平均数"),
                        &TSetPage::btnAverageClick);
    cbbBand = new QComboBox(ctgrypnlBase);
    cbbBand->setObjectName(QStringLiteral("cbbBand"));
    cbbBand->setEditable(true);
    cbbBand->setInsertPolicy(QComboBox::NoInsert);
    cbbBand->addItems({QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                       QStringLiteral("57600"), QStringLiteral("115200"), QStringLiteral("230400"),
                       QStringLiteral("460800")});
    // Qt selects the first item when an empty box is filled. Clearing the index makes the "9600"
    // set next plain text, which btnBandClick refuses until a rate has been chosen or reported by
    // the sensor.
    cbbBand->setCurrentIndex(-1);
    cbbBand->setEditText(QStringLiteral("9600"));
    // An editable Qt combo box selects the item matching its text whenever
    // the text box loses the focus, so a click into the box and a Tab away
    // would turn the "9600" shown since start-up into a rate nobody chose.
    // A rate is chosen from the list (mouse, arrow keys) or typed and
    // confirmed with Enter; leaving the box chooses nothing.
    disconnect(cbbBand->lineEdit(), &QLineEdit::editingFinished, cbbBand, nullptr);
    // A text that is not in the list leaves the index as it was; btnBandClick then refuses it,
    // since the text and the selected item differ.
    connect(cbbBand->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        const int typed = cbbBand->findText(cbbBand->currentText(), Qt::MatchExactly);
        if (typed >= 0) cbbBand->setCurrentIndex(typed);
    });
    btnBand =
        button(ctgrypnlBase, "btnBand", QCoreApplication::translate("SetPage", "波特率"), &TSetPage::btnBandClick);
    AddRow(ctgrypnlBase, 0, {edtMin, edtMax}, btnMinMax);
    AddRow(ctgrypnlBase, 1, {edtAverage}, btnAverage);
    AddRow(ctgrypnlBase, 2, {cbbBand}, btnBand);

    ctgrypnlPrgOut = MakePanel(ctgrypnlgrp1, "ctgrypnlPrgOut", QCoreApplication::translate("SetPage", "可编程参数"));
    edtTrigStart = MakeEdit(ctgrypnlPrgOut, "edtTrigStart", QStringLiteral("100"));
    edtTrigEnd = MakeEdit(ctgrypnlPrgOut, "edtTrigEnd", QStringLiteral("300"));
    btnTrigDistance = button(ctgrypnlPrgOut, "btnTrigDistance", QCoreApplication::translate("SetPage", "设置距离区间"),
                             &TSetPage::btnTrigDistanceClick);
    cbbDO1 = MakeModeBox(ctgrypnlPrgOut, "cbbDO1");
    cbbDO2 = MakeModeBox(ctgrypnlPrgOut, "cbbDO2");
    btnTrigType = button(ctgrypnlPrgOut, "btnTrigType", QCoreApplication::translate("SetPage", "(DO1/2)触发方式"),
                         &TSetPage::btnTrigTypeClick);
    edtTrigTime = MakeEdit(ctgrypnlPrgOut, "edtTrigTime", QStringLiteral("100"));
    btnTrigTime = button(ctgrypnlPrgOut, "btnTrigTime", QCoreApplication::translate("SetPage", "脉冲时间"),
                         &TSetPage::btnTrigTimeClick);
    AddRow(ctgrypnlPrgOut, 0, {edtTrigStart, edtTrigEnd}, btnTrigDistance);
    AddRow(ctgrypnlPrgOut, 1, {cbbDO1, cbbDO2}, btnTrigType);
    AddRow(ctgrypnlPrgOut, 2, {edtTrigTime}, btnTrigTime);

    // One column of equal width at the left; the rest of the page stays free.
    for (QGroupBox* panel : {ctgrypnlID, ctgrypnlBase, ctgrypnlPrgOut}) {
        panel->setFixedWidth(440);
        column->addWidget(panel, 0, Qt::AlignLeft);
    }
    column->addStretch(1);
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

bool TSetPage::SetCommandPortReady()
{
    // Each command button except the free-text one passes through this check first, so with a
    // closed port the operator gets a log line before any field is validated.
    if (port_.CommandPortOpen()) return true;
    mmoLog->appendPlainText(NoPortText());
    return false;
}

void TSetPage::SendSetCommand(const QString& line)
{
    // The last command stays in the free-text box, to be edited and sent again.
    EditSendLaser->setText(line);
    // The line end is added to the bytes only, so the box keeps the bare command and sending it
    // again does not double the CR LF. The handlers build their commands from ASCII text and
    // numbers, which Latin-1 carries unchanged.
    const QByteArray bytes = line.toLatin1() + "\r\n";
    port_.SendCommandBytes(bytes.constData(), static_cast<int>(bytes.size()));
}

void TSetPage::btnReadClick()
{
    if (!SetCommandPortReady()) return;
    SendSetCommand(QStringLiteral("#RS"));
}

void TSetPage::btnSaveSetClick()
{
    if (!SetCommandPortReady()) return;
    SendSetCommand(QStringLiteral("#SU"));
}

void TSetPage::btnBandClick()
{
    if (!SetCommandPortReady()) return;
    // A text typed over the selected item no longer counts as that item.
    const int index = cbbBand->currentIndex();
    // With 9600 selected and "96000" typed over it, the index is still 0 but the texts differ, so
    // nothing is sent.
    if (index < 0 || cbbBand->currentText() != cbbBand->itemText(index)) {
        klb::Dialogs().ShowMessage(this, QCoreApplication::translate("SetPage", "必须选择正确的波特率!"));
        return;
    }
    int32_t baud = 0;
    if (!ToInt(cbbBand->itemText(index), baud)) {
        klb::Dialogs().ShowMessage(this, NotANumberText());
        return;
    }
    SendSetCommand(QString::asprintf("#BR %d", baud));
}

void TSetPage::btnAverageClick()
{
    if (!SetCommandPortReady()) return;
    int32_t count = 0;
    if (!TypedNumbers(this, {{edtAverage, &count}})) return;
    SendSetCommand(QString::asprintf("#PO %d", count));
}

void TSetPage::btnMinMaxClick()
{
    if (!SetCommandPortReady()) return;
    int32_t nearest = 0, farthest = 0;
    if (!TypedNumbers(this, {{edtMin, &nearest}, {edtMax, &farthest}})) return;
    // Typing 1500 and 30 sends "#D12 30,1500".
    if (nearest > farthest) std::swap(nearest, farthest);  // for sending only; the edits keep their texts
    SendSetCommand(QString::asprintf("#D12 %d,%d", nearest, farthest));
}

void TSetPage::btnTrigDistanceClick()
{
    if (!SetCommandPortReady()) return;
    int32_t start = 0, end = 0;
    // The two numbers go out in the order typed, without the exchange btnMinMaxClick makes: 300
    // and 100 give "#D34 300,100".
    if (!TypedNumbers(this, {{edtTrigStart, &start}, {edtTrigEnd, &end}})) return;
    SendSetCommand(QString::asprintf("#D34 %d,%d", start, end));
}

void TSetPage::btnTrigTypeClick()
{
    if (!SetCommandPortReady()) return;
    // A combo box without a selection reports -1, which must not go out as a mode number.
    if (cbbDO1->currentIndex() < 0 || cbbDO2->currentIndex() < 0) {
        klb::Dialogs().ShowMessage(this, QCoreApplication::translate("SetPage", "必须选择触发方式!"));
        return;
    }
    // The third item in the first box and the second in the other have indexes 2 and 1 and give
    // "#D56 2,1".
    SendSetCommand(QString::asprintf("#D56 %d,%d", cbbDO1->currentIndex(), cbbDO2->currentIndex()));
}

void TSetPage::btnTrigTimeClick()
{
    if (!SetCommandPortReady()) return;
    int32_t ms = 0;
    if (!TypedNumbers(this, {{edtTrigTime, &ms}})) return;
    // Both limits are allowed: 10 and 2000 are sent, 9 and 2001 are refused. The focus then
    // returns to the field for correction.
    if (ms < 10 || ms > 2000) {
        klb::Dialogs().ShowMessage(this, QCoreApplication::translate("SetPage", "触发时长为10~2000MS!"));
        edtTrigTime->setFocus();
        return;
    }
    SendSetCommand(QString::asprintf("#DT %d", ms));
}

void TSetPage::btnSendLazserClick()
{
    // A closed port ends this quietly, without the log line the other buttons write.
    if (!port_.CommandPortOpen()) return;
    std::string bytes = klb::Utf8ToGbk(EditSendLaser->text().toStdString());
    // The cut comes after the conversion because a GBK character can take two bytes: 100 such
    // characters make 200 bytes, of which the first 100 remain. The CR LF is added later, so up to
    // 102 bytes go out.
    if (bytes.size() > static_cast<size_t>(kSendLimit)) bytes.resize(kSendLimit);
    if (bytes.empty()) return;
    // Turns "#st" into "#ST" in the outgoing bytes; the box keeps what was typed.
    for (char& c : bytes)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bytes += "\r\n";
    port_.SendCommandBytes(bytes.data(), static_cast<int>(bytes.size()));
}

// ---------------------------------------------------------------------------
// Replies
// ---------------------------------------------------------------------------

void TSetPage::CollectSetPageBytes(const uint8_t* data, int count)
{
    // An empty memo still has one (empty) block.
    const int lines = mmoLog->document()->isEmpty() ? 0 : mmoLog->document()->blockCount();
    // The check runs before the new lines are added, so the log may pass 200 lines by one block's
    // worth. At 201 lines the next block starts an empty log; at exactly 200 it is still appended.
    if (lines > kLogLineLimit) mmoLog->clear();
    // Must be a local of this call: its destructor is what appends the gathered lines, after
    // CollectReplyBytes has returned.
    SetPageLines sink(*this, port_);
    // The buffer and its length belong to the page, so a line begun in one block can be completed
    // by the next.
    klb::CollectReplyBytes(SetLineBuffer, SetLineLength, data, count, sink);
}

// Runs once for each reply line the sink passes on. Filling the fields sends nothing back, because
// commands hang on the buttons' clicked signals, not on changes of value.
void TSetPage::ParseReply(const char* line, int length)
{
    const klb::ReplyFields r = klb::ParseReplyFields(line, length);
    switch (r.key) {
    case klb::ReplyKey::None: break;
    case klb::ReplyKey::Baud: {
        const int index = cbbBand->findText(QString::number(r.first));
        // A reported 115200 selects index 4 and then counts as a chosen rate for btnBandClick. A
        // rate missing from the list gives -1 and leaves the box as it was.
        if (index >= 0) cbbBand->setCurrentIndex(index);
        break;
    }
    case klb::ReplyKey::Average: edtAverage->setText(QString::number(r.first)); break;
    case klb::ReplyKey::OutputType:
        // Only the low byte is kept: 256 becomes 0 and -1 becomes 255.
        port_.SetOutputType(static_cast<uint8_t>(static_cast<uint32_t>(r.first) & 0xFFu));
        break;
    case klb::ReplyKey::PulseTime: edtTrigTime->setText(QString::number(r.first)); break;
    case klb::ReplyKey::Distance:
        edtMin->setText(QString::number(r.first));
        edtMax->setText(QString::number(r.second));
        break;
    case klb::ReplyKey::Interval:
        edtTrigStart->setText(QString::number(r.first));
        edtTrigEnd->setText(QString::number(r.second));
        break;
    case klb::ReplyKey::Modes:
        // Both modes must be valid item indexes or neither box changes: a reply of 2 and 4 is
        // ignored whole. Passing 4 on to Qt would clear the selection, and btnTrigTypeClick would
        // then refuse to send.
        if (r.first >= 0 && r.first <= 3 && r.second >= 0 && r.second <= 3) {
            cbbDO1->setCurrentIndex(r.first);
            cbbDO2->setCurrentIndex(r.second);
        }
        break;
    }
}
