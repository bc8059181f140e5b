#pragma once
// Frame analyzer: the operator types one 3-byte or 4-byte sensor frame in
// hex and gets it explained bit by bit, check value and decoded values
// included. It works out the check and the values on its own, independently
// of the stream decoder, so that the two can be compared.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TfrmDecode : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDecode(QWidget* owner);

    QPlainTextEdit* mmo1 = nullptr;
    QLineEdit* edt1 = nullptr;
    QPushButton* btn3Bytes = nullptr;
    QLineEdit* edt2 = nullptr;
    QPushButton* btn4Bytes = nullptr;
    QPushButton* btn1 = nullptr;

    // Handlers (public so tests can drive them directly).
    void FormShow();
    void btn1Click();
    void btn3BytesClick();
    void btn4BytesClick();

    // The memo's lines, in order (empty when the memo is empty).
    QStringList MemoLines() const;

    // The sample decoder listing, CR LF line ends, as the memo receives it;
    // the comments are in the operator's language, the code is the same in all.
    static QString SampleListing();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ClearMemo();
    void AddLine(const QString& line);
    // Reads `count` bytes from `text` by the fixed-column rule; false when
    // the text is too short (after telling the operator) or a pair is bad.
    bool ReadBytes(const QString& text, int count, uint8_t* bytes);
};
