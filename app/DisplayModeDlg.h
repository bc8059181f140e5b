#pragma once
// The display-mode window: the main window's records drawn in any display
// mode of the renderer (vehicle events, the distance trace, a scanner's
// polar, marker and sector views) by a renderer of its own, so its scan
// state never disturbs the main window's picture. It reads the main window's
// record array in place; the main window hands it each change of its view
// (every cycle that brought records, every history browse) and nothing at
// all while it is closed.
//
// In the polar and sector views the operator steps from revolution to
// revolution of those the array holds (buttons, keys, a slider), holds one
// while the data goes on arriving, and saves the one shown as CSV or PCD;
// any view saves as PNG. A stepped-to revolution is drawn by the same
// renderer call the live view makes, given the records up to its closing
// marker, so it looks exactly as it did when it was the newest.

#include "app/DisplayModeSettings.h"
#include "decode/Revolutions.h"
#include "graph/Lasergraph.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;
class TGraphImage;

namespace klb {
class TRecordArray;
}

class TfrmDisplayMode : public QWidget {
    Q_OBJECT
public:
    // The window and its picture are bounded by the free area of the screen,
    // but never below this.
    static constexpr QSize kLeastBound{1024, 768};

    // `records` belongs to the main window and outlives this window.
    TfrmDisplayMode(klb::TRecordArray& records, const QString& settingsPath, QWidget* parent = nullptr);
    ~TfrmDisplayMode() override;

    // The main window's view: `count` records from `viewStart` at time zoom
    // `timeZoom`; `live` when it follows the newest records.
    void FollowView(int32_t viewStart, int32_t count, int timeZoom, bool live);
    // False while the array belongs to a history load: nothing here reads it
    // until it is true again.
    void SetRecordsAvailable(bool available);
    // Writes the window's settings, geometry and whether it is open.
    void SaveSettings();
    // The files the main window reads or records (its open recording, the
    // one being written): no save replaces them. Asked at each save.
    std::function<std::vector<std::string>()> FilesInUse;

    klb::DisplayModeSettings Settings;
    TLaserGraph* Graph = nullptr;

    // ---- revolutions (polar and sector views) -----------------------------
    // Revolutions that can be stepped to: complete ones whose start marker
    // has a record before it (the view needs one).
    int32_t RevolutionCount() const;
    // The k-th of them (0 the oldest), its indexes in the record array.
    klb::Revolution RevolutionAt(int32_t k) const;
    // Holds the view on revolution k and draws it.
    void StepTo(int32_t k);
    // Follows the newest revolution again.
    void FollowNewest();
    int32_t ShownRevolution = -1;  // among RevolutionCount(); -1 none
    bool Holding = false;

    // ---- controls ---------------------------------------------------------
    QComboBox* cbbMode = nullptr;
    QComboBox* cbbPanels = nullptr;
    QLineEdit* edtBase[4] = {};
    QLineEdit* edtScale = nullptr;
    QLineEdit* edtInstallHeight = nullptr;
    QLineEdit* edtHalfAngle = nullptr;
    QToolButton* btnFirstRev = nullptr;
    QToolButton* btnPrevRev = nullptr;
    QToolButton* btnHoldRev = nullptr;
    QToolButton* btnNextRev = nullptr;
    QToolButton* btnLastRev = nullptr;
    QSlider* trkRevolution = nullptr;
    QLabel* lblRevolution = nullptr;
    QPushButton* btnSaveCsv = nullptr;
    QPushButton* btnSavePcd = nullptr;
    QPushButton* btnSavePng = nullptr;
    TGraphImage* imgMode = nullptr;

    // ---- handlers ---------------------------------------------------------
    void cbbModeChange();
    void cbbPanelsChange();
    // A value typed into one of the edits: taken, or refused with a message
    // and the edit showing the value before it.
    void FieldExit(klb::DisplayField field, QLineEdit* edit);
    void btnFirstRevClick();
    void btnPrevRevClick();
    void btnHoldRevClick();
    void btnNextRevClick();
    void btnLastRevClick();
    void trkRevolutionChange();
    void btnSaveCsvClick();
    void btnSavePcdClick();
    void btnSavePngClick();

    // The picture as shown (the view's size).
    QImage ViewImage() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void WriteSettings(bool open);
    // Everything the settings give the renderer, then a full redraw.
    void ApplySettings();
    // Draws what the view stands on now (forced: the scan views draw even a
    // revolution they drew last).
    void Redraw(bool forced);
    void DrawRecords(int64_t first, int64_t end);
    void DrawRevolution(int32_t k);
    // Brings the revolution index up to the array as it is now.
    void SyncIndex();
    // The revolution the held position names now (it may have moved down
    // with a halving, or gone with it).
    void FindHeld();
    void UpdateRevolutionControls();
    void ShowFieldTexts();
    void SaveRevolution(bool pcd);
    bool WriteFile(const QString& path, const QByteArray& bytes);
    void BoundToScreen();
    QString AskSavePath(const QString& filter, const QString& extension);
    bool ScanView() const;

    klb::TRecordArray& records_;
    QString settingsPath_;
    klb::TRevolutionIndex index_;
    int32_t indexed_ = 0;  // records the index has seen
    int64_t droppedSeen_ = 0;
    uint32_t epochSeen_ = 0;
    bool indexValid_ = false;
    int64_t heldPosition_ = -1;
    int64_t drawnClosing_ =
        -1;  // closing marker of the revolution the live view drew last, counted likewise  // start marker of the held revolution, counted with the records dropped
    int32_t viewStart_ = 0;
    int32_t viewCount_ = 0;
    int timeZoom_ = 0;
    bool live_ = true;
    bool viewKnown_ = false;
    bool available_ = true;
    bool updatingControls_ = false;
    QString exportFolder_;
    // The rate readout each revolution had when the live view drew it, by
    // the position of its closing marker (counted with the records dropped).
    std::map<int64_t, TLaserGraph::RevolutionRate> liveRates_;
    bool screenWatched_ = false;
};
