// Connecting, listing the current server folder, disconnecting: the window's side of the session.
#include "connection.h"

#include "base/errors.h"
#include "home/quelm_file_home_state.h"

#include <algorithm>
#include <limits>

int portFromText(const QString &text)
{
    bool ok = false;
    const qlonglong port = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return 22;
    return int(std::clamp<qlonglong>(port, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

ConnectionControl::ConnectionControl(QuelmFileHomeState &state) : m_state(state) {}

QCoro::Task<bool> ConnectionControl::confirmHostKey(QString host, int port, QString algorithm, QString fingerprint)
{
    const QString question =
        QStringLiteral("The server %1 (port %2) is not known yet. It presents a %3 host key with the "
                       "fingerprint\n%4\nTrust this key and connect?")
            .arg(host, QString::number(port), algorithm, fingerprint);
    co_return co_await m_state._confirm(question);
}

QCoro::Task<void> ConnectionControl::connect()
{
    const QuelmFileHomeState::Alive alive = m_state.alive();
    if (!alive)
        co_return;
    // A newer connect or a disconnect overtakes this one; it then changes nothing more.
    const quint64 attempt = ++m_connectSerial;
    const auto newest = [&alive, attempt, this] { return alive && attempt == m_connectSerial; };
    m_connectRunning = true;
    m_state._status = QStringLiteral("Connecting…");
    updateLoading();
    try {
        const QString user = m_state._userInput->text().trimmed();
        const QString host = m_state._hostInput->text().trimmed();
        const int port = portFromText(m_state._portInput->text());
        const QString password = m_state._passInput->text();
        SftpSession::ConfirmHostKey ask = [self = QPointer<QuelmFileHomeState>(&m_state)](
                                              QString h, int p, QString alg, QString fp) -> QCoro::Task<bool> {
            if (!self)
                return []() -> QCoro::Task<bool> { co_return false; }();
            return self->m_connection.confirmHostKey(std::move(h), p, std::move(alg), std::move(fp));
        };
        auto connecting = m_state._session.connect(host, port, user, password, ask);
        co_await std::move(connecting);
        if (!newest())
            co_return;
        auto picking = m_state._session.pickStartDir(user);
        const QString start = co_await std::move(picking);
        if (!newest())
            co_return;
        m_state._remotePath = start;
        m_state._status = QStringLiteral("Connected");
        m_state.notifyChanged();
        co_await refreshRemote();
        if (!newest())
            co_return;
        co_await m_state.m_profiles.updateSelectedFromFields();
    } catch (const std::exception &e) {
        if (!newest())
            co_return;
        m_state._status = QStringLiteral("Not connected");
        m_state.notifyChanged();
        m_state._showSnack(QStringLiteral("Connection/list failed: ") + errorText(e));
    }
    if (!newest())
        co_return;
    m_connectRunning = false;
    updateLoading();
}

void ConnectionControl::updateLoading()
{
    m_state._loading = m_connectRunning || m_listingRunning;
    m_state.notifyChanged();
}

void ConnectionControl::storeRemoteRows(QString path, QList<RemoteEntry> rows)
{
    m_state._remotePath = path;
    m_rowsPath = std::move(path);
    m_state._remoteEntries = std::move(rows);
    m_state._selRemote.clear();
    m_state._remoteAnchor.reset();
    m_state.notifyChanged();
}

QString ConnectionControl::remoteRowsPath() const
{
    return m_rowsPath.value_or(m_state._remotePath);
}

QCoro::Task<void> ConnectionControl::refreshRemote()
{
    const QuelmFileHomeState::Alive alive = m_state.alive();
    if (!alive || !m_state._session.isConnected())
        co_return;
    const quint64 serial = ++m_listingSerial;
    const quint64 connection = m_state._session.generation();
    const QString failedPath = m_state._remotePath;
    // Only the newest listing, of the folder still shown, on the connection still open, may
    // store its rows or say anything; an older one drops its result and its failure.
    const auto wanted = [&alive, serial, connection, failedPath, this] {
        return alive && serial == m_listingSerial && connection == m_state._session.generation()
            && m_state._remotePath == failedPath;
    };
    m_listingRunning = true;
    updateLoading();
    std::exception_ptr firstError;
    try {
        auto listing = m_state._session.list(failedPath);
        QList<RemoteEntry> rows = co_await std::move(listing);
        if (wanted())
            storeRemoteRows(failedPath, std::move(rows));
    } catch (...) {
        firstError = std::current_exception();
    }
    if (firstError && wanted()) {
        try {
            auto picking = m_state._session.pickStartDir(m_state._userInput->text().trimmed());
            const QString start = co_await std::move(picking);
            if (!wanted())
                throw ConnectionClosedError();
            auto listing = m_state._session.list(start);
            QList<RemoteEntry> rows = co_await std::move(listing);
            if (!wanted())
                throw ConnectionClosedError();
            storeRemoteRows(start, std::move(rows));
            m_state._showSnack(QStringLiteral("Path \"%1\" was not found. Switched to: %2").arg(failedPath, start));
        } catch (...) {
            if (wanted())
                m_state._showSnack(QStringLiteral("Listing failed: ") + errorText(firstError));
        }
    }
    if (!alive || serial != m_listingSerial)
        co_return;
    m_listingRunning = false;
    updateLoading();
}

QCoro::Task<void> ConnectionControl::disconnect()
{
    const QuelmFileHomeState::Alive alive = m_state.alive();
    auto closing = m_state._session.disconnect();
    co_await std::move(closing);
    if (!alive)
        co_return;
    forgetConnection();
}

void ConnectionControl::forgetConnection()
{
    // Whatever connect or listing still runs belongs to the connection that is gone.
    ++m_connectSerial;
    ++m_listingSerial;
    m_connectRunning = false;
    m_listingRunning = false;
    m_state._status = QStringLiteral("Disconnected");
    m_state._remoteEntries.clear();
    m_rowsPath.reset();
    m_state._selRemote.clear();
    m_state._remoteAnchor.reset();
    updateLoading();
}

void ConnectionControl::onConnectionLost(const QString &reason)
{
    if (m_state.isTornDown() || m_state._status != QLatin1String("Connected"))
        return;
    m_state.runDetached(m_state._session.disconnect(),
                        QStringLiteral("Disconnect failed: "));  // drops the dead connection at once
    forgetConnection();
    m_state._showSnack(
        reason.startsWith(QLatin1String("Connection lost")) ? reason : QStringLiteral("Connection lost: ") + reason);
}
