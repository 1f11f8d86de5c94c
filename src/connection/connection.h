#pragma once

#include "session/remote_entry.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QuelmFileHomeState;

// The port rule: the text trimmed, as a decimal whole number, else 22. Not range-checked: a port
// the server is not on fails like any unreachable address.
int portFromText(const QString &text);

// The window's side of the session: connecting from the header's fields, listing the shown server
// folder, disconnecting, and a connection that ends by itself. Only the newest connect and the
// newest listing may change the state; an older one, or one on a connection that is gone, drops its
// result and its failure.
class ConnectionControl {
public:
    explicit ConnectionControl(QuelmFileHomeState &state);

    QCoro::Task<void> connect();
    QCoro::Task<void> refreshRemote();
    QCoro::Task<void> disconnect();
    void onConnectionLost(const QString &reason);
    // The server folder that the rows of _remoteEntries were listed from.
    QString remoteRowsPath() const;

private:
    QCoro::Task<bool> confirmHostKey(QString host, int port, QString algorithm, QString fingerprint);
    void updateLoading();  // _loading: the newest connect or listing still runs
    void storeRemoteRows(QString path, QList<RemoteEntry> rows);
    void forgetConnection();  // the window's side of a closed connection

    QuelmFileHomeState &m_state;
    quint64 m_connectSerial = 0;
    quint64 m_listingSerial = 0;
    bool m_connectRunning = false;
    bool m_listingRunning = false;
    std::optional<QString> m_rowsPath;
};
