/*
 * Runs a modal form that turns two editable boxes into a port number and a baud rate. The
 * constructor builds the controls, fills the port list and then the rate list. Each show copies
 * the preset PortNumber and BaudRate into the boxes, and confirming parses the box texts back into
 * those same fields. CloseAllowed links the parsing to the closing: a failed check leaves it
 * false, and done() then refuses the OK result. Entering the port box lists the ports afresh.
 */
#include "SetPortDlg.h"

#include "platform/Services.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <vector>

namespace {

// The macro only marks the text for translation; the lookup happens in tr() when the message is
// shown. Its context has to stay the class name, or tr() finds no translation.
const char* const kMsgBadRate = QT_TRANSLATE_NOOP("TSetPortForm", "波特率输入有误!");
const char* const kMsgBadPort = QT_TRANSLATE_NOOP("TSetPortForm", "串口输入有误!");
const char* const kMsgNoPorts = QT_TRANSLATE_NOOP("TSetPortForm", "自动检测没发现串口,请确认串口是否插入");

// Halves rounded down, also when the dialog is larger than the screen.
int FloorHalf(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// The parent owns the box. Its height comes from the size hint, so only position and width are
// fixed by the caller.
QComboBox* MakeEditableCombo(QWidget* parent, int x, int y, int width)
{
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    // Typing a text and pressing Enter must not grow the list.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setGeometry(x, y, width, box->sizeHint().height());
    return box;
}

}  // namespace

TSetPortForm::TSetPortForm(QWidget* owner) : QDialog(owner)
{
    // The order matters: the port listing needs ComboBoxComList to exist, and FormCreate selects
    // the entry that matches BaudRate.
    BuildControls();
    BaudRate = BaudDisplayList[0];
    EnumerateComPorts();  // the outcome is told only when the port box is entered
    PortNumber = 0;
    CloseAllowed = true;
    FormCreate();
}

TSetPortForm::~TSetPortForm() = default;

void TSetPortForm::BuildControls()
{
    setObjectName(QStringLiteral("SetPortForm"));
    setWindowTitle(tr("串口设置窗口"));
    // Set before any control is made, because the labels' adjustSize() and the combo boxes' size
    // hints measure with the font inherited from the dialog.
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    setFont(f);  // Qt substitutes a present font when this one is missing
    setFixedSize(260, 144);
    setSizeGripEnabled(false);

    Label2 = new QLabel(tr("选择串口     "), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(34, 34);
    Label2->adjustSize();

    ComboBoxComList = MakeEditableCombo(this, 104, 31, 105);
    ComboBoxComList->setObjectName(QStringLiteral("ComboBoxComList"));
    ComboBoxComList->installEventFilter(this);

    Label1 = new QLabel(tr("波特率    "), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(34, 61);
    Label1->adjustSize();

    ComboBox2 = MakeEditableCombo(this, 103, 58, 105);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));

    Button1 = new QPushButton(tr("确认"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(34, 95, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &TSetPortForm::Button1Clicked);

    Button2 = new QPushButton(tr("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(132, 95, 75, 25);
    connect(Button2, &QPushButton::clicked, this, [this] { done(ResultCancel); });

    setTabOrder(ComboBox2, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, ComboBoxComList);
}

void TSetPortForm::FormCreate()
{
    // The old system-menu item; the window manager owns that menu here, so
    // the command lives in the dialog's context menu (right click).
    mniShowBaudRate = new QAction(tr("显示波特率(&S)"), this);
    mniShowBaudRate->setObjectName(QStringLiteral("mniShowBaudRate"));
    mniShowBaudRate->setData(CmdShowBaudRate);
    connect(mniShowBaudRate, &QAction::triggered, this, &TSetPortForm::mniShowBaudRateClick);
    // The ActionsContextMenu policy builds the menu from the widget's own action list, so the item
    // has to be added here as well as created.
    addAction(mniShowBaudRate);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    ComboBox2->clear();
    for (int32_t rate : BaudDisplayList) ComboBox2->addItem(QString::number(rate));
    const int at = ComboBox2->findText(QString::number(BaudRate), Qt::MatchExactly);
    if (at >= 0) ComboBox2->setCurrentIndex(at);
}

void TSetPortForm::mniShowBaudRateClick()
{
    Label1->setVisible(true);
    ComboBox2->setVisible(true);
    ComboBox2->setEnabled(true);
}

void TSetPortForm::FormShow()
{
    const QString rate = QString::number(BaudRate);
    const int at = ComboBox2->findText(rate, Qt::MatchExactly);
    if (at >= 0) ComboBox2->setCurrentIndex(at);
    // Replaces only the text, so a preset port that is missing from the list still shows. With 0,
    // the entry chosen by the port listing stays.
    if (PortNumber != 0) ComboBoxComList->setEditText(QStringLiteral("COM%1").arg(PortNumber));
    // A preset rate outside the offered list still shows, with no entry
    // selected.
    if (at < 0) ComboBox2->setCurrentIndex(-1);
    // Comes last because changing the index rewrites the text, and -1 empties it. A preset of
    // 57600, accepted but not offered, ends as the text "57600" with no entry selected.
    ComboBox2->setEditText(rate);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // The frame counts too: an outer size of 260 x 144 on a 1920 x 1080 screen at origin 0,0
        // goes to x = 830, y = 468.
        const QSize outer = frameGeometry().size();
        move(area.x() + FloorHalf(area.width() - outer.width()), area.y() + FloorHalf(area.height() - outer.height()));
    }
}

void TSetPortForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Without this, restoring a minimized dialog would overwrite what the operator had typed and
    // centre it again.
    if (event->spontaneous()) return;  // the window system re-showing it
    // The rate box has the focus when the dialog opens.
    ComboBox2->setFocus(Qt::OtherFocusReason);
    FormShow();
}

// Refills the box from scratch, so a typed or preset port text is replaced by the first entry.
// Showing a message is left to the caller, which gets the outcome.
klb::PortListOutcome TSetPortForm::EnumerateComPorts()
{
    std::vector<klb::ComPort> usable;
    const klb::PortListOutcome outcome = klb::ClassifyPorts(klb::ListComPorts(), usable);
    if (outcome != klb::PortListOutcome::PortsListed) {
        FillFixedComPorts();
        return outcome;
    }
    ComboBoxComList->clear();
    for (const klb::ComPort& port : usable) {
        ComboBoxComList->addItem(QStringLiteral("COM%1").arg(port.number));
        ComboBoxComList->setItemData(ComboBoxComList->count() - 1, QString::fromStdString(port.device),
                                     Qt::ToolTipRole);
    }
    ComboBoxComList->setCurrentIndex(0);
    ComboBoxComList->setEditText(ComboBoxComList->itemText(0));
    return outcome;
}

void TSetPortForm::FillFixedComPorts()
{
    ComboBoxComList->clear();
    for (const char* name : FixedComPortList) ComboBoxComList->addItem(QString::fromLatin1(name));
    ComboBoxComList->setCurrentIndex(0);
    ComboBoxComList->setEditText(ComboBoxComList->itemText(0));
}

// This list is wider than the offered one: 14400 can be typed and passes, while 14401 fails.
bool TSetPortForm::IsAcceptedBaud(int32_t rate)
{
    return std::find(AcceptedBaudList.begin(), AcceptedBaudList.end(), rate) != AcceptedBaudList.end();
}

QString TSetPortForm::NoAccessMessage()
{
    const QString crlf = QStringLiteral("\r\n");
    return tr("自动检测没有权限，修改权限步骤:") + crlf + crlf + tr("1:鼠标移动到程序点击右键") + crlf +
           tr("2:在兼容性页面选择\"以管理员身份运行此程序\"") + crlf + tr("3:重新运行程序即可") + crlf +
           tr("Linux: 请将当前用户加入串口设备所属的组(通常为 dialout)，然后重新登录");
}

// Listing on every entry picks up a port plugged in while the dialog is open. In both message
// cases the fixed list is already in the box, so a port can still be chosen.
void TSetPortForm::ComboBoxComListEnter()
{
    switch (EnumerateComPorts()) {
    case klb::PortListOutcome::PortsNoAccess: klb::Dialogs().ShowMessage(this, NoAccessMessage()); break;
    case klb::PortListOutcome::PortsNone: klb::Dialogs().ShowMessage(this, tr(kMsgNoPorts)); break;
    case klb::PortListOutcome::PortsListed: break;
    }
}

bool TSetPortForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ComboBoxComList && event->type() == QEvent::FocusIn) {
        // Only the operator moving into the box counts: the window getting
        // active again (after a message box, say) or the drop-down list
        // closing hands the focus back without the box being entered anew.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) ComboBoxComListEnter();
    }
    // The event is passed on, so the box still handles its own focus change.
    return QDialog::eventFilter(watched, event);
}

void TSetPortForm::Button1Click()
{
    // Cleared first, so that each early return below leaves the dialog unable to close with OK.
    CloseAllowed = false;

    bool isNumber = false;
    const int rate = ComboBox2->currentText().toInt(&isNumber, 10);
    if (!isNumber || !IsAcceptedBaud(rate)) {
        klb::Dialogs().ShowMessage(this, tr(kMsgBadRate));
        return;
    }
    BaudRate = rate;

    const QString port = ComboBoxComList->currentText();
    // The length is tested before the character is read, so a short text gives false. Adding 32
    // gives the ASCII lower case ('C' 67, 'c' 99), so "com3" passes too.
    const auto isLetter = [&port](int i, char upper) {
        return port.size() > i &&
               (port[i] == QLatin1Char(upper) || port[i] == QLatin1Char(static_cast<char>(upper + 32)));
    };
    if (!isLetter(0, 'C') || !isLetter(1, 'O') || !isLetter(2, 'M')) {
        klb::Dialogs().ShowMessage(this, tr(kMsgBadPort));
        return;
    }
    // The characters after "COM" are taken by their codes as they come, and
    // the number is kept in 8 bits ("COM3 " gives 3 * 10 + (32 - 48) = 14).
    const int zero = '0';
    // Only lengths 4 and 5 are taken: "COM7" gives 55 - 48 = 7 and "COM12" gives 1 * 10 + 2 = 12,
    // while "COM" and "COM123" are rejected.
    if (port.size() == 4) {
        PortNumber = static_cast<uint8_t>(port[3].unicode() - zero);
    } else if (port.size() == 5) {
        PortNumber = static_cast<uint8_t>((port[3].unicode() - zero) * 10 + (port[4].unicode() - zero));
    } else {
        klb::Dialogs().ShowMessage(this, tr(kMsgBadPort));
        return;
    }
    CloseAllowed = true;
}

// Only OK depends on the last check; Cancel goes through even after a rejected entry, so the
// operator can always leave.
bool TSetPortForm::FormCloseQuery(int modalResult)
{
    if (modalResult == ResultOk) return CloseAllowed;
    return true;
}

// Asks to close whatever the check found; done() reads CloseAllowed and decides.
void TSetPortForm::Button1Clicked()
{
    Button1Click();
    done(ResultOk);
}

// Both buttons and reject() end here. Returning before QDialog::done keeps the modal loop running
// and the dialog visible.
void TSetPortForm::done(int result)
{
    if (!FormCloseQuery(result)) return;  // stays open for correction
    QDialog::done(result);
}

// Qt sends Escape and the close box here; the base class would end with 0 instead of 2.
void TSetPortForm::reject() { done(ResultCancel); }
