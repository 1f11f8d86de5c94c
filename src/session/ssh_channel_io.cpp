#include "ssh_connection_impl.h"

#include <QElapsedTimer>
#include <QPointer>

#include <libssh/server.h>  // ssh_send_keepalive, which works on a client too

#include <algorithm>

namespace {

constexpr qint64 kPumpBudgetMs = 4;
constexpr int kSilentIntervalsForLoss = 3;
// Under a transfer, the answer to what the pump just sent usually comes within a fraction of a
// millisecond. Waiting for it inside the pump costs one poll; going back to the event loop costs a
// wake-up and a poll, and on Windows a dozen system calls, a window message and re-arming the
// socket, per block.
constexpr qint64 kAnswerWaitMs = 2;

}  // namespace

int SshConnection::Impl::onChannelData(ssh_session, ssh_channel, void *data, uint32_t len, int isStderr, void *user)
{
    auto *self = static_cast<Impl *>(user);
    if (!isStderr) {
        const char *bytes = static_cast<const char *>(data);
        self->inbound.insert(self->inbound.end(), bytes, bytes + len);
    }
    return int(len);
}

void SshConnection::Impl::onChannelEof(ssh_session, ssh_channel, void *user)
{
    static_cast<Impl *>(user)->remoteEnded = true;
}

void SshConnection::Impl::onChannelClose(ssh_session, ssh_channel, void *user)
{
    static_cast<Impl *>(user)->remoteEnded = true;
}

QCoro::Task<void> SshConnection::Impl::openChannel()
{
    channel = ssh_channel_new(session);
    if (!channel)
        throw AppError(libsshError());
    // Set before the channel opens, so that nothing the server sends early bypasses them.
    ssh_callbacks_init(&callbacks);
    callbacks.userdata = this;
    callbacks.channel_data_function = &Impl::onChannelData;
    callbacks.channel_eof_function = &Impl::onChannelEof;
    callbacks.channel_close_function = &Impl::onChannelClose;
    ssh_set_channel_callbacks(channel, &callbacks);
    beginStep(QStringLiteral("opening the SFTP channel"));

    // libssh opens with a window of 64,000 bytes and packets of 32,768, and grows the window
    // itself as data is consumed.
    int rc;
    while ((rc = ssh_channel_open_session(channel)) == SSH_AGAIN)
        co_await awaitSocket();
    if (rc != SSH_OK)
        throw AppError(libsshError());
    while ((rc = ssh_channel_request_subsystem(channel, "sftp")) == SSH_AGAIN)
        co_await awaitSocket();
    if (rc != SSH_OK)
        throw AppError(libsshError());
}

void SshConnection::Impl::startKeepAlive()
{
    lastInPackets = packets.in_packets;
    keepAliveTimer = std::make_unique<QTimer>();
    QObject::connect(keepAliveTimer.get(), &QTimer::timeout, [this] { keepAliveTick(); });
    keepAliveTimer->start(options.keepAliveInterval);
}

void SshConnection::Impl::startPumping()
{
    event = ssh_event_new();
    if (!event || ssh_event_add_session(event, session) != SSH_OK)
        throw AppError(QStringLiteral("Could not watch the SSH connection"));

    cipherIn = QString::fromLatin1(ssh_get_cipher_in(session));
    cipherOut = QString::fromLatin1(ssh_get_cipher_out(session));
    macIn = QString::fromLatin1(ssh_get_hmac_in(session));
    macOut = QString::fromLatin1(ssh_get_hmac_out(session));

    readNotifier = std::make_unique<QSocketNotifier>(socket.handle(), QSocketNotifier::Read);
    QObject::connect(readNotifier.get(), &QSocketNotifier::activated, [this] { onSocketReady(readNotifier.get()); });
    writeNotifier = std::make_unique<QSocketNotifier>(socket.handle(), QSocketNotifier::Write);
    writeNotifier->setEnabled(false);
    QObject::connect(writeNotifier.get(), &QSocketNotifier::activated, [this] { onSocketReady(writeNotifier.get()); });
    pumpTimer = std::make_unique<QTimer>();
    pumpTimer->setSingleShot(true);
    pumpTimer->setInterval(0);
    QObject::connect(pumpTimer.get(), &QTimer::timeout, [this] { pump(); });

    state = State::Open;
    pumping = false;
    // Whatever arrived during the opening is handled from the event loop, once the caller has
    // set its handlers.
    pumpTimer->start();
}

void SshConnection::Impl::keepAliveTick()
{
    if (!session)
        return;
    if (packets.in_packets != lastInPackets) {
        lastInPackets = packets.in_packets;
        silentIntervals = 0;
    } else if (keepAliveSent && ++silentIntervals >= kSilentIntervalsForLoss) {
        if (state == State::Open) {
            endByItself(lostText());
        } else {
            lost = true;
            if (pendingWait)
                pendingWait->wake(FdWait::Lost);
        }
        return;
    }

    // After a reply, the first call only clears libssh's stored reply; then a second one sends.
    const quint64 before = packets.out_packets;
    ssh_send_keepalive(session);
    if (packets.out_packets == before)
        ssh_send_keepalive(session);
    if (packets.out_packets != before)
        keepAliveSent = true;

    // libssh may have read packets meanwhile; let whoever drives the session look again.
    if (state == State::Open)
        pump();
    else if (pendingWait)
        pendingWait->wake(FdWait::Woken);
}

