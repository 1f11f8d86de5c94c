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
            .arg(host)
            .arg(port)
            .arg(algorithm, fingerprint);
    co_return co_await _confirm(question);
}

QCoro::Task<void> QuelmFileHomeState::connect()
{
    const Alive alive = this->alive();
    if (!alive)
        co_return;
    _loading = true;
    _status = QStringLiteral("Connecting…");
    notifyChanged();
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
        if (!alive)
            co_return;
        auto picking = _session.pickStartDir(user);
        const QString start = co_await std::move(picking);
        if (!alive)
            co_return;
        _remotePath = start;
        _status = QStringLiteral("Connected");
        notifyChanged();
        co_await refreshRemote();
        // The selected profile takes the fields used here once profiles exist.
    } catch (const std::exception &e) {
        if (!alive)
            co_return;
        _status = QStringLiteral("Not connected");
        notifyChanged();
        _showSnack(QStringLiteral("Connection/list failed: ") + errorText(e));
    }
    if (!alive)
        co_return;
    _loading = false;
    notifyChanged();
}

QCoro::Task<void> QuelmFileHomeState::refreshRemote()
{
    const Alive alive = this->alive();
    if (!alive || !_session.isConnected())
        co_return;
    _loading = true;
    notifyChanged();
    const QString failedPath = _remotePath;
    std::exception_ptr firstError;
    try {
        auto listing = _session.list(failedPath);
        QList<RemoteEntry> rows = co_await std::move(listing);
        if (!alive)
            co_return;
        _remoteEntries = std::move(rows);
        _selRemote.clear();
        _remoteAnchor.reset();
    } catch (...) {
        firstError = std::current_exception();
    }
    if (!alive)
        co_return;
    if (firstError) {
        try {
            auto picking = _session.pickStartDir(_userInput->text().trimmed());
            const QString start = co_await std::move(picking);
            if (!alive)
                co_return;
            auto listing = _session.list(start);
            QList<RemoteEntry> rows = co_await std::move(listing);
            if (!alive)
                co_return;
            _remotePath = start;
            _remoteEntries = std::move(rows);
            _selRemote.clear();
            _remoteAnchor.reset();
            notifyChanged();
            _showSnack(QStringLiteral("Path \"%1\" was not found. Switched to: %2").arg(failedPath, start));
        } catch (...) {
            if (!alive)
                co_return;
            _showSnack(QStringLiteral("Listing failed: ") + errorText(firstError));
        }
    }
    _loading = false;
    notifyChanged();
}

QCoro::Task<void> QuelmFileHomeState::disconnect()
{
    const Alive alive = this->alive();
    auto closing = _session.disconnect();
    co_await std::move(closing);
    if (!alive)
        co_return;
    _status = QStringLiteral("Disconnected");
    _remoteEntries.clear();
    _selRemote.clear();
    _remoteAnchor.reset();
    notifyChanged();
}
