#pragma once

#include "connection/connection.h"
#include "connection/profiles/profiles.h"
#include "home/home_ui.h"
#include "home/state_types.h"
#include "panes/panes.h"
#include "remote_ops/remote_ops.h"
#include "session/remote_entry.h"
#include "session/sftp_session.h"
#include "transfers/remote_edit.h"
#include "transfers/transfer_item.h"
#include "transfers/transfers.h"
#include "updates/update_install.h"
#include "updates/updates.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class CredentialStore;
class KnownHostsStore;
class PreferencesStore;

// The one window state: every field of the window and the operations on them. It holds no
// widget; it asks the user through HomeUi and says `changed()` after every change of state, which
// the window turns into at most one redraw per frame.
class QuelmFileHomeState : public QObject {
    Q_OBJECT
public:
    static inline const QString Version = QStringLiteral("4.0.0");
    static constexpr int SnackMilliseconds = 4000;

    // Without preference and credential stores, profiles live in memory only.
    QuelmFileHomeState(HomeUi *ui, KnownHostsStore *knownHosts, QObject *parent = nullptr);
    QuelmFileHomeState(HomeUi *ui, KnownHostsStore *knownHosts, PreferencesStore *preferences,
                       CredentialStore *credentials, QObject *parent = nullptr);
    ~QuelmFileHomeState() override;

    // Fields, in this order.
    std::unique_ptr<TextInput> _hostInput;
    std::unique_ptr<TextInput> _portInput;
    std::unique_ptr<TextInput> _userInput;
    std::unique_ptr<TextInput> _passInput;
    bool _showPass = false;
    SftpSession _session;
    QString _remotePath = QStringLiteral("/");
    std::optional<QString> _localPath;
    OrderedTextSet _selLocal;
    OrderedTextSet _selRemote;
    std::optional<int> _localAnchor;
    std::optional<int> _remoteAnchor;
    std::unique_ptr<FocusHandle> _localFocus;
    std::unique_ptr<FocusHandle> _remoteFocus;
    std::unique_ptr<ScrollPosition> _queueScroll;
    QList<RemoteEntry> _remoteEntries;
    bool _loading = false;
    QString _status = QStringLiteral("Not connected");
    QList<std::shared_ptr<TransferItem>> _transfers;
    QString _downloadStatus = QStringLiteral("Download status");
    std::unique_ptr<QTimer> _autoClearTimer;
    bool _updateAvailable = false;
    std::optional<QString> _latestVersion;
    std::optional<QString> _updateNotes;
    std::optional<QString> _updateUrl;
    QStringList _updateArgs;
    bool _checkingUpdate = false;
    QString _updateStatus;
    bool _dragLocal = false;
    bool _dragRemote = false;
    QList<SftpProfile> _profiles;
    std::optional<QString> _selectedProfileId;
    bool _autoConnect = false;

    // Lifecycle.
    void start();     // the start hook: local folder, then _initApp without waiting
    void teardown();  // when the window closes; runs once
    QCoro::Task<void> _initApp();
    bool isTornDown() const { return m_tornDown; }

    // Initial local folder; never fails.
    static std::optional<QString> _detectDesktop();

    // Notifications: queued, shown one at a time for SnackMilliseconds each.
    void _showSnack(const QString &message);
    const std::optional<QString> &currentSnack() const { return m_snack; }
    void setSnackDuration(int milliseconds) { m_snackTimer.setInterval(milliseconds); }  // tests

    // Dialogs.
    QCoro::Task<std::optional<QString>> _prompt(QString title, QString initial = {});
    QCoro::Task<bool> _confirm(QString message);
    QCoro::Task<void> _showOkDialog();
    QCoro::Task<void> _copyToClipboard(QString text);

    // Connection control (connection/connection.h).
    QCoro::Task<void> connect() { return m_connection.connect(); }
    QCoro::Task<void> refreshRemote() { return m_connection.refreshRemote(); }
    QCoro::Task<void> disconnect() { return m_connection.disconnect(); }
    static int portFromText(const QString &text) { return ::portFromText(text); }
    // The server folder that the rows of _remoteEntries were listed from: commands that act on rows
    // join their names to this, not to a path the pane has moved to since.
    QString remoteRowsPath() const { return m_connection.remoteRowsPath(); }

    // Saved profiles and auto-connect (connection/profiles/profiles.h).
    QCoro::Task<void> _loadProfiles() { return m_profiles.loadProfiles(); }
    QCoro::Task<void> _saveProfiles() { return m_profiles.saveProfiles(); }
    void _applyProfile(const SftpProfile &profile) { m_profiles.applyProfile(profile); }
    QCoro::Task<void> _setAutoConnect(bool on) { return m_profiles.setAutoConnect(on); }
    QCoro::Task<void> _loadAutoConnect() { return m_profiles.loadAutoConnect(); }
    QCoro::Task<void> _loadPrefsAndMaybeAutoconnect() { return m_profiles.loadPrefsAndMaybeAutoconnect(); }
    QCoro::Task<void> _deleteSelectedProfile() { return m_profiles.deleteSelectedProfile(); }
    QCoro::Task<void> _saveCurrentAsProfile() { return m_profiles.saveCurrentAsProfile(); }
    // A choice in the profiles menu; shownAtBuild is what the button showed when the menu opened.
    QCoro::Task<void> _chooseProfileMenu(profiles::MenuEntry entry, SftpProfile shownAtBuild)
    {
        return m_profiles.choose(std::move(entry), std::move(shownAtBuild));
    }

