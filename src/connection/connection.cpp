// Connecting, listing the current server folder, disconnecting: the window's side of the session.
#include "home/quelm_file_home_state.h"

#include "session/errors.h"

#include <algorithm>
#include <limits>

int QuelmFileHomeState::portFromText(const QString &text)
{
    bool ok = false;
    const qlonglong port = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return 22;
    // Not range-checked here: a port the server is not on fails like any unreachable address.
    return int(std::clamp<qlonglong>(port, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QCoro::Task<bool> QuelmFileHomeState::confirmHostKey(QString host, int port, QString algorithm, QString fingerprint)
{
    const QString question =
        QStringLiteral("The server %1 (port %2) is not known yet. It presents a %3 host key with the "
                       "fingerprint\n%4\nTrust this key and connect?")
            .arg(host, QString::number(port), algorithm, fingerprint);
    co_return co_await _confirm(question);
}

QCoro::Task<void> QuelmFileHomeState::connect()
{
    const Alive alive = this->alive();
    if (!alive)
        co_return;
    // A newer connect or a disconnect overtakes this one; it then changes nothing more.
    const quint64 attempt = ++m_connectSerial;
    const auto newest = [&alive, attempt, this] { return alive && attempt == m_connectSerial; };
    m_connectRunning = true;
    _status = QStringLiteral("Connecting…");
    updateLoading();
    try {
        const QString user = _userInput->text().trimmed();
        const QString host = _hostInput->text().trimmed();
        const int port = portFromText(_portInput->text());
        const QString password = _passInput->text();
        SftpSession::ConfirmHostKey ask = [self = QPointer<QuelmFileHomeState>(this)](QString h, int p, QString alg,
                                                                                     QString fp) -> QCoro::Task<bool> {
            if (!self)
                return []() -> QCoro::Task<bool> { co_return false; }();
            return self->confirmHostKey(std::move(h), p, std::move(alg), std::move(fp));
        };
        auto connecting = _session.connect(host, port, user, password, ask);
        co_await std::move(connecting);
        if (!newest())
            co_return;
        auto picking = _session.pickStartDir(user);
        const QString start = co_await std::move(picking);
        if (!newest())
            co_return;
        _remotePath = start;
        _status = QStringLiteral("Connected");
        notifyChanged();
        co_await refreshRemote();
        // The selected profile takes the fields used here once profiles exist.
    } catch (const std::exception &e) {
        if (!newest())
            co_return;
        _status = QStringLiteral("Not connected");
        notifyChanged();
        _showSnack(QStringLiteral("Connection/list failed: ") + errorText(e));
    }
    if (!newest())
        co_return;
    m_connectRunning = false;
    updateLoading();
}

void QuelmFileHomeState::updateLoading()
{
    _loading = m_connectRunning || m_listingRunning;
    notifyChanged();
}

void QuelmFileHomeState::storeRemoteRows(QString path, QList<RemoteEntry> rows)
{
    _remotePath = path;
    m_rowsPath = std::move(path);
    _remoteEntries = std::move(rows);
    _selRemote.clear();
    _remoteAnchor.reset();
    notifyChanged();
}

QString QuelmFileHomeState::remoteRowsPath() const
{
    return m_rowsPath.value_or(_remotePath);
}

QCoro::Task<void> QuelmFileHomeState::refreshRemote()
{
    const Alive alive = this->alive();
    if (!alive || !_session.isConnected())
        co_return;
    const quint64 serial = ++m_listingSerial;
    const quint64 connection = _session.generation();
    const QString failedPath = _remotePath;
    // Only the newest listing, of the folder still shown, on the connection still open, may
    // store its rows or say anything; an older one drops its result and its failure.
    const auto wanted = [&alive, serial, connection, failedPath, this] {
        return alive && serial == m_listingSerial && connection == _session.generation() && _remotePath == failedPath;
    };
    m_listingRunning = true;
    updateLoading();
    std::exception_ptr firstError;
    try {
        auto listing = _session.list(failedPath);
        QList<RemoteEntry> rows = co_await std::move(listing);
        if (wanted())
            storeRemoteRows(failedPath, std::move(rows));
    } catch (...) {
        firstError = std::current_exception();
    }
    if (firstError && wanted()) {
        try {
            auto picking = _session.pickStartDir(_userInput->text().trimmed());
            const QString start = co_await std::move(picking);
            if (!wanted())
                throw ConnectionClosedError();
            auto listing = _session.list(start);
            QList<RemoteEntry> rows = co_await std::move(listing);
            if (!wanted())
                throw ConnectionClosedError();
            storeRemoteRows(start, std::move(rows));
            _showSnack(QStringLiteral("Path \"%1\" was not found. Switched to: %2").arg(failedPath, start));
        } catch (...) {
            if (wanted())
                _showSnack(QStringLiteral("Listing failed: ") + errorText(firstError));
        }
    }
    if (!alive || serial != m_listingSerial)
        co_return;
    m_listingRunning = false;
    updateLoading();
}

QCoro::Task<void> QuelmFileHomeState::disconnect()
{
    const Alive alive = this->alive();
    auto closing = _session.disconnect();
    co_await std::move(closing);
    if (!alive)
        co_return;
    forgetConnection();
}

void QuelmFileHomeState::forgetConnection()
{
    // Whatever connect or listing still runs belongs to the connection that is gone.
    ++m_connectSerial;
    ++m_listingSerial;
    m_connectRunning = false;
    m_listingRunning = false;
    _status = QStringLiteral("Disconnected");
    _remoteEntries.clear();
    m_rowsPath.reset();
    _selRemote.clear();
    _remoteAnchor.reset();
    updateLoading();
}

void QuelmFileHomeState::onConnectionLost(const QString &reason)
{
    if (m_tornDown || _status != QLatin1String("Connected"))
        return;
    runDetached(_session.disconnect(), QStringLiteral("Disconnect failed: "));  // drops the dead connection at once
    forgetConnection();
    _showSnack(reason.startsWith(QLatin1String("Connection lost")) ? reason
                                                                    : QStringLiteral("Connection lost: ") + reason);
}
