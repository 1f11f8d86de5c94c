#pragma once

#include <QCoreApplication>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// What the window state asks of the user. The window implements it with real dialogs; tests
// answer from a script. Every dialog is awaited, never run in a nested event loop.
class HomeUi {
public:
    virtual ~HomeUi() = default;
    // OK gives the text trimmed (possibly empty); Cancel, Escape or a click outside give none.
    virtual QCoro::Task<std::optional<QString>> prompt(QString title, QString initial) = 0;
    // Yes only when "Yes" is pressed.
    virtual QCoro::Task<bool> confirm(QString message) = 0;
    // "Already up to date"; completes when it closes.
    virtual QCoro::Task<void> showOkDialog() = 0;
    // "New update" with the release notes (or a sentence with the version); completes when it
    // closes, true when "Update now" closed it. Headless runs show nothing.
    virtual QCoro::Task<bool> showUpdateDialog(QString /*text*/) { co_return false; }
    // Ends the program at once with this exit code. The window closes itself first.
    virtual void endProgram(int exitCode) { QCoreApplication::exit(exitCode); }
    // Puts plain text on the clipboard; false when the clipboard could not take it.
    virtual bool setClipboardText(const QString &text) = 0;
    // The system folder picker, opened at startFolder when there is one; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> pickFolder(QString /*title*/, QString /*startFolder*/)
    {
        co_return std::nullopt;
    }
};
