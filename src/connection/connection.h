#pragma once

#include "connection/connection_fields.h"
#include "connection/remote_listing.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class HomeServices;
class ProfileControl;
class SftpSession;

// The window's side of the session: connecting from the header's fields, listing the shown server
// folder, disconnecting, and a connection that ends by itself. Only the newest connect and the
// newest listing may change the listing; an older one, or one on a connection that is gone, drops
// its result and its failure.
class ConnectionControl {
public:
    ConnectionControl(HomeServices &services, SftpSession &session, ConnectionFields &fields, RemoteListing &listing,
                      ProfileControl &profiles);

    // The header's controls: each shows its own failure behind its prefix and throws nothing.
    QCoro::Task<void> connect();
    QCoro::Task<void> refreshRemote();
    QCoro::Task<void> disconnect();
    // The listing again after a change on the server; a failure is thrown to the caller.
    QCoro::Task<void> refresh();

private:
    QCoro::Task<void> open();
    QCoro::Task<void> close();
    void onConnectionLost(const QString &reason);
    QCoro::Task<bool> confirmHostKey(QString host, int port, QString algorithm, QString fingerprint);
    void updateLoading();     // the newest connect or listing still runs
    void forgetConnection();  // the window's side of a closed connection

    HomeServices &m_services;
    SftpSession &m_session;
    ConnectionFields &m_fields;
    RemoteListing &m_listing;
    ProfileControl &m_profiles;
    quint64 m_connectSerial = 0;
    quint64 m_listingSerial = 0;
    bool m_connectRunning = false;
    bool m_listingRunning = false;
};
