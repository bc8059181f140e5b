#pragma once
// Small seams over everything that would block a test or reach outside the
// process: modal boxes, input boxes, file dialogs, showing a window modally,
// the desktop's "open this file" action, the outside tool's window lookup and
// the millisecond clock. Production code asks Services() for them; tests swap
// in scripted versions (see ScriptedServices.h).

#include <QString>
#include <cstdint>

class QWidget;
class QDialog;
class QFileDialog;

namespace klb {

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // A message box with an OK button (the platform's ShowMessage / MessageBox).
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // An input box; returns false when cancelled. `value` holds the preset
    // text on entry and the answer on return.
    virtual bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value) = 0;
    // File dialogs. `filter` uses the "Label (*.ext)|*.ext|..." form.
    virtual bool OpenFileName(QWidget* parent, const QString& filter, const QString& initialDir, QString& path) = 0;
    virtual bool SaveFileName(QWidget* parent, const QString& filter, const QString& initialDir, QString& path) = 0;
    // Shows a dialog modally and returns its result code (1 = OK, 2 = Cancel).
    virtual int ExecModal(QDialog* dialog) = 0;
};

// The save dialog the Qt seam shows. It asks nothing about an existing file:
// the callers decide themselves (a recording refuses an existing archive, an
// export replaces its text file), and a second question before theirs only
// confused.
QFileDialog* NewSaveFileDialog(QWidget* parent, const QString& filter, const QString& initialDir);

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32 like a tick count.
    virtual uint32_t TickCount() = 0;
};

class IShell {
public:
    virtual ~IShell() = default;
    // Opens a document with the desktop's default application.
    virtual bool OpenDocument(const QString& path) = 0;
};

class IWindowFinder {
public:
    virtual ~IWindowFinder() = default;
    // Whether a top-level window of another program bears exactly this caption.
    virtual bool FindWindowByCaption(const QString& caption) = 0;
    // Looks for that window and brings it to the front without giving it
    // the focus; returns whether one was found.
    virtual bool RaiseWindowByCaption(const QString& caption) = 0;
};

struct ServiceSet {
    IDialogs* dialogs = nullptr;
    IClock* clock = nullptr;
    IShell* shell = nullptr;
    IWindowFinder* windows = nullptr;
};

// The process-wide set. Defaults to the real implementations.
ServiceSet& Services();

// Convenience accessors.
inline IDialogs& Dialogs() { return *Services().dialogs; }
inline uint32_t TickCount() { return Services().clock->TickCount(); }

// Replaces the set for the lifetime of the guard (tests).
class ScopedServices {
public:
    explicit ScopedServices(const ServiceSet& replacement);
    ~ScopedServices();
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

private:
    ServiceSet saved_;
};

// Converts a "Label (*.a)|*.a|Other (*.b)|*.b" filter into Qt's
// "Label (*.a);;Other (*.b)" form.
QString QtFilterFromPipeFilter(const QString& filter);

}  // namespace klb
