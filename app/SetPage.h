#pragma once
// The Set page of the main window (page "Set" of its notebook): the log of
// the sensor's text lines, the sensor's parameter fields, the buttons that
// send its ASCII commands, and the handling of the "#RS" replies that come
// back while the page shows.

#include <QWidget>

#include <cstdint>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QString;

// What the page needs of the window that shows it.
class ISetPagePort {
public:
    // True while a port is open to take commands.
    virtual bool CommandPortOpen() const = 0;
    // Sends the bytes on the open port.
    virtual void SendCommandBytes(const char* data, int count) = 0;
    // The sensor's output type as the window holds it: with 0, reply lines
    // of one or two characters are shown too; a "#RSOT" reply sets it.
    virtual uint8_t OutputType() const = 0;
    virtual void SetOutputType(uint8_t type) = 0;

protected:
    ~ISetPagePort() = default;
};

class TSetPage : public QWidget {
    Q_OBJECT
public:
    // `port` outlives the page (the window that owns both).
    explicit TSetPage(ISetPagePort& port, QWidget* parent = nullptr);

    // ---- commands ---------------------------------------------------------
    void btnSendLazserClick();
    void btnReadClick();
    void btnSaveSetClick();
    void btnBandClick();
    void btnAverageClick();
    void btnMinMaxClick();
    void btnTrigDistanceClick();
    void btnTrigTypeClick();
    void btnTrigTimeClick();
    // The no-port guard of the command buttons; true when a port is open.
    bool SetCommandPortReady();
    // Shows the command in EditSendLaser and sends it with CR LF.
    void SendSetCommand(const QString& line);

    // ---- replies ------------------------------------------------------------
    // Receives every block read while the page shows.
    void CollectSetPageBytes(const uint8_t* data, int count);
    // Applies one completed line if it is a "#RS" reply.
    void ParseReply(const char* line, int length);
    // The partial reply line carried from block to block, for the
    // application's lifetime (page changes and reconnections included).
    char SetLineBuffer[101] = {};
    int32_t SetLineLength = 0;

    // ---- controls -----------------------------------------------------------
    QPlainTextEdit* mmoLog = nullptr;
    QWidget* ctgrypnlgrp1 = nullptr;
    QGroupBox* ctgrypnlID = nullptr;
    QLineEdit* EditSendLaser = nullptr;
    QPushButton* btnSendLazser = nullptr;
    QPushButton* btnRead = nullptr;
    QPushButton* btnSaveSet = nullptr;
    QGroupBox* ctgrypnlBase = nullptr;
    QLineEdit* edtMin = nullptr;
    QLineEdit* edtMax = nullptr;
    QPushButton* btnMinMax = nullptr;
    QLineEdit* edtAverage = nullptr;
    QPushButton* btnAverage = nullptr;
    QComboBox* cbbBand = nullptr;
    QPushButton* btnBand = nullptr;
    QGroupBox* ctgrypnlPrgOut = nullptr;
    QLineEdit* edtTrigStart = nullptr;
    QLineEdit* edtTrigEnd = nullptr;
    QPushButton* btnTrigDistance = nullptr;
    QComboBox* cbbDO1 = nullptr;
    QComboBox* cbbDO2 = nullptr;
    QPushButton* btnTrigType = nullptr;
    QLineEdit* edtTrigTime = nullptr;
    QPushButton* btnTrigTime = nullptr;

private:
    ISetPagePort& port_;
};
