#pragma once

#include "common/selection.h"
#include "session/remote_entry.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Where the connection stands; the texts are made where it is shown.
enum class ConnectionStatus { NotConnected, Connecting, Connected, Disconnected };
// "Not connected", "Connecting…", "Connected", "Disconnected".
QString statusText(ConnectionStatus status);

// The server side of the window: the folder shown, its rows and the folder they were listed
// from, the selection among them, whether a connect or a listing runs, and the connection's status.
class RemoteListing : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QString &_remotePath() const { return m_path; }
    const RemoteEntries &_remoteEntries() const { return m_rows; }
    // The server folder that the rows were listed from: commands that act on rows join their
    // names to this, not to a path the pane has moved to since.
    QString remoteRowsPath() const { return m_rowsPath.value_or(m_path); }
    bool _loading() const { return m_loading; }
    ConnectionStatus _status() const { return m_status; }
    const Selection &selection() const { return m_selection; }
    const OrderedTextSet &_selRemote() const { return m_selection.keys(); }
    const std::optional<int> &_remoteAnchor() const { return m_selection.anchor(); }

    // Shows another folder; its rows come with the next listing.
    void moveTo(QString path);
    void storeRows(QString path, RemoteEntries rows);
    // The connection is gone: no rows and no selection.
    void forgetRows();
    void setLoading(bool loading);
    void setStatus(ConnectionStatus status);

    // The selection among the rows, by name.
    void click(int index, bool shift, bool ctrlOrCmd);
    void selectAll();
    void select(const QStringList &names);  // only these, without an anchor
    void restoreSelection(Selection selection);

    // Tests set the fields through this, then the listing says it changed.
    struct Fields {
        QString &_remotePath;
        RemoteEntries &_remoteEntries;
        bool &_loading;
        ConnectionStatus &_status;
        Selection &selection;
    };
    void changeForTest(const std::function<void(Fields)> &change);

signals:
    void changed();

private:
    QString m_path = QStringLiteral("/");
    RemoteEntries m_rows;
    std::optional<QString> m_rowsPath;
    bool m_loading = false;
    ConnectionStatus m_status = ConnectionStatus::NotConnected;
    Selection m_selection;
};
