/*
 * Keeps three parallel lists, indexed by panel, for width, text and accessible name, and paints
 * the row from them. PanelRect turns the widths into positions, which both painting and the
 * partial repaint after a text change rely on. Setters ignore an index out of range or an
 * unchanged value, and notify accessibility tools only while these are active. Mouse presses leave
 * as signals carrying x, which PanelAt can map to a panel.
 */
#include "StatusPanels.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

TStatusPanels::TStatusPanels(const QVector<int>& widths, QWidget* parent)
    : QWidget(parent), Widths(widths), Texts(widths.size()), Names(widths.size())
{
    setObjectName(QStringLiteral("statMain"));
    setFixedHeight(22);
    QFont small = font();
    small.setPixelSize(11);  // the panels' widths are fixed; a build date must fit in 80 pixels
    setFont(small);
}

void TStatusPanels::SetPanelText(int i, const QString& text)
{
    if (i < 0 || i >= Texts.size() || Texts[i] == text) return;
    // The old text is kept because the text update event below reports both old and new.
    const QString old = Texts[i];
    Texts[i] = text;
    // The rate panels change on every cycle: only the panel itself is
    // painted again, not the other nine texts.
    update(PanelRect(i));
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, text);
        event.setChild(i);
        QAccessible::updateAccessibility(&event);
        QAccessibleTextUpdateEvent textEvent(this, 0, old, text);
        textEvent.setChild(i);
        QAccessible::updateAccessibility(&textEvent);
    }
}

void TStatusPanels::SetPanelName(int i, const QString& name)
{
    if (i < 0 || i >= Names.size() || Names[i] == name) return;
    Names[i] = name;
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        event.setChild(i);
        QAccessible::updateAccessibility(&event);
    }
}

namespace {
// What a panel's frame and text margins take of its width (see paintEvent).
constexpr int kPanelFrame = 2;
constexpr int kTextLeft = 3;
constexpr int kTextRight = 2;
}  // namespace

void TStatusPanels::FitPanel(int i, const QString& text)
{
    if (i < 0 || i >= Widths.size()) return;
    // Must add up what paintEvent takes off: a 75-pixel text needs 75 + 2 + 3 + 2 = 82, so an
    // 80-pixel panel grows to 82.
    const int needed = fontMetrics().horizontalAdvance(text) + kPanelFrame + kTextLeft + kTextRight;
    if (needed <= Widths[i]) return;
    Widths[i] = needed;
    // A wider panel changes sizeHint and shifts the panels to its right, hence the new layout and
    // full repaint.
    updateGeometry();
    update();
}

QRect TStatusPanels::PanelRect(int i) const
{
    if (i < 0 || i >= Widths.size()) return QRect();
    int x = 0;
    for (int k = 0; k < i; ++k) x += Widths[k];
    // The last panel stretches to the widget's edge: widths 80 and 100 in a 300-pixel widget give
    // it 220.
    const int w = (i == Widths.size() - 1) ? std::max(Widths[i], width() - x) : Widths[i];
    return QRect(x, 0, w, height());
}

int TStatusPanels::PanelAt(int x) const
{
    int right = 0;
    for (int i = 0; i < Widths.size(); ++i) {
        right += Widths[i];
        if (right > x) return i;
    }
    // Covers the stretched part of the last panel; with no panels this gives -1.
    return static_cast<int>(Widths.size()) - 1;
}

void TStatusPanels::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.fillRect(event->rect(), palette().window());
    for (int i = 0; i < Widths.size(); ++i) {
        const QRect panel = PanelRect(i);
        if (!panel.intersects(event->rect())) continue;
        const QRect r(panel.x(), 1, panel.width() - kPanelFrame, height() - 2);
        p.setPen(palette().mid().color());
        // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle, so it
        // is shrunk first.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(palette().windowText().color());
        p.drawText(r.adjusted(kTextLeft, 0, -kTextRight, 0), Qt::AlignVCenter | Qt::AlignLeft, Texts[i]);
    }
}

void TStatusPanels::mousePressEvent(QMouseEvent* e)
{
    emit MouseDown(static_cast<int>(e->position().x()));
    QWidget::mousePressEvent(e);
}

void TStatusPanels::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt delivers the second press of a double-click here instead of to mousePressEvent, so
    // MouseDown is emitted for it too, before DoubleClicked.
    emit MouseDown(static_cast<int>(e->position().x()));
    // The double-click that opens the boxes is the left button's.
    if (e->button() == Qt::LeftButton) emit DoubleClicked();
    QWidget::mouseDoubleClickEvent(e);
}

QSize TStatusPanels::sizeHint() const
{
    int w = 0;
    for (int v : Widths) w += v;
    return QSize(w, 22);
}
