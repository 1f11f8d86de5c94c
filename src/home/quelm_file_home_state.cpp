#include "quelm_file_home_state.h"

#include "platform/local_paths.h"
#include "session/remote_path.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

QuelmFileHomeState::QuelmFileHomeState(HomeUi *ui, Platform platform, QObject *parent)
    : QObject(parent),
      m_services(*ui),
      m_platform((Q_ASSERT(platform.complete()), std::move(platform))),
      m_session(m_platform.knownHosts),
      m_localPane(m_services),
      m_profiles(m_services, m_fields, *m_platform.preferences, *m_platform.credentials,
                 [this] { runDetached(connect()); }),
      m_connection(m_services, m_session, m_fields, m_listing, m_profiles),
      m_serverPane(m_services, m_session, m_listing, m_connection),
      m_remoteOps(m_services, m_session, m_listing, m_connection),
      m_queue(m_services, m_localPane),
      m_downloads(m_services, m_session, m_listing, m_localPane, m_queue),
      m_uploads(m_services, m_session, m_listing, m_localPane, m_serverPane, m_connection, m_queue),
      m_edits(m_services, m_session, m_listing, m_connection, m_queue),
      m_updates(m_services, *m_platform.updateClient, m_platform.manifestUrl.value_or(updates::builtInManifestUrl()),
                [this] { runDetached(_downloadAndInstallUpdate()); }),
      m_install(m_services, m_updates, m_queue, *m_platform.signatureCheck, *m_platform.launcher)
{
    const auto redraw = [this] { notifyChanged(); };
    QObject::connect(&m_fields, &ConnectionFields::changed, this, redraw);
    QObject::connect(&m_listing, &RemoteListing::changed, this, redraw);
    QObject::connect(&m_localPane, &LocalPaneControl::changed, this, redraw);
    QObject::connect(&m_profiles, &ProfileControl::changed, this, redraw);
    QObject::connect(&m_serverPane, &ServerPaneControl::changed, this, redraw);
    QObject::connect(&m_queue, &TransferQueue::changed, this, redraw);
    QObject::connect(&m_updates, &UpdateCheck::changed, this, redraw);
    QObject::connect(&m_install, &UpdateInstall::changed, this, redraw);
    QObject::connect(&m_services, &HomeServices::snackChanged, this, &QuelmFileHomeState::snackChanged);
    QObject::connect(&m_services, &HomeServices::ending, this, &QuelmFileHomeState::afterEnd);
    QObject::connect(&m_queue, &TransferQueue::transferAdded, this, &QuelmFileHomeState::transferAdded);
}

QuelmFileHomeState::~QuelmFileHomeState()
{
    teardown();
}

void QuelmFileHomeState::start()
{
    if (const std::optional<QString> desktop = _detectDesktop())
        m_localPane.moveTo(*desktop);
    m_services.runDetached(_initApp(), Operation::Start);
}

QCoro::Task<void> QuelmFileHomeState::_initApp()
{
    const Lifetime::Guard alive = m_services.guard();
    co_await _loadPrefsAndMaybeAutoconnect();
    if (alive)
        runDetached(_checkForUpdates(true));
}

void QuelmFileHomeState::teardown()
{
    m_services.end();
}

void QuelmFileHomeState::afterEnd()
{
    m_services.runQuietly(m_session.disconnect());
    m_fields.release();
    m_localPane.release();
    m_serverPane.release();
    m_queue.stop();
}

std::optional<QString> QuelmFileHomeState::_detectDesktop()
{
    auto tryPath = [](const QString &base) -> std::optional<QString> {
        const QString candidate = base + QDir::separator() + QStringLiteral("Desktop");
        if (QFileInfo(candidate).isDir())
            return candidate;
        return std::nullopt;
    };
    if (qEnvironmentVariableIsSet("USERPROFILE"))
        if (auto p = tryPath(qEnvironmentVariable("USERPROFILE")))
            return p;
    if (qEnvironmentVariableIsSet("OneDrive"))
        if (auto p = tryPath(qEnvironmentVariable("OneDrive")))
            return p;
    const QString drive =
        qEnvironmentVariableIsSet("HOMEDRIVE") ? qEnvironmentVariable("HOMEDRIVE") : QStringLiteral("C:");
    const QString path =
        qEnvironmentVariableIsSet("HOMEPATH") ? qEnvironmentVariable("HOMEPATH") : QStringLiteral("\\");
    if (auto p = tryPath(drive + path))
        return p;
    if (qEnvironmentVariableIsSet("HOME"))
        if (auto p = tryPath(qEnvironmentVariable("HOME")))
            return p;
    return std::nullopt;
}

