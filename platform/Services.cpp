#include "Services.h"

#include "platform/X11WindowFinder.h"

#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <time.h>
#include <memory>

namespace klb {
namespace {

class QtDialogs final : public IDialogs {
public:
    void ShowMessage(QWidget* parent, const QString& text) override
    {
        QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, parent);
        box.exec();
    }
    bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value) override
    {
        bool ok = false;
        QString answer = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value, &ok);
        if (ok) value = answer;
        return ok;
    }
    bool OpenFileName(QWidget* parent, const QString& filter, const QString& initialDir, QString& path) override
    {
        QString chosen = QFileDialog::getOpenFileName(parent, QString(), initialDir, QtFilterFromPipeFilter(filter));
        if (chosen.isEmpty()) return false;
        path = chosen;
        return true;
    }
    bool SaveFileName(QWidget* parent, const QString& filter, const QString& initialDir, QString& path) override
    {
        std::unique_ptr<QFileDialog> dialog(NewSaveFileDialog(parent, filter, initialDir));
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return false;
        const QString chosen = dialog->selectedFiles().first();
        if (chosen.isEmpty()) return false;
        path = chosen;
        return true;
    }
    int ExecModal(QDialog* dialog) override { return dialog->exec(); }
};

}  // namespace

QFileDialog* NewSaveFileDialog(QWidget* parent, const QString& filter, const QString& initialDir)
{
    auto* dialog = new QFileDialog(parent, QString(), initialDir, QtFilterFromPipeFilter(filter));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    return dialog;
}

namespace {

class MonotonicClock final : public IClock {
public:
    uint32_t TickCount() override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                     static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
    }
};

class DesktopShell final : public IShell {
public:
    bool OpenDocument(const QString& path) override
    {
        // The path is passed as one argument, never through a shell.
        return QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{path});
    }
};

class DesktopWindowFinder final : public IWindowFinder {
public:
    // Other programs' windows can be found only on an X11 display (Wayland
    // and the offscreen platform keep them private): elsewhere nothing is found.
    bool FindWindowByCaption(const QString& caption) override
    {
        X11WindowFinder* x = Display();
        return x && x->Find(caption.toStdString()) != 0;
    }
    bool RaiseWindowByCaption(const QString& caption) override
    {
        X11WindowFinder* x = Display();
        if (!x) return false;
        const uint32_t window = x->Find(caption.toStdString());
        return window != 0 && x->Raise(window);
    }

private:
    X11WindowFinder* Display()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
        if (!x11_) x11_ = std::make_unique<X11WindowFinder>(std::string());
        return x11_->Connected() ? x11_.get() : nullptr;
    }
    std::unique_ptr<X11WindowFinder> x11_;
};

ServiceSet MakeDefaults()
{
    static QtDialogs dialogs;
    static MonotonicClock clock;
    static DesktopShell shell;
    static DesktopWindowFinder windows;
    return ServiceSet{&dialogs, &clock, &shell, &windows};
}

}  // namespace

ServiceSet& Services()
{
    static ServiceSet set = MakeDefaults();
    return set;
}

ScopedServices::ScopedServices(const ServiceSet& replacement) : saved_(Services())
{
    ServiceSet& current = Services();
    if (replacement.dialogs) current.dialogs = replacement.dialogs;
    if (replacement.clock) current.clock = replacement.clock;
    if (replacement.shell) current.shell = replacement.shell;
    if (replacement.windows) current.windows = replacement.windows;
}

ScopedServices::~ScopedServices() { Services() = saved_; }

namespace {

// Patterns separated by ';' or blanks, as one blank-separated list.
QString NormalisedPatterns(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
    return text.split(separators, Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

}  // namespace

QString QtFilterFromPipeFilter(const QString& filter)
{
    // On Windows the part after '|' decides which files are shown and the
    // label is only text; Qt instead takes the blank-separated patterns from
    // the label's last "(...)". So the label must end with the real patterns:
    // a label that already shows them (in any letter case or with ';') keeps
    // its own spelling, its ';' turned into Qt's blanks (Qt's dialog matches
    // names regardless of case, as Windows does); any other label gets them
    // appended.
    static const QRegularExpression trailingGroup(QStringLiteral("^(.*)\\(([^()]*)\\)\\s*$"));
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = NormalisedPatterns(parts[i + 1]);
        QString label = parts[i];
        const QRegularExpressionMatch m = trailingGroup.match(label);
        if (m.hasMatch() && NormalisedPatterns(m.captured(2)).compare(patterns, Qt::CaseInsensitive) == 0)
            label = m.captured(1) + QLatin1Char('(') + NormalisedPatterns(m.captured(2)) + QLatin1Char(')');
        else
            label += QStringLiteral(" (") + patterns + QLatin1Char(')');
        out << label;
    }
    return out.join(QStringLiteral(";;"));
}

}  // namespace klb