    // Remote file operations (remote_ops/remote_ops.h); callers do not wait for them.
    QCoro::Task<void> deleteEntry(RemoteEntry entry) { return m_remoteOps.deleteEntry(std::move(entry)); }
    QCoro::Task<void> renameEntry(RemoteEntry entry) { return m_remoteOps.renameEntry(std::move(entry)); }
    QCoro::Task<void> createFile() { return m_remoteOps.createFile(); }
    QCoro::Task<void> createFolder() { return m_remoteOps.createFolder(); }

    // Both panes: rows, clicks, selection (panes/panes.h, panes/selection.h).
    using LocalEntry = ::LocalEntry;
    static QList<LocalEntry> _listLocal(const QString &folder) { return listLocal(folder); }
    // The parent folder by the platform's rules; a root is its own parent.
    static QString _localParent(const QString &path);
    void _clickLocalRow(int index, const QList<LocalEntry> &rows, bool shift, bool ctrlOrCmd)
    {
        m_localPane.clickRow(index, rows, shift, ctrlOrCmd);
    }
    void _clickRemoteRow(int index, bool shift, bool ctrlOrCmd) { m_serverPane.clickRow(index, shift, ctrlOrCmd); }
    void _toggleRangeLocal(int index, const QList<LocalEntry> &rows) { m_localPane.toggleRange(index, rows); }
    void _toggleRangeRemote(int index) { m_serverPane.toggleRange(index); }
    void _selectAllLocal() { m_localPane.selectAll(); }
    void _selectAllRemote() { m_serverPane.selectAll(); }
    bool _shiftPressed() const;  // the keys held now, as the window's adapter reports them
    bool _ctrlOrCmdPressed() const;
    void localGoUp() { m_localPane.goUp(); }
    QCoro::Task<void> choorLocalFolder() { return m_localPane.chooseFolder(); }
    void _openLocalRow(const LocalEntry &entry) { m_localPane.openRow(entry); }  // double-click
    void _dropLocal(const QStringList &paths) { m_localPane.drop(paths); }
    void goUp() { m_serverPane.goUp(); }
    void _openRemoteRow(int index) { m_serverPane.openRow(index); }  // double-click

    // Server paths: the one rule for joining a folder and a name.
    static QString _joinRemote(const QString &dir, const QString &name);

    // Marks the state as changed; the window redraws once for any number of calls in one turn.
    void notifyChanged();

    // Copies between the server and a local folder (transfers/transfers.h).
    static constexpr int LocalRereadMs = TransferQueue::LocalRereadMs;
    void beginLocalActivity(const QString &localDir) { m_queue.beginLocalActivity(localDir); }
    void endLocalActivity(const QString &localDir) { m_queue.endLocalActivity(localDir); }
    // Changes whenever the shown local folder should be read again.
    quint64 localFolderStamp() const { return m_queue.localFolderStamp(); }

    // Transfer queue (transfers/transfers.h).
    QString _downloadStatusLabel() const { return m_queue.downloadStatusLabel(); }
    void _checkAutoClearTransfers() { m_queue.checkAutoClear(); }
    void _cancelTransfer(int index) { m_queue.cancel(index); }  // the row's Cancel button
    void _removeTransfer(int index) { m_queue.remove(index); }  // the row's Remove button
    void setAutoClearDuration(int milliseconds) { m_queue.setAutoClearDuration(milliseconds); }  // tests
    // Appends a new entry at the end of the queue and redraws.
    void _appendTransfer(const std::shared_ptr<TransferItem> &item) { m_queue.append(item); }

    // Downloads into the local folder (transfers/transfers.h).
    QCoro::Task<void> downloadSelected() { return m_downloads.downloadSelected(); }
    QCoro::Task<void> downloadEntry(RemoteEntry entry) { return m_downloads.downloadEntry(std::move(entry)); }
    QCoro::Task<void> doDownload(RemoteEntry entry) { return m_downloads.doDownload(std::move(entry)); }
    QCoro::Task<void> _downloadDir(QString remoteDir, QString localDir)
    {
        return m_downloads.downloadDir(std::move(remoteDir), std::move(localDir));
    }
    // Local names and paths (platform/local_paths.h).
    static std::optional<QString> _localNameProblem(const QString &name);
    static QString _joinLocal(const QString &folder, const QString &name);

