#pragma once

#include "common/selection.h"
#include "common/state_types.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ConnectionControl;
class HomeServices;
class RemoteListing;
class SftpSession;

// One row of the local pane.
struct LocalEntry {
    QString path;  // the folder, the platform's separator, the name
    QString name;
    bool isDir = false;  // links followed
    qint64 size = 0;
};

// One level of a local folder, folders first, then by lower-cased name; empty when unreadable.
QList<LocalEntry> listLocal(const QString &folder);

// The local pane: the folder shown, the selection among its rows (by full path), the list's focus
// handle and whether a drag hovers over it; clicks, Up, choosing a folder, opening a row, and what
// is dropped onto it (it selects, and copies nothing).
class LocalPaneControl : public QObject {
    Q_OBJECT
public:
    explicit LocalPaneControl(HomeServices &services);

    const std::optional<QString> &_localPath() const { return m_path; }
    const Selection &selection() const { return m_selection; }
    const OrderedTextSet &_selLocal() const { return m_selection.keys(); }
    const std::optional<int> &_localAnchor() const { return m_selection.anchor(); }
    FocusHandle *_localFocus() const { return m_focus.get(); }
    bool _dragLocal() const { return m_dragOver; }

    // Shows this folder, with nothing selected.
    void moveTo(QString folder);
    void clickRow(int index, const QList<LocalEntry> &rows, bool shift, bool ctrlOrCmd);
    void selectAll();
    void restoreSelection(Selection selection);
    void goUp();
    QCoro::Task<void> chooseFolder();       // a failure is thrown
    QCoro::Task<void> choorLocalFolder();   // the button: a failure is shown
    void openRow(const LocalEntry &entry);  // double-click
    void drop(const QStringList &paths);
    void setDragOver(bool over);
    void release();  // the window closed

    // Tests set the fields through this, then the pane says it changed.
    struct Fields {
        std::optional<QString> &_localPath;
        Selection &selection;
        bool &_dragLocal;
    };
    void changeForTest(const std::function<void(Fields)> &change);

signals:
    void changed();

private:
    HomeServices &m_services;
    std::optional<QString> m_path;
    Selection m_selection;
    std::unique_ptr<FocusHandle> m_focus;
    bool m_dragOver = false;
};

// The server pane: the list's focus handle and whether a drag hovers over it; clicks and the
// selection, Up, and opening a folder row, over the remote listing.
class ServerPaneControl : public QObject {
    Q_OBJECT
public:
    ServerPaneControl(HomeServices &services, SftpSession &session, RemoteListing &listing,
                      ConnectionControl &connection);

    FocusHandle *_remoteFocus() const { return m_focus.get(); }
    bool _dragRemote() const { return m_dragOver; }

    void clickRow(int index, bool shift, bool ctrlOrCmd);
    void selectAll();
    void restoreSelection(Selection selection);
    void goUp();
    void openRow(int index);  // double-click
    void setDragOver(bool over);
    void release();  // the window closed

signals:
    void changed();

private:
    void showFolder(const QString &path);

    HomeServices &m_services;
    SftpSession &m_session;
    RemoteListing &m_listing;
    ConnectionControl &m_connection;
    std::unique_ptr<FocusHandle> m_focus;
    bool m_dragOver = false;
};
