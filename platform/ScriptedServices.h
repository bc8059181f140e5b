#pragma once
// Scripted stand-ins for the platform seams, so window tests run without a
// human: every box is recorded instead of shown, every question is answered
// from a queue, and the clock moves only when the test moves it.

#include "Services.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <optional>

namespace klb {

class ScriptedDialogs final : public IDialogs {
public:
    QStringList messages;  // every ShowMessage text, in order
    std::deque<std::optional<QString>> inputs;  // nullopt = cancel; empty queue = cancel
    std::deque<std::optional<QString>> openPaths;  // same for the open dialog
    std::deque<std::optional<QString>> savePaths;  // same for the save dialog
    QStringList filtersSeen;  // filter of every file dialog shown
    QStringList initialDirsSeen;
    QStringList promptsSeen;  // caption + "|" + prompt + "|" + preset
    // Decides the result of a modal dialog; may poke at the dialog first.
    // Without one, every modal dialog is cancelled (result 2).
    std::function<int(QDialog*)> onModal;
    // Called from ShowMessage after recording (for example to check state).
    std::function<void(const QString&)> onMessage;

    void ShowMessage(QWidget*, const QString& text) override
    {
        messages << text;
        if (onMessage) onMessage(text);
    }
    bool InputQuery(QWidget*, const QString& caption, const QString& prompt, QString& value) override
    {
        promptsSeen << caption + QLatin1Char('|') + prompt + QLatin1Char('|') + value;
        return Take(inputs, value);
    }
    bool OpenFileName(QWidget*, const QString& filter, const QString& initialDir, QString& path) override
    {
        filtersSeen << filter;
        initialDirsSeen << initialDir;
        return Take(openPaths, path);
    }
    bool SaveFileName(QWidget*, const QString& filter, const QString& initialDir, QString& path) override
    {
        filtersSeen << filter;
        initialDirsSeen << initialDir;
        return Take(savePaths, path);
    }
    int ExecModal(QDialog* dialog) override
    {
        if (onModal) return onModal(dialog);
        return 2;
    }

private:
    static bool Take(std::deque<std::optional<QString>>& queue, QString& out)
    {
        if (queue.empty()) return false;
        std::optional<QString> next = queue.front();
        queue.pop_front();
        if (!next) return false;
        out = *next;
        return true;
    }
};

class FakeClock final : public IClock {
public:
    // Set by a test while an engine's thread reads it.
    std::atomic<uint32_t> now{0};
    uint32_t TickCount() override { return now.load(); }
};

class RecordingShell final : public IShell {
public:
    QStringList opened;
    bool result = true;
    bool OpenDocument(const QString& path) override
    {
        opened << path;
        return result;
    }
};

class FakeWindowFinder final : public IWindowFinder {
public:
    QStringList captionsAsked;  // every lookup, raising or not
    QStringList captionsRaised;  // the raisings
    bool found = false;
    bool FindWindowByCaption(const QString& caption) override
    {
        captionsAsked << caption;
        return found;
    }
    bool RaiseWindowByCaption(const QString& caption) override
    {
        captionsAsked << caption;
        captionsRaised << caption;
        return found;
    }
};

}  // namespace klb
