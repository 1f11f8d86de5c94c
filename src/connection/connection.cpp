// Connecting, listing the current server folder, disconnecting: the window's side of the session.
#include "connection.h"

#include "base/errors.h"
#include "common/services.h"
#include "connection/profiles/profiles.h"
#include "session/sftp_session.h"

// The lambda uses this but is tied to listing, so this object must not go away while listing can
// still receive the signal.
ConnectionControl::ConnectionControl(HomeServices &services, SftpSession &session, ConnectionFields &fields,
                                     RemoteListing &listing, ProfileControl &profiles)
    : m_services(services), m_session(session), m_fields(fields), m_listing(listing), m_profiles(profiles)
{
    // The listing goes before the session does, and takes this route with it.
    QObject::connect(&session, &SftpSession::connectionLost, &listing,
                     [this](const QString &reason) { onConnectionLost(reason); });
}

// The parameters are taken by value because the coroutine needs them in its own frame while the
// dialog is open.
QCoro::Task<bool> ConnectionControl::confirmHostKey(QString host, int port, QString algorithm, QString fingerprint)
{
    const QString question =
        QStringLiteral("The server %1 (port %2) is not known yet. It presents a %3 host key with the "
                       "fingerprint\n%4\nTrust this key and connect?")
            .arg(host, QString::number(port), algorithm, fingerprint);
    co_return co_await m_services.ui().confirm(question);
}

QCoro::Task<void> ConnectionControl::connect()
{
    // open() shows ordinary exceptions itself; reported() catches only what gets past it.
    return m_services.reported(Operation::Connect, open());
}

QCoro::Task<void> ConnectionControl::refreshRemote()
{
    return m_services.reported(Operation::Listing, refresh());
}

QCoro::Task<void> ConnectionControl::disconnect()
{
    return m_services.reported(Operation::Disconnect, close());
}

QCoro::Task<void> ConnectionControl::open()
{
    const Lifetime::Guard alive = m_services.guard();
    if (!alive)
        co_return;
    // A newer connect or a disconnect overtakes this one; it then changes nothing more.
    const quint64 attempt = ++m_connectSerial;
    // alive is tested first, so a member is not read once the window is gone. If attempt 1 is
    // waiting when attempt 2 starts, the serial is 2 and attempt 1 leaves at its next check.
    const auto newest = [&alive, attempt, this] { return alive && attempt == m_connectSerial; };
    m_connectRunning = true;
    m_listing.setStatus(ConnectionStatus::Connecting);
    updateLoading();
    try {
        const QString user = m_fields._userInput()->text().trimmed();
        const QString host = m_fields._hostInput()->text().trimmed();
        const int port = portFromText(m_fields._portInput()->text());
        const QString password = m_fields._passInput()->text();
        // A plain lambda that returns a task, not a coroutine: its captures need not outlive the
        // call, as confirmHostKey() owns its arguments. alive is copied because the session may
        // call this later; once the window has ended the answer is no.
        SftpSession::ConfirmHostKey ask = [this, alive](QString h, int p, QString alg,
                                                        QString fp) -> QCoro::Task<bool> {
            if (!alive)
                return []() -> QCoro::Task<bool> { co_return false; }();
            return confirmHostKey(std::move(h), p, std::move(alg), std::move(fp));
        };
        auto connecting = m_session.connect(host, port, user, password, ask);
        co_await std::move(connecting);
        if (!newest())
            co_return;
        auto picking = m_session.pickStartDir(user);
        const QString start = co_await std::move(picking);
        if (!newest())
            co_return;
        // The folder must be set first, since refresh() lists whatever path the listing holds.
        // Connected is set before the wait so that onConnectionLost() reacts to a loss during it.
        m_listing.moveTo(start);
        m_listing.setStatus(ConnectionStatus::Connected);
        // refresh() handles listing errors itself, so a folder that cannot be listed does not turn
        // the connect into a failure.
        co_await refresh();
        if (!newest())
            co_return;
        co_await m_profiles.updateSelectedFromFields();
    } catch (const std::exception &e) {
        if (!newest())
            co_return;
        m_listing.setStatus(ConnectionStatus::NotConnected);
        m_services.showFailure(Operation::Connect, errorText(e));
    }
    // An overtaken attempt must not clear m_connectRunning, which by then belongs to its successor
    // or was reset by forgetConnection().
    if (!newest())
        co_return;
    m_connectRunning = false;
    updateLoading();
}

