#pragma once
// The file progress window: shows what the history loader is doing and how
// long it has taken. Created once at start-up; the decoder reports to it
// through IDecodeProgress.

#include "decode/Lasernode.h"

#include <QDialog>
#include <QString>

#include <cstdint>

class QLabel;
class QProgressBar;
class QTimer;

class TfrmFileProcess : public QDialog, public IDecodeProgress {
    Q_OBJECT
public:
    explicit TfrmFileProcess(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QTimer* Timer1 = nullptr;

    void FormCreate();
    void FormShow();
    void FormClose();
    void Timer1Timer();
    // Shows the text and position, then lets pending events run.
    void SetProgress(const QString& text, int32_t position, int32_t maximum);
    void SetProgress(const char* text, int32_t position, int32_t maximum) override;

    // "  共耗时 :%d.%d 秒" for `elapsedMs` milliseconds.
    static QString ElapsedText(uint32_t elapsedMs);
    const QString& RememberedCaption() const { return Caption_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ShowElapsedCaption();

    QString Caption_;  // caption remembered at creation
    uint32_t StartTick_ = 0;  // tick count when the window was last shown
};
