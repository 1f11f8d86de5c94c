#pragma once

#include "connection/remote_listing.h"
#include "home/state_types.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class HomeServices;
class ProfileControl;
class SftpSession;

// The port rule: the text trimmed, as a decimal whole number, else 22. Not range-checked: a port
// the server is not on fails like any unreachable address.
int portFromText(const QString &text);

// The header's fields: host, port, user and password, and whether the password shows.
class ConnectionFields : public QObject {
    Q_OBJECT
public:
    ConnectionFields();

    TextInput *_hostInput() const { return m_host.get(); }
    TextInput *_portInput() const { return m_port.get(); }
    TextInput *_userInput() const { return m_user.get(); }
    TextInput *_passInput() const { return m_pass.get(); }
    bool _showPass() const { return m_showPass; }
    void toggleShowPass();
    // The window closed: the fields go, and nothing reads them any more.
    void release();

signals:
    void changed();

private:
    std::unique_ptr<TextInput> m_host;
    std::unique_ptr<TextInput> m_port;
    std::unique_ptr<TextInput> m_user;
    std::unique_ptr<TextInput> m_pass;
    bool m_showPass = false;
};

// The window's side of the session: connecting from the header's fields, listing the shown server
// folder, disconnecting, and a connection that ends by itself. Only the newest connect and the
// newest listing may change the listing; an older one, or one on a connection that is gone, drops
// its result and its failure.
class ConnectionControl {
public:
    ConnectionControl(HomeServices &services, SftpSession &session, ConnectionFields &fields, RemoteListing &listing,
                      ProfileControl &profiles);

    QCoro::Task<void> connect();
    QCoro::Task<void> refreshRemote();
    QCoro::Task<void> disconnect();

private:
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