void ConnectionControl::updateLoading()
{
    // The two flags overlap: the listing inside open() ends first, and m_connectRunning keeps the
    // loading state on until the profile is updated.
    m_listing.setLoading(m_connectRunning || m_listingRunning);
}

QCoro::Task<void> ConnectionControl::refresh()
{
    const Lifetime::Guard alive = m_services.guard();
    if (!alive || !m_session.isConnected())
        co_return;
    const quint64 serial = ++m_listingSerial;
    const quint64 connection = m_session.generation();
    // The folder being listed, which has not failed yet; the name fits only the fallback below.
    const QString failedPath = m_listing._remotePath();
    // Only the newest listing, of the folder still shown, on the connection still open, may
    // store its rows or say anything; an older one drops its result and its failure.
    const auto wanted = [&alive, serial, connection, failedPath, this] {
        return alive && serial == m_listingSerial && connection == m_session.generation()
            && m_listing._remotePath() == failedPath;
    };
    m_listingRunning = true;
    updateLoading();
    // Kept for later because co_await is not allowed inside a catch block, and the fallback has to
    // wait on the server.
    std::exception_ptr firstError;
    try {
        auto listing = m_session.list(failedPath);
        RemoteEntries rows = co_await std::move(listing);
        if (wanted())
            m_listing.storeRows(failedPath, std::move(rows));
    } catch (...) {
        firstError = std::current_exception();
    }
    if (firstError && wanted()) {
        try {
            auto picking = m_session.pickStartDir(m_fields._userInput()->text().trimmed());
            const QString start = co_await std::move(picking);
            // Leaves through the catch below, where wanted() is false again and so nothing is
            // shown.
            if (!wanted())
                throw ConnectionClosedError();
            auto listing = m_session.list(start);
            RemoteEntries rows = co_await std::move(listing);
            if (!wanted())
                throw ConnectionClosedError();
            m_listing.storeRows(start, std::move(rows));
            m_services.showSnack(QStringLiteral("Path \"%1\" was not found. Switched to: %2").arg(failedPath, start));
        } catch (...) {
            // Shows why the requested folder failed, not why the fallback did.
            if (wanted())
                m_services.showFailure(Operation::Listing, errorText(firstError));
        }
    }
    // Checks less than wanted() on purpose: if only the folder or connection changed, this is
    // still the newest listing and must switch its loading flag off.
    if (!alive || serial != m_listingSerial)
        co_return;
    m_listingRunning = false;
    updateLoading();
}

QCoro::Task<void> ConnectionControl::close()
{
    const Lifetime::Guard alive = m_services.guard();
    auto closing = m_session.disconnect();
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
    // The overtaken coroutines return before they clear their flags, so without this the loading
    // state would stay on.
    m_connectRunning = false;
    m_listingRunning = false;
    m_listing.setStatus(ConnectionStatus::Disconnected);
    m_listing.forgetRows();
    updateLoading();
}

void ConnectionControl::onConnectionLost(const QString &reason)
{
    // Only the first report of a loss counts, since forgetConnection() sets Disconnected. While
    // still Connecting, a failure is left to open().
    if (m_services.ended() || m_listing._status() != ConnectionStatus::Connected)
        return;
    m_services.runDetached(m_session.disconnect(), Operation::Disconnect);  // drops the dead connection at once
    forgetConnection();
    // Avoids a doubled prefix: "timeout" becomes "Connection lost: timeout", while a reason
    // already starting that way stays as it is.
    m_services.showSnack(
        reason.startsWith(QLatin1String("Connection lost")) ? reason : QStringLiteral("Connection lost: ") + reason);
}
