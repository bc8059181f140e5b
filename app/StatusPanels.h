#pragma once
// The main window's status bar: a row of fixed-width text panels, like a
// classic status bar with panels, which Qt's QStatusBar does not model.
// The panels are painted; accessibility tools see each as a child element
// named by SetPanelName whose value is its text (app/AccessibleViews).

#include <QString>
#include <QVector>
#include <QWidget>

class TStatusPanels : public QWidget {
    Q_OBJECT
public:
    explicit TStatusPanels(const QVector<int>& widths, QWidget* parent = nullptr);

    int PanelCount() const { return static_cast<int>(Widths.size()); }
    int PanelWidth(int i) const { return Widths.value(i); }
    QString PanelText(int i) const { return Texts.value(i); }
    void SetPanelText(int i, const QString& text);
    QString PanelName(int i) const { return Names.value(i); }
    void SetPanelName(int i, const QString& name);
    // Widens panel i, when needed, so that `text` fits whole in it; a panel
    // that holds it already keeps its width.
    void FitPanel(int i, const QString& text);
    // Where panel i is drawn, in the widget's coordinates.
    QRect PanelRect(int i) const;

    // The panel under x: the first whose right edge (running sum of the
    // widths from panel 0) lies beyond x; the last panel when none does.
    int PanelAt(int x) const;

signals:
    void MouseDown(int x);
    void DoubleClicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    QSize sizeHint() const override;

private:
    QVector<int> Widths;
    QVector<QString> Texts;
    QVector<QString> Names;
};
