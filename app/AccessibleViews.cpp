/*
 * Lets Qt's accessibility layer see inside two painted widgets. InstallAccessibleViews registers
 * Factory, which Qt then asks for an interface by class name and which answers with one object for
 * the status bar and another for the graph. The status bar's interface makes its panel children on
 * first request, registers each with Qt and keeps the ids, so it also has to delete them. A panel
 * child holds no text of its own: it reads name, text and rectangle from the widget at each call
 * and gives empty values once the widget is gone.
 */
#include "app/AccessibleViews.h"

#include "app/StatusPanels.h"
#include "graph/GraphImage.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QPointer>

#include <vector>

namespace {

// One panel of the status bar: a read-only text with the panel's name. The
// panel's text is given three ways, since screen readers differ in what they
// ask a label for: as its text (the text interface, which the AT-SPI bridge
// hands to clients), as its description (spoken after the name) and as its
// value.
class PanelAccessible final : public QAccessibleInterface, public QAccessibleTextInterface {
public:
    PanelAccessible(TStatusPanels* panels, int index) : panels_(panels), index_(index) {}

    bool isValid() const override { return !panels_.isNull(); }
    // A panel is not a QObject, so Qt cannot find or delete this interface through one; the status
    // bar's interface registers it by hand and deletes it by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        QAccessibleInterface* p = parent();
        return p ? p->window() : nullptr;
    }
    // With the widget destroyed the QPointer yields null and so does the query, which window()
    // above has to allow for.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(panels_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (!panels_) return QString();
        switch (t) {
        case QAccessible::Name: return panels_->PanelName(index_);
        case QAccessible::Description:
        case QAccessible::Value: return panels_->PanelText(index_);
        default: return QString();
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!panels_) return QRect();
        const QRect r = panels_->PanelRect(index_);
        return QRect(panels_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast is needed because the text interface is the second base class: its address
        // differs from this object's, and the caller turns the void pointer straight back into a
        // QAccessibleTextInterface.
        return t == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
    }

    // The text interface: the panel's text, read-only, nothing selected.
    QString text(int startOffset, int endOffset) const override
    {
        // The end offset is exclusive: 2 to 5 gives the three characters at 2, 3 and 4. mid()
        // clips a range that runs past the text.
        return Text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Text().size()); }
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        (void)offset;
        return QString();
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.readOnly = true;
        if (!panels_ || !panels_->isVisible()) s.invisible = true;
        return s;
    }

private:
    QString Text() const { return panels_ ? panels_->PanelText(index_) : QString(); }

    QPointer<TStatusPanels> panels_;
    const int index_;
};

// The status bar with its panels as children.
class StatusPanelsAccessible final : public QAccessibleWidget {
public:
    explicit StatusPanelsAccessible(TStatusPanels* panels) : QAccessibleWidget(panels, QAccessible::StatusBar) {}
    ~StatusPanelsAccessible() override
    {
        // The panels have no QObject whose end would remove them, so they go here; an id of 0
        // marks a panel that was never asked for.
        for (QAccessible::Id id : ids_)
            if (id) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return Panels()->PanelCount(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount()) return nullptr;
        // The list only grows, so a panel's id stays valid once it has been given out, and a
        // repeated request returns the same object.
        if (ids_.size() < static_cast<size_t>(childCount())) ids_.resize(static_cast<size_t>(childCount()), 0);
        QAccessible::Id& id = ids_[static_cast<size_t>(index)];
        if (!id) id = QAccessible::registerAccessibleInterface(new PanelAccessible(Panels(), index));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* c) const override
    {
        // Compares addresses, which works because child() returns one object per index; panels not
        // asked for before are registered along the way.
        for (int i = 0; i < childCount(); ++i)
            if (child(i) == c) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint local = Panels()->mapFromGlobal(QPoint(x, y));
        if (!Panels()->rect().contains(local)) return nullptr;
        return child(Panels()->PanelAt(local.x()));
    }

private:
    TStatusPanels* Panels() const { return static_cast<TStatusPanels*>(widget()); }
    mutable std::vector<QAccessible::Id> ids_;
};

// The graph: a picture whose popup menu is also an action, the same one
// the Menu key and Shift+F10 give (a keyboard context-menu event).
class GraphAccessible final : public QAccessibleWidget {
public:
    explicit GraphAccessible(QWidget* graph) : QAccessibleWidget(graph, QAccessible::Graphic) {}

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (widget()->isEnabled()) names << showMenuAction();
        return names;
    }
    void doAction(const QString& name) override
    {
        if (name != showMenuAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // The widget may have been disabled since the client read actionNames(), so this is asked
        // again.
        if (!widget()->isEnabled()) return;
        QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(0, 0), widget()->mapToGlobal(QPoint(0, 0)));
        // Sent, not posted: the handler runs before sendEvent returns, so the event can live on
        // the stack.
        QCoreApplication::sendEvent(widget(), &e);
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == showMenuAction()) return {QStringLiteral("Menu"), QStringLiteral("Shift+F10")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }
};

// The key is the class name Qt is looking up for the object, and it is what justifies the casts
// below; nullptr leaves the object to other factories and Qt's own interfaces.
QAccessibleInterface* Factory(const QString& key, QObject* object)
{
    if (!object || !object->isWidgetType()) return nullptr;
    if (key == QLatin1String("TStatusPanels")) return new StatusPanelsAccessible(static_cast<TStatusPanels*>(object));
    if (key == QLatin1String("TGraphImage")) return new GraphAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

namespace klb {

void InstallAccessibleViews()
{
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

}  // namespace klb
