#pragma once
// The port selection dialog: the operator picks a COM port and a baud rate
// before the main window opens its serial connection. The dialog opens no
// port itself; the caller presets PortNumber and BaudRate, shows it modally
// through klb::Dialogs().ExecModal and, on the result OK (1), reads both back.
//
// Modal results follow the old convention: OK = 1, Cancel = 2 (Button2, the
// close box and Escape all give 2).
//
// FormShow runs from showEvent on every show of the dialog (so a real exec(),
// or a plain show() in a test, both run it); tests that never show the dialog
// may call FormShow() themselves. All handlers are public for the same reason.

#include "platform/PortMap.h"

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>

class QAction;
class QComboBox;
class QLabel;
class QPushButton;

class TSetPortForm : public QDialog {
    Q_OBJECT

public:
    static constexpr int ResultOk = 1;
    static constexpr int ResultCancel = 2;
    // Command id of "显示波特率(&S)" (offered in the context menu, since window
    // managers own the system menu here).
    static constexpr int CmdShowBaudRate = 2000;

    // Rates offered in ComboBox2, in this order.
    static constexpr std::array<int32_t, 7> BaudDisplayList{9600, 19200, 38400, 115200, 230400, 460800, 921600};
    // Rates accepted on confirmation.
    static constexpr std::array<int32_t, 18> AcceptedBaudList{1200,   2400,   4800,   9600,   14400,  19200,
                                                              38400,  43000,  56000,  57600,  76800,  115200,
                                                              128000, 230400, 256000, 460800, 921600, 1382400};
    // Offered when the system lists no port this user may open.
    static constexpr std::array<const char*, 9> FixedComPortList{"COM1", "COM2", "COM3", "COM4", "COM5",
                                                                 "COM6", "COM7", "COM8", "COM9"};

    explicit TSetPortForm(QWidget* owner = nullptr);
    ~TSetPortForm() override;

    // Controls (published, as the caller and the tests reach into them).
    QLabel* Label2 = nullptr;
    QComboBox* ComboBoxComList = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QAction* mniShowBaudRate = nullptr;  // context-menu item, command 2000

    // 0 means no port is preset.
    uint8_t PortNumber = 0;
    int32_t BaudRate = 0;
    // False after a rejected confirmation, which keeps the dialog open.
    bool CloseAllowed = true;

    // Fills ComboBoxComList with the ports this user may open ("COM%d", the
    // device path as tooltip) and selects the first; falls back to the fixed
    // list when there is none.
    klb::PortListOutcome EnumerateComPorts();
    void FillFixedComPorts();
    static bool IsAcceptedBaud(int32_t rate);

    // Handlers.
    void FormCreate();
    void FormShow();
    void Button1Click();
    void ComboBoxComListEnter();
    // Whether a close with this modal result may go ahead.
    bool FormCloseQuery(int modalResult);
    // Command 2000: shows Label1 and makes ComboBox2 visible and enabled.
    void mniShowBaudRateClick();

    // The permission text shown when ports exist but none may be opened.
    static QString NoAccessMessage();

    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void Button1Clicked();
};
