#pragma once

#include "base/lifetime.h"
#include "common/failures.h"
#include "common/home_ui.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <optional>

// What every unit of the window state shares: notifications, the user's dialogs, operations that
// nobody awaits, and the one lifetime guard. The window state owns it and hands it to each unit.
class HomeServices : public QObject {
    Q_OBJECT
public:
    static constexpr int SnackMilliseconds = 4000;

    explicit HomeServices(HomeUi &ui, QObject *parent = nullptr);

    // Notifications: queued, shown one at a time for SnackMilliseconds each; none once ended.
    void showSnack(const QString &message);
    const std::optional<QString> &currentSnack() const { return m_snack; }
    void setSnackDuration(int milliseconds) { m_snackTimer.setInterval(milliseconds); }  // tests

    HomeUi &ui() const { return m_ui; }

    // Puts text on the clipboard and says so.
    void copyToClipboard(const QString &text);

    // A failure of what the user started, behind its operation's prefix.
    void showFailure(Operation operation, const QString &why) { showSnack(failurePrefix(operation) + why); }

    // Awaits an operation; a failure is shown behind the operation's prefix, and nothing escapes.
    QCoro::Task<void> reported(Operation operation, QCoro::Task<void> task);
    // Starts an operation that nobody awaits; a failure that escapes it is shown behind the
    // operation's prefix, never lost; once ended it is dropped.
    void runDetached(QCoro::Task<void> task, Operation operation);
    // Starts an operation that shows its own failures (see reported); whatever still escapes it
    // is shown as it is.
    void start(QCoro::Task<void> operation);
    // Starts a task whose failure nobody is told of (at the end: the window is gone).
    void runQuietly(QCoro::Task<void> task);

    // The guard a task takes before its first wait and checks after every wait.
    Lifetime::Guard guard() const { return m_lifetime.guard(); }
    bool ended() const { return m_lifetime.ended(); }
    // The window closed: guards fail from now on, and no notification is shown. Runs once.
    void end();
    // Ends the window, then the program, with this exit code.
    void endProgram(int exitCode);

signals:
    void snackChanged();
    void ending();  // once, when end() begins

private:
    void showNextSnack();

    HomeUi &m_ui;
    Lifetime m_lifetime;
    QList<QString> m_snackQueue;
    std::optional<QString> m_snack;
    QTimer m_snackTimer;
};