void SshConnection::Impl::pump()
{
    if (state != State::Open)
        return;
    QElapsedTimer clock;
    clock.start();
    QString failure;
    pumping = true;
    // Set once the pump has sent something and nothing has come since.
    bool awaitingAnswer = false;
    qint64 waitUntil = 0;  // on the pump's clock
    for (;;) {
        const quint64 readBefore = bytes.in_bytes;
        const qint64 wait = awaitingAnswer ? waitUntil - clock.elapsed() : 0;
        const int rc = ssh_event_dopoll(event, int(std::max<qint64>(wait, 0)));
        if (!deliver())
            return;
        if (rc == SSH_ERROR) {
            failure = libsshError();
            break;
        }
        if (bytes.in_bytes != readBefore)
            awaitingAnswer = false;
        // A read that did not fill libssh's buffer emptied the socket: polling again now would
        // find nothing, and what comes later wakes the notifier.
        if (rc != SSH_OK || bytes.in_bytes - readBefore < LibsshReadSize) {
            if (remoteEnded || writeFailed)
                break;
            if (!outgoing.empty()) {
                const size_t sent = writeToChannel(outgoing.data(), outgoing.size());
                outgoing.consume(sent);
                if (!deliver())
                    return;
                if (sent > 0) {
                    awaitingAnswer = true;
                    waitUntil = std::min(clock.elapsed() + kAnswerWaitMs, kPumpBudgetMs);
                }
            }
            if (!awaitingAnswer || clock.elapsed() >= waitUntil)
                break;
            continue;
        }
        if (clock.elapsed() >= kPumpBudgetMs) {
            // Let timers and input run; the rest comes next turn.
            pumpTimer->start();
            break;
        }
    }
    if (!outgoing.empty()) {
        outgoing.consume(writeToChannel(outgoing.data(), outgoing.size()));
        if (!deliver())
            return;
    }
    pumping = false;
    // Written by the last handler, or more than the window took.
    if (!outgoing.empty() && !flushPosted)
        postFlush();
    if (failure.isEmpty()) {
        if (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR))
            failure = libsshError();
        else if (remoteEnded)
            failure = QStringLiteral("The server closed the SFTP channel");
        else if (writeFailed)
            failure = libsshError();
    }
    if (!failure.isEmpty()) {
        endByItself(failure);
        return;
    }
    updateWriteNotifier();
}

// Hands collected channel data to onData. False when user code closed or destroyed the
// connection meanwhile.
bool SshConnection::Impl::deliver()
{
    const QPointer<SshConnection> guard(q);
    while (!inbound.empty() && q->onData) {
        std::swap(inbound, delivering);
        // A copy: the handler may replace or destroy the original while it runs.
        const auto handler = q->onData;
        handler(delivering.data(), qsizetype(delivering.size()));
        if (!guard || state != State::Open)
            return false;
        delivering.clear();
    }
    return true;
}

void SshConnection::Impl::write(const char *data, size_t size)
{
    if (state != State::Open || size == 0)
        return;
    outgoing.append(data, size);
    // Everything written in one turn of the event loop leaves together, in as few SSH packets as
    // the window allows: four 16 KiB writes of a block become two packets instead of eight.
    if (!pumping && !flushPosted)
        postFlush();
}

void SshConnection::Impl::postFlush()
{
    flushPosted = true;
    QMetaObject::invokeMethod(
        q, [this] { flush(); }, Qt::QueuedConnection);
}

void SshConnection::Impl::flush()
{
    flushPosted = false;
    if (state != State::Open)
        return;
    if (!outgoing.empty())
        outgoing.consume(writeToChannel(outgoing.data(), outgoing.size()));
    updateWriteNotifier();
    // Data or an ending seen by libssh during the write is handled by the pump.
    if (!inbound.empty() || remoteEnded || writeFailed)
        pumpTimer->start();
}

size_t SshConnection::Impl::writeToChannel(const char *data, size_t size)
{
    size_t done = 0;
    while (done < size && !writeFailed) {
        const uint32_t window = ssh_channel_window_size(channel);
        if (window == 0)
            break;
        const uint32_t chunk = uint32_t(std::min<size_t>(size - done, window));
        const int rc = ssh_channel_write(channel, data + done, chunk);
        if (rc == SSH_ERROR)
            writeFailed = true;
        if (rc <= 0)
            break;
        done += size_t(rc);
    }
    return done;
}

void SshConnection::Impl::updateWriteNotifier()
{
    const bool pending = (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0 && !writeResting;
    if (writeNotifier->isEnabled() != pending)
        writeNotifier->setEnabled(pending);
}

void SshConnection::Impl::endByItself(const QString &reason)
{
    teardown(true);
    if (q->onClosed) {
        const auto handler = q->onClosed;
        handler(reason);
    }
}

void SshConnection::Impl::teardown(bool sendClose)
{
    if (state == State::Closed && !socket.isOpen())
        return;
    state = State::Closed;
    readNotifier.reset();
    writeNotifier.reset();
    pumpTimer.reset();
    keepAliveTimer.reset();
    if (channel) {
        ssh_remove_channel_callbacks(channel, &callbacks);
        if (sendClose && ssh_channel_is_open(channel)) {
            // Best effort: the session is non-blocking, so neither call waits.
            ssh_channel_send_eof(channel);
            ssh_channel_close(channel);
        }
    }
    if (event) {
        if (session)
            ssh_event_remove_session(event, session);
        ssh_event_free(event);
        event = nullptr;
    }
    if (channel) {
        ssh_channel_free(channel);
        channel = nullptr;
    }
    if (session) {
        // ssh_free sends no SSH_MSG_DISCONNECT (ssh_disconnect would).
        ssh_free(session);
        session = nullptr;
    }
    socket.close();
    outgoing.clear();
    inbound.clear();
}
