#include "quelm_file_home_state.h"

#include "base/errors.h"
#include "detached.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

QuelmFileHomeState::QuelmFileHomeState(HomeUi *ui, KnownHostsStore *knownHosts, QObject *parent)
    : QuelmFileHomeState(ui, knownHosts, nullptr, nullptr, parent)
{}

QuelmFileHomeState::QuelmFileHomeState(HomeUi *ui, KnownHostsStore *knownHosts, PreferencesStore *preferences,
                                       CredentialStore *credentials, QObject *parent)
    : QObject(parent),
      _hostInput(std::make_unique<TextInput>()),
      _portInput(std::make_unique<TextInput>(QStringLiteral("22"))),
      _userInput(std::make_unique<TextInput>(QStringLiteral("root"))),
      _passInput(std::make_unique<TextInput>()),
      _session(knownHosts),
      _localFocus(std::make_unique<FocusHandle>(QStringLiteral("local-list"))),
      _remoteFocus(std::make_unique<FocusHandle>(QStringLiteral("remote-list"))),
      _queueScroll(std::make_unique<ScrollPosition>()),
      m_ui(ui),
      m_ownPreferences(preferences ? nullptr : std::make_unique<MemoryPreferencesStore>()),
      m_ownCredentials(credentials ? nullptr : std::make_unique<MemoryCredentialStore>()),
      m_preferences(preferences ? preferences : m_ownPreferences.get()),
      m_credentials(credentials ? credentials : m_ownCredentials.get())
{
    m_snackTimer.setSingleShot(true);
    m_snackTimer.setInterval(SnackMilliseconds);
    QObject::connect(&m_snackTimer, &QTimer::timeout, this, &QuelmFileHomeState::showNextSnack);
    QObject::connect(&_session, &SftpSession::connectionLost, this,
                     [this](const QString &reason) { m_connection.onConnectionLost(reason); });
}

QuelmFileHomeState::~QuelmFileHomeState()
{
    teardown();
}

void QuelmFileHomeState::start()
{
    _localPath = _detectDesktop();
    runDetached(_initApp(), QStringLiteral("Start failed: "));
    notifyChanged();
}

QCoro::Task<void> QuelmFileHomeState::_initApp()
{
    const Alive stillHere = alive();
    co_await _loadPrefsAndMaybeAutoconnect();
    if (stillHere)
        runDetached(_checkForUpdates(true), QStringLiteral("Update check failed: "));
}

void QuelmFileHomeState::teardown()
{
    if (m_tornDown)
        return;
    m_tornDown = true;
    runDetached(_session.disconnect(), QString());  // never fails; nothing is shown after teardown
    _hostInput.reset();
    _portInput.reset();
    _userInput.reset();
    _passInput.reset();
    _localFocus.reset();
    _remoteFocus.reset();
    _queueScroll.reset();
    if (_autoClearTimer) {
        _autoClearTimer->stop();
        _autoClearTimer.reset();
    }
    m_snackTimer.stop();
    m_snackQueue.clear();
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
    try {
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
    } catch (...) {
    }
    return std::nullopt;
}

void QuelmFileHomeState::notifyChanged()
{
    if (m_changePosted || m_tornDown)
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

void QuelmFileHomeState::runDetached(QCoro::Task<void> task, const QString &failurePrefix)
{
    startDetached(this, std::move(task), [this, failurePrefix](std::exception_ptr error) {
        if (!m_tornDown)
            _showSnack(failurePrefix + errorText(error));
    });
}

void QuelmFileHomeState::_showSnack(const QString &message)
{
    if (m_tornDown)
        return;
    m_snackQueue.append(message);
    if (!m_snack)
        showNextSnack();
}

void QuelmFileHomeState::showNextSnack()
{
    if (m_snackQueue.isEmpty()) {
        m_snack.reset();
    } else {
        m_snack = m_snackQueue.takeFirst();
        m_snackTimer.start();
    }
    emit snackChanged();
}

QCoro::Task<std::optional<QString>> QuelmFileHomeState::_prompt(QString title, QString initial)
{
    auto asking = m_ui->prompt(std::move(title), std::move(initial));
    co_return co_await std::move(asking);
}

QCoro::Task<bool> QuelmFileHomeState::_confirm(QString message)
{
    auto asking = m_ui->confirm(std::move(message));
    co_return co_await std::move(asking);
}

QCoro::Task<void> QuelmFileHomeState::_showOkDialog()
{
    auto showing = m_ui->showOkDialog();
    co_await std::move(showing);
}

QCoro::Task<void> QuelmFileHomeState::_copyToClipboard(QString text)
{
    if (!m_ui->setClipboardText(text))
        co_return;
    _showSnack(QStringLiteral("Copied: ") + text);
}
