#pragma once
// The upgrade window: hosts the boot loader upgrade engine and everything
// around it (the upgrade file with its history, the serial port through the
// package-mode component, the message list and counters, options saved in
// the settings file, and port sharing with an outside ISP tool).
//
// The main window creates it with itself as owner, shows it modally and
// deletes it. Settings are read at creation and written at destruction.
// Handlers are public so tests can drive them like the operator would.

#include "platform/CommDevice.h"
#include "upgrade/UpgradeEngine.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;

class TfrmIAP : public QDialog, private klb::IUpgradeView {
    Q_OBJECT

public:
    static constexpr int kHistorySlots = 30;
    static constexpr int kHistoryLimit = 10;
    static constexpr const char* kOpenFilter =
        "BIN File(*.bin)|*.bin|DAT File(*.dat)|*.dat|HEX File(*.Hex)|*.hex|All File(*.*)|*.*";

    // `settingsPath`: the settings file shared with the main window; empty
    // means the program's own (platform/SettingsLocation.h).
    TfrmIAP(QWidget* owner, const QString& settingsPath);
    ~TfrmIAP() override;

    // Controls, by the names they bear.
    QStatusBar* statMain = nullptr;
    std::array<QLabel*, 5> statPanels{};
    QFrame* pnlTop = nullptr;
    QGroupBox* grpFileName = nullptr;
    QLineEdit* edtFileName = nullptr;
    QToolButton* btnSelectFile = nullptr;
    QPushButton* btnHisFile = nullptr;
    QLabel* lblCrc = nullptr;
    QPushButton* btnClearMsg = nullptr;
    QCheckBox* chkAuto = nullptr;
    QCheckBox* chkDisPowerData = nullptr;
    QFrame* pnlLeft = nullptr;
    QTabWidget* nbMain = nullptr;
    QWidget* pnlUart = nullptr;
    QPushButton* btnComport = nullptr;
    QPushButton* btnSet = nullptr;
    QFrame* pnlRight = nullptr;
    QListWidget* ListBox1 = nullptr;
    QProgressBar* pbMain = nullptr;
    klb::TYbCommDevice* ybcmdvc1 = nullptr;
    QTimer* tmr1 = nullptr;
    QMenu* pmHisFile = nullptr;

    // Window state.
    QStringList HistoryFiles;
    bool bAuto = false;
    bool bDisPowerData = false;
    QString IspToolCaption;  // empty: no port sharing, no raising
    klb::TUpgradeEngine Engine;

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void btnSelectFileClick();
    void btnHisFileClick();
    void btnClearMsgClick();
    void btnComportClick();
    void btnSetClick();
    void chkAutoClick();
    void chkDisPowerDataClick();
    void aplctnvnts1Activate();
    void aplctnvnts1Deactivate();
    void tmr1Timer();
    void ybcmdvc1DeviceLost();

    // Own operations.
    void LoadIapSettings();
    void SaveIapSettings();
    void AddHistoryFile(const QString& path);
    void RebuildHistoryMenu();
    void HistoryItemClick(QAction* item);
    void UpdatePortStatus();
    bool FindIspToolWindow();
    void RaiseIspToolWindow() override;
    void LoadUpgradeFile() { Engine.LoadUpgradeFile(); }
    void HandleBootPackage(const uint8_t* bytes, int count) { Engine.HandleBootPackage(bytes, count); }
    void ShowReceivedText(const uint8_t* bytes, int count) { Engine.ShowReceivedText(bytes, count); }

    // Where btnHisFileClick pops the history menu up.
    QPoint HistoryPopupPoint() const;
    QString PanelText(int i) const;
    QStringList ListLines() const;
    // How many lines the message list keeps (the newest).
    static constexpr int kMessageLimit = 2000;
    // How long the list's and the progress bar's hints stay up.
    static constexpr int kHintMs = 5000;
    // Adds a line to the message list, dropping the oldest past kMessageLimit.
    void AddMessage(const QString& text);
    QString SettingsPath() const { return SettingsFile; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void SetPanel(int i, const QString& text);
    // Opens or closes the port; a failure shows the component's error and
    // returns false (the caller's handler then stops).
    bool SetPortActive(bool active);
    int HistoryIndexOf(const QString& path) const;

    // IUpgradeView.
    void AppendLine(const std::string& text) override;
    std::string UpgradeFileName() override;
    void SetCrcCaption(const std::string& text) override;
    void SetProgress(uint32_t maximum, uint32_t position) override;
    void SetStatusPanel(int index, const std::string& text) override;
    void SetComportCaption(const std::string& text) override;
    void ReportDeviceError() override;

    QString SettingsFile;
    bool Destroyed = false;
    bool AppWasActive = false;
};
