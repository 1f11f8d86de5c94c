#pragma once

#include "base/version.h"
#include "connection/connection.h"
#include "connection/profiles/profiles.h"
#include "connection/remote_listing.h"
#include "home/services.h"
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

// The window state: it composes the units that own the window's state, hands each what it works
// with, and keeps the operations the window's controls call. It holds no widget; it asks the user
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
    bool isTornDown() const { return m_services.ended(); }

    // Initial local folder; never fails.
    static std::optional<QString> _detectDesktop();

    // Notifications (HomeServices).
    void _showSnack(const QString &message) { m_services.showSnack(message); }
    const std::optional<QString> &currentSnack() const { return m_services.currentSnack(); }
    void setSnackDuration(int milliseconds) { m_services.setSnackDuration(milliseconds); }  // tests

    // Dialogs.
    QCoro::Task<std::optional<QString>> _prompt(QString title, QString initial = {});
    QCoro::Task<bool> _confirm(QString message);
    QCoro::Task<void> _showOkDialog();
    void _copyToClipboard(const QString &text);

    // What the controls call. Each operation shows its own failure behind its prefix and never
    // throws; the window starts them with runDetached.
    QCoro::Task<void> connect();
    QCoro::Task<void> refreshRemote();
    QCoro::Task<void> disconnect();
    static int portFromText(const QString &text) { return ::portFromText(text); }

    QCoro::Task<void> _loadProfiles() { return m_profiles.loadProfiles(); }
    QCoro::Task<void> _saveProfiles() { return m_profiles.saveProfiles(); }
    void _setAutoConnect(bool on) { m_profiles.setAutoConnect(on); }
    void _loadAutoConnect() { m_profiles.loadAutoConnect(); }
    QCoro::Task<void> _loadPrefsAndMaybeAutoconnect() { return m_profiles.loadPrefsAndMaybeAutoconnect(); }
    QCoro::Task<void> _deleteSelectedProfile() { return m_profiles.deleteSelectedProfile(); }
    QCoro::Task<void> _saveCurrentAsProfile() { return m_profiles.saveCurrentAsProfile(); }
    // A choice in the profiles menu; shownAtBuild is what the button showed when the menu opened.
    QCoro::Task<void> _chooseProfileMenu(profiles::MenuEntry entry, SftpProfile shownAtBuild);

    QCoro::Task<void> deleteEntry(RemoteEntry entry);
    QCoro::Task<void> renameEntry(RemoteEntry entry);
    QCoro::Task<void> createFile();
    QCoro::Task<void> createFolder();

    using LocalEntry = ::LocalEntry;
    static QList<LocalEntry> _listLocal(const QString &folder) { return listLocal(folder); }
    QCoro::Task<void> choorLocalFolder();
    // Server paths: the one rule for joining a folder and a name.
    static QString _joinRemote(const QString &dir, const QString &name);
    // Local names (platform/local_paths.h).
    static std::optional<QString> _localNameProblem(const QString &name);

    QCoro::Task<void> downloadSelected();
    QCoro::Task<void> downloadEntry(RemoteEntry entry);
    QCoro::Task<void> doDownload(RemoteEntry entry);
    // One folder into localDir; a failure is thrown (the folder's failed entry says it too).
    QCoro::Task<void> _downloadDir(QString remoteDir, QString localDir);

    QCoro::Task<void> uploadSelectedLocal();
    QCoro::Task<void> _dropRemote(QStringList paths);
    QCoro::Task<void> _uploadPathsToRemote(QStringList paths);

    // Editing a server file in the plain-text editor, every save uploaded until the editor closes;
    // each edit runs on by itself after this returns.
    QCoro::Task<void> _editRemoteInNotepad(RemoteEntry entry);
    qsizetype _runningEdits() const { return m_edits.running(); }

    // The update check: silent at start-up, interactive from the footer's "Update" button; one at
    // a time.
    QCoro::Task<void> _checkForUpdates(bool silent);
    static int _compareVersions(const QString &version) { return updates::compareVersions(version, Version); }
    static QStringList _stringListFromJson(const QJsonValue &value) { return updates::stringListFromJson(value); }
    // Downloads the installer, verifies its signature, starts it with the manifest's arguments and
    // ends the program; a failure is shown and the program goes on.
    QCoro::Task<void> _downloadAndInstallUpdate();

    // Starts one of the operations above without waiting for it.
    void runDetached(QCoro::Task<void> operation) { m_services.start(std::move(operation)); }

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
