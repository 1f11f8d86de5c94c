#pragma once

#include "session/remote_entry.h"

#include <qcoro/qcorotask.h>

class ConnectionControl;
class HomeServices;
class RemoteListing;
class SftpSession;

// Deleting (folders with everything in them), renaming or moving, and creating files and folders
// on the server; each asks first, then refreshes the listing, and shows its own failure behind
// its prefix.
class RemoteOps {
public:
    RemoteOps(HomeServices &services, SftpSession &session, RemoteListing &listing, ConnectionControl &connection);

    QCoro::Task<void> deleteEntry(RemoteEntry entry);
    QCoro::Task<void> renameEntry(RemoteEntry entry);
    QCoro::Task<void> createFile();
    QCoro::Task<void> createFolder();

private:
    QCoro::Task<void> remove(RemoteEntry entry);
    QCoro::Task<void> rename(RemoteEntry entry);
    QCoro::Task<void> makeFile();
    QCoro::Task<void> makeFolder();

    HomeServices &m_services;
    SftpSession &m_session;
    RemoteListing &m_listing;
    ConnectionControl &m_connection;
};
