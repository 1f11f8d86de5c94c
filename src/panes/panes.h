#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class QuelmFileHomeState;

// One row of the local pane.
struct LocalEntry {
    QString path;  // the folder, the platform's separator, the name
    QString name;
    bool isDir = false;  // links followed
    qint64 size = 0;
};

// One level of a local folder, folders first, then by lower-cased name; empty when unreadable.
QList<LocalEntry> listLocal(const QString &folder);

// The local pane's operations over the state's local fields: clicks and the selection, Up, choosing
// a folder, opening a row, and what is dropped onto it (it selects, and copies nothing).
class LocalPaneControl {
public:
    explicit LocalPaneControl(QuelmFileHomeState &state);

    void clickRow(int index, const QList<LocalEntry> &rows, bool shift, bool ctrlOrCmd);
    void toggleRange(int index, const QList<LocalEntry> &rows);
    void selectAll();
    void goUp();
    QCoro::Task<void> chooseFolder();
    void openRow(const LocalEntry &entry);  // double-click
    void drop(const QStringList &paths);

private:
    QuelmFileHomeState &m_state;
};

// The server pane's operations over the state's remote fields: clicks and the selection, Up, and
// opening a folder row.
class ServerPaneControl {
public:
    explicit ServerPaneControl(QuelmFileHomeState &state);

    void clickRow(int index, bool shift, bool ctrlOrCmd);
    void toggleRange(int index);
    void selectAll();
    void goUp();
    void openRow(int index);  // double-click

private:
    QuelmFileHomeState &m_state;
};
