#pragma once

#include "base/version.h"
#include "common/services.h"
#include "connection/connection.h"
#include "connection/profiles/profiles.h"
#include "connection/remote_listing.h"
#include "panes/panes.h"
#include "platform/system_platform.h"
#include "remote_ops/remote_ops.h"
#include "session/sftp_session.h"
#include "transfers/remote_edit.h"
#include "transfers/transfers.h"
#include "updates/update_install.h"
#include "updates/updates.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The window state: it composes the units that own the window's state and hands each what it works
// with; the window's controls call the units. It holds no widget; it asks the user
// through HomeUi and says `changed()` after every change of a unit, which the window turns into at
// most one redraw per frame.
class QuelmFileHomeState : public QObject {
    Q_OBJECT
public:
    static inline const QString Version = AppVersion;

    // Every store and adapter given (systemPlatform(), or fakes); the state keeps its copy, and so
    // what it owns, until the units are gone.
    QuelmFileHomeState(HomeUi *ui, Platform platform, QObject *parent = nullptr);
    ~QuelmFileHomeState() override;

    // The units, for the window to read and the tests to drive.
    HomeServices &services() { return m_services; }
    SftpSession &_session() { return m_session; }
    const SftpSession &_session() const { return m_session; }
    ConnectionFields &fields() { return m_fields; }
    RemoteListing &remoteListing() { return m_listing; }
    const RemoteListing &remoteListing() const { return m_listing; }
    LocalPaneControl &localPane() { return m_localPane; }
    const LocalPaneControl &localPane() const { return m_localPane; }
    ServerPaneControl &serverPane() { return m_serverPane; }
    ProfileControl &profiles() { return m_profiles; }
    const ProfileControl &profiles() const { return m_profiles; }
    ConnectionControl &connection() { return m_connection; }
    RemoteOps &remoteOps() { return m_remoteOps; }
    Downloads &downloads() { return m_downloads; }
    Uploads &uploads() { return m_uploads; }
    RemoteEdits &edits() { return m_edits; }
    const RemoteEdits &edits() const { return m_edits; }
    TransferQueue &queue() { return m_queue; }
    const TransferQueue &queue() const { return m_queue; }
    UpdateCheck &updates() { return m_updates; }
    const UpdateCheck &updates() const { return m_updates; }
    UpdateInstall &install() { return m_install; }
    const UpdateInstall &install() const { return m_install; }

    // Lifecycle.
    void start();     // the start hook: local folder, then _initApp without waiting
    void teardown();  // when the window closes; runs once
    QCoro::Task<void> _initApp();

    // Initial local folder; never fails.
    static std::optional<QString> _detectDesktop();

    // Asks for a redraw: at most one `changed()` per turn, whatever the number of calls.
    void notifyChanged();

signals:
    void changed();
    void snackChanged();
    void transferAdded(const std::shared_ptr<TransferItem> &item);

private:
    void afterEnd();  // what teardown leaves behind

    HomeServices m_services;
    Platform m_platform;  // outlives the session and the units, which hold on to its stores and adapters
    SftpSession m_session;
    bool m_changePosted = false;

    ConnectionFields m_fields;
    RemoteListing m_listing;
    LocalPaneControl m_localPane;
    ProfileControl m_profiles;
    ConnectionControl m_connection;
    ServerPaneControl m_serverPane;
    RemoteOps m_remoteOps;
    TransferQueue m_queue;
    Downloads m_downloads;
    Uploads m_uploads;
    RemoteEdits m_edits;
    UpdateCheck m_updates;
    UpdateInstall m_install;
};