void QuelmFileHomeState::notifyChanged()
{
    if (m_changePosted || m_services.ended())
        return;
    m_changePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_changePosted = false;
            emit changed();
        },
        Qt::QueuedConnection);
}

QCoro::Task<std::optional<QString>> QuelmFileHomeState::_prompt(QString title, QString initial)
{
    return m_services.ui().prompt(std::move(title), std::move(initial));
}

QCoro::Task<bool> QuelmFileHomeState::_confirm(QString message)
{
    return m_services.ui().confirm(std::move(message));
}

QCoro::Task<void> QuelmFileHomeState::_showOkDialog()
{
    return m_services.ui().showOkDialog();
}

void QuelmFileHomeState::_copyToClipboard(const QString &text)
{
    if (m_services.ui().setClipboardText(text))
        m_services.showSnack(QStringLiteral("Copied: ") + text);
}

QString QuelmFileHomeState::_joinRemote(const QString &dir, const QString &name)
{
    return joinRemote(dir, name);
}

std::optional<QString> QuelmFileHomeState::_localNameProblem(const QString &name)
{
    return localpaths::nameProblem(name);
}

QCoro::Task<void> QuelmFileHomeState::connect()
{
    return m_services.reported(Operation::Connect, m_connection.connect());
}

QCoro::Task<void> QuelmFileHomeState::refreshRemote()
{
    return m_services.reported(Operation::Listing, m_connection.refreshRemote());
}

QCoro::Task<void> QuelmFileHomeState::disconnect()
{
    return m_services.reported(Operation::Disconnect, m_connection.disconnect());
}

QCoro::Task<void> QuelmFileHomeState::_chooseProfileMenu(profiles::MenuEntry entry, SftpProfile shownAtBuild)
{
    return m_services.reported(Operation::Profile, m_profiles.choose(std::move(entry), std::move(shownAtBuild)));
}

QCoro::Task<void> QuelmFileHomeState::deleteEntry(RemoteEntry entry)
{
    return m_services.reported(Operation::Delete, m_remoteOps.deleteEntry(std::move(entry)));
}

QCoro::Task<void> QuelmFileHomeState::renameEntry(RemoteEntry entry)
{
    return m_services.reported(Operation::Rename, m_remoteOps.renameEntry(std::move(entry)));
}

QCoro::Task<void> QuelmFileHomeState::createFile()
{
    return m_services.reported(Operation::CreateFile, m_remoteOps.createFile());
}

QCoro::Task<void> QuelmFileHomeState::createFolder()
{
    return m_services.reported(Operation::CreateFolder, m_remoteOps.createFolder());
}

QCoro::Task<void> QuelmFileHomeState::choorLocalFolder()
{
    return m_services.reported(Operation::ChooseFolder, m_localPane.chooseFolder());
}

QCoro::Task<void> QuelmFileHomeState::downloadSelected()
{
    return m_services.reported(Operation::Download, m_downloads.downloadSelected());
}

QCoro::Task<void> QuelmFileHomeState::downloadEntry(RemoteEntry entry)
{
    return m_services.reported(Operation::Download, m_downloads.downloadEntry(std::move(entry)));
}

QCoro::Task<void> QuelmFileHomeState::doDownload(RemoteEntry entry)
{
    return m_services.reported(Operation::Download, m_downloads.doDownload(std::move(entry)));
}

QCoro::Task<void> QuelmFileHomeState::_downloadDir(QString remoteDir, QString localDir)
{
    return m_downloads.downloadDir(std::move(remoteDir), std::move(localDir));
}

QCoro::Task<void> QuelmFileHomeState::uploadSelectedLocal()
{
    return m_services.reported(Operation::Upload, m_uploads.uploadSelectedLocal());
}

QCoro::Task<void> QuelmFileHomeState::_dropRemote(QStringList paths)
{
    return m_services.reported(Operation::Upload, m_uploads.dropRemote(std::move(paths)));
}

QCoro::Task<void> QuelmFileHomeState::_uploadPathsToRemote(QStringList paths)
{
    return m_services.reported(Operation::Upload, m_uploads.uploadPaths(std::move(paths)));
}

QCoro::Task<void> QuelmFileHomeState::_editRemoteInNotepad(RemoteEntry entry)
{
    return m_services.reported(Operation::Edit, m_edits.editRemoteInNotepad(std::move(entry)));
}

QCoro::Task<void> QuelmFileHomeState::_checkForUpdates(bool silent)
{
    return m_services.reported(Operation::UpdateCheck, m_updates.checkForUpdates(silent));
}

QCoro::Task<void> QuelmFileHomeState::_downloadAndInstallUpdate()
{
    return m_services.reported(Operation::Update, m_install.downloadAndInstall());
}