    // Uploads into the current server folder, one file at a time (transfers/transfers.h).
    QCoro::Task<void> uploadSelectedLocal() { return m_uploads.uploadSelectedLocal(); }
    QCoro::Task<void> _dropRemote(QStringList paths) { return m_uploads.dropRemote(std::move(paths)); }
    QCoro::Task<void> _uploadPathsToRemote(QStringList paths) { return m_uploads.uploadPaths(std::move(paths)); }
    QCoro::Task<void> _uploadDir(QString localDir, QString remoteDir)
    {
        return m_uploads.uploadDir(std::move(localDir), std::move(remoteDir));
    }

    // Editing a server file in the plain-text editor, every save uploaded until the editor closes
    // (transfers/remote_edit.h); each edit runs on by itself after this returns.
    QCoro::Task<void> _editRemoteInNotepad(RemoteEntry entry) { return m_edits.editRemoteInNotepad(std::move(entry)); }
    qsizetype _runningEdits() const { return m_edits.running(); }

    // The update check (updates/updates.h): silent at start-up, interactive from the footer's
    // "Update" button; one at a time, and it never throws.
    QCoro::Task<void> _checkForUpdates(bool silent) { return m_updates.checkForUpdates(silent); }
    static int _compareVersions(const QString &version) { return updates::compareVersions(version, Version); }
    static QStringList _stringListFromJson(const QJsonValue &value) { return updates::stringListFromJson(value); }
    updates::UpdateChip _updateChip() const
    {
        return updates::updateChip(_updateAvailable, _checkingUpdate, _latestVersion, _updateStatus);
    }
    void _showUpdateDialog() { m_updates.showUpdateDialog(); }  // opens "New update" without waiting
    // Where the check asks (tests, the check tool); by default the system's trust and the built-in
    // update server. The client must outlive the state.
    void setUpdateSource(HttpsClient *client, QUrl manifestUrl) { m_updates.setSource(client, std::move(manifestUrl)); }
    // Downloads the installer with the check's client, verifies its signature, starts it with the
    // manifest's arguments and ends the program; a failure is shown and the program goes on
    // (updates/update_install.h). It never throws.
    QCoro::Task<void> _downloadAndInstallUpdate() { return m_install.downloadAndInstall(); }
    // What the footer shows of the installer's download while it runs; none otherwise.
    std::optional<QString> _updateDownloadText() const
    {
        if (const auto progress = m_install.progress())
            return updates::downloadProgressText(progress->received, progress->total);
        return std::nullopt;
    }
    // The signature check and the launcher (tests, the check tool); by default the platform's own.
    // They must outlive the state.
    void setUpdatePlatform(CodeSignatureCheck *signatureCheck, DetachedLauncher *launcher)
    {
        m_install.setPlatform(signatureCheck, launcher);
    }
    QString updateInstallerPath() const { return m_install.lastInstallerPath(); }

    // Starts an operation that nobody awaits. An error that escapes it (the operations catch their
    // own, so this is the unexpected kind) is shown once behind the operation's prefix
    // ("Listing failed: "), never lost; after teardown it is dropped.
    void runDetached(QCoro::Task<void> task, const QString &failurePrefix);

    // A task of the state checks this after every wait: the window may have closed, or the state
    // may be gone, meanwhile; then it touches nothing more.
    class Alive {
    public:
        explicit Alive(const QuelmFileHomeState *state) : m_state(state) {}
        explicit operator bool() const { return m_state && !m_state->m_tornDown; }

    private:
        QPointer<const QuelmFileHomeState> m_state;
    };
    Alive alive() const { return Alive(this); }

signals:
    void changed();
    void snackChanged();
    void transferAdded(const std::shared_ptr<TransferItem> &item);

private:
    void showNextSnack();
    friend class ConnectionControl;
    friend class ProfileControl;
    friend class LocalPaneControl;
    friend class UpdateCheck;
    friend class UpdateInstall;

    HomeUi *m_ui;
    std::unique_ptr<PreferencesStore> m_ownPreferences;
    std::unique_ptr<CredentialStore> m_ownCredentials;
    PreferencesStore *m_preferences;
    CredentialStore *m_credentials;
    QList<QString> m_snackQueue;
    std::optional<QString> m_snack;
    QTimer m_snackTimer;
    bool m_changePosted = false;
    bool m_tornDown = false;
    ConnectionControl m_connection{*this};
    ProfileControl m_profiles{*this};
    RemoteOps m_remoteOps{*this};
    LocalPaneControl m_localPane{*this};
    ServerPaneControl m_serverPane{*this};
    TransferQueue m_queue{*this};
    Downloads m_downloads{*this, m_queue};
    Uploads m_uploads{*this, m_queue};
    RemoteEdits m_edits{*this, m_queue};
    UpdateCheck m_updates{*this};
    UpdateInstall m_install{*this, m_updates};
};
