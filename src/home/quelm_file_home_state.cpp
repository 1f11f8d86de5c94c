/*
 * Builds the window's units, joins their change signals into one redraw request, and runs the
 * start and the end of the window. start() picks a local folder and launches _initApp, which loads
 * the preferences and then looks for updates. teardown() only ends the services; their ending
 * signal leads to afterEnd, which disconnects the session and releases what the units hold. Once
 * the services have ended, notifyChanged posts nothing more.
 */
#include "quelm_file_home_state.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

// Members are built in the order the header declares them, so a unit may be handed only references
// to units declared after it, not use them yet. The callbacks given to m_profiles and m_updates
// reach m_connection and m_install, which are built later, and so must not be called during
// construction. The assert on platform runs before the move empties it, and ui must not be null.
QuelmFileHomeState::QuelmFileHomeState(HomeUi *ui, Platform platform, QObject *parent)
    : QObject(parent),
      m_services(*ui),
      m_platform((Q_ASSERT(platform.complete()), std::move(platform))),
      m_session(m_platform.knownHosts),
      m_localPane(m_services),
      m_profiles(m_services, m_fields, *m_platform.preferences, *m_platform.credentials,
                 [this] { m_services.start(m_connection.connect()); }),
      m_connection(m_services, m_session, m_fields, m_listing, m_profiles),
      m_serverPane(m_services, m_session, m_listing, m_connection),
      m_remoteOps(m_services, m_session, m_listing, m_connection),
      m_queue(m_services, m_localPane),
      m_downloads(m_services, m_session, m_listing, m_localPane, m_queue),
      m_uploads(m_services, m_session, m_listing, m_localPane, m_serverPane, m_connection, m_queue),
      m_edits(m_services, m_session, m_listing, m_connection, m_queue),
      m_updates(m_services, *m_platform.updateClient, m_platform.manifestUrl.value_or(updates::builtInManifestUrl()),
                [this] { m_services.start(m_install.downloadAndInstall()); }),
      m_install(
          m_services, m_updates, [this] { return m_queue.uploadsRunning(); }, *m_platform.signatureCheck,
          *m_platform.launcher)
{
    // Goes through notifyChanged, so several units changing in the same turn still give a single
    // changed().
    const auto redraw = [this] { notifyChanged(); };
    QObject::connect(&m_fields, &ConnectionFields::changed, this, redraw);
    QObject::connect(&m_listing, &RemoteListing::changed, this, redraw);
    QObject::connect(&m_localPane, &LocalPaneControl::changed, this, redraw);
    QObject::connect(&m_profiles, &ProfileControl::changed, this, redraw);
    QObject::connect(&m_serverPane, &ServerPaneControl::changed, this, redraw);
    QObject::connect(&m_queue, &TransferQueue::changed, this, redraw);
    QObject::connect(&m_edits, &RemoteEdits::changed, this, redraw);
    QObject::connect(&m_updates, &UpdateCheck::changed, this, redraw);
    QObject::connect(&m_install, &UpdateInstall::changed, this, redraw);
    QObject::connect(&m_queue, &TransferQueue::uploadsIdle, &m_install, &UpdateInstall::uploadsIdle);
    QObject::connect(&m_services, &HomeServices::snackChanged, this, &QuelmFileHomeState::snackChanged);
    QObject::connect(&m_services, &HomeServices::ending, this, &QuelmFileHomeState::afterEnd);
    QObject::connect(&m_queue, &TransferQueue::transferAdded, this, &QuelmFileHomeState::transferAdded);
}

QuelmFileHomeState::~QuelmFileHomeState()
{
    // The members are destroyed only after this body, so the units that afterEnd touches still
    // exist here.
    teardown();
}

void QuelmFileHomeState::start()
{
    // When no desktop folder is found, the local pane keeps its path unset.
    if (const std::optional<QString> desktop = _detectDesktop())
        m_localPane.moveTo(*desktop);
    m_services.runDetached(_initApp(), Operation::Start);
}

QCoro::Task<void> QuelmFileHomeState::_initApp()
{
    // Taken before the wait, because this object may be gone when the coroutine resumes; no member
    // may be touched afterwards until the guard has been tested.
    const Lifetime::Guard alive = m_services.guard();
    co_await m_profiles.loadPrefsAndMaybeAutoconnect();
    if (alive)
        m_services.start(m_updates.checkForUpdates(true));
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
    // Gives the Desktop folder under base, or none when it is missing or not a directory. The
    // first base that has one wins, so with USERPROFILE unset and no match in between,
    // HOME=/home/u ends at /home/u/Desktop.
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
    // Three calls in one turn post once: the first sets the flag and the other two return here.
    if (m_changePosted || m_services.ended())
        return;
    m_changePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so that a change made by a slot of changed() posts a new
            // call instead of being swallowed.
            m_changePosted = false;
            emit changed();
        },
        Qt::QueuedConnection);
}
