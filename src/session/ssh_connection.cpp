#include "ssh_connection.h"

#include "base/errors.h"
#include "byte_queue.h"
#include "interruptible_waits.h"
#include "socket_address.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>  // ssh_send_keepalive, which works on a client too

#include <cerrno>
#include <coroutine>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace {

constexpr qsizetype kMaxIdentification = 10'240;
constexpr int kPartialLineRetryMs = 10;
constexpr qint64 kPumpBudgetMs = 4;
constexpr int kSilentIntervalsForLoss = 3;

const char *const kKeyExchange =
    "curve25519-sha256@libssh.org,ecdh-sha2-nistp521,ecdh-sha2-nistp384,ecdh-sha2-nistp256,"
    "diffie-hellman-group-exchange-sha256,diffie-hellman-group14-sha256,diffie-hellman-group14-sha1,"
    "diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1";
const char *const kHostKeys = "ssh-ed25519,rsa-sha2-512,rsa-sha2-256,ssh-rsa,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,"
                              "ecdsa-sha2-nistp256";
const char *const kCiphers = "aes128-ctr,aes128-cbc,aes256-ctr,aes256-cbc";
// libssh drops the names it does not implement (the -96 variants and hmac-md5).
const char *const kMacs =
    "hmac-sha2-256-96,hmac-sha2-512-96,hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,"
    "hmac-sha1,hmac-sha2-256,hmac-sha2-512,hmac-md5";

QString lostText()
{
    return QStringLiteral("Connection lost: the server stopped answering");
}

QString abortedText()
{
    return QStringLiteral("Connection aborted");
}

QString osError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The algorithm name at the start of a public key blob: the name the server uses on the wire.
QString blobAlgorithm(const QByteArray &blob)
{
    if (blob.size() < 4)
        return {};
    const auto *p = reinterpret_cast<const uchar *>(blob.constData());
    const quint32 length = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
    if (length == 0 || length > quint32(blob.size() - 4))
        return {};
    return QString::fromLatin1(blob.constData() + 4, qsizetype(length));
}

}  // namespace

struct SshConnection::Impl {
    enum class State { Opening, Open, Closed };

    explicit Impl(SshConnection *owner) : q(owner) {}
    ~Impl() { teardown(false); }

    QCoro::Task<void> connectTcp(QString host, int port);
    QCoro::Task<void> checkIdentification();
    QCoro::Task<void> handshake(QString host, int port, QString user);
    QCoro::Task<void> verifyHostKey(HostKeyCheck check);
    QCoro::Task<void> authenticate(QString password);
    QCoro::Task<void> openChannel();
    QCoro::Task<void> awaitSocket();
    void beginStep(QString name);
    void abort();
    void setOption(ssh_options_e option, const void *value);

    // co_await until(wait): the wait, which abort() can end; throws once the open was aborted.
    template<typename Wait>
    struct Until {
        Impl *d;
        Wait *wait;
        decltype(std::declval<Wait &>().operator co_await()) inner;
        bool await_ready() { return inner.await_ready(); }
        void await_suspend(std::coroutine_handle<> handle)
        {
            d->interruptible = wait;
            inner.await_suspend(handle);
        }
        auto await_resume()
        {
            d->interruptible = nullptr;
            if (d->aborted)
                throw AppError(abortedText());
            return inner.await_resume();
        }
    };
    template<typename Wait>
    Until<Wait> until(Wait &wait)
    {
        if (aborted)
            throw AppError(abortedText());
        return Until<Wait>{this, &wait, wait.operator co_await()};
    }
    void startKeepAlive();
    void startPumping();

    void keepAliveTick();
    void pump();
    bool deliver();
    void write(const char *data, size_t size);
    void flush();
    size_t writeToChannel(const char *data, size_t size);
    void updateWriteNotifier();
    void endByItself(const QString &reason);
    void teardown(bool sendClose);
    QString libsshError() const;

    static int onChannelData(ssh_session, ssh_channel, void *data, uint32_t len, int isStderr, void *user)
    {
        auto *self = static_cast<Impl *>(user);
        if (!isStderr) {
            const char *bytes = static_cast<const char *>(data);
            self->inbound.insert(self->inbound.end(), bytes, bytes + len);
        }
        return int(len);
    }
    static void onChannelEof(ssh_session, ssh_channel, void *user) { static_cast<Impl *>(user)->remoteEnded = true; }
    static void onChannelClose(ssh_session, ssh_channel, void *user) { static_cast<Impl *>(user)->remoteEnded = true; }

    SshConnection *q;
    Options options;
    State state = State::Opening;
    int fd = -1;
    ssh_session session = nullptr;
    ssh_channel channel = nullptr;
    ssh_event event = nullptr;
    ssh_channel_callbacks_struct callbacks{};
    ssh_counter_struct packets{};

    std::unique_ptr<QSocketNotifier> readNotifier, writeNotifier;
    std::unique_ptr<QTimer> pumpTimer, keepAliveTimer;
    FdWait *pendingWait = nullptr;  // the open sequence's wait for the socket
    QString step;                   // the opening step that runs, for its time-out
    QDeadlineTimer stepDeadline;
    Interruptible *interruptible = nullptr;  // whatever the open sequence awaits now
    bool aborted = false;
    bool lost = false;

    // Keep-alive accounting from libssh's packet counters.
    quint64 lastInPackets = 0;
    int silentIntervals = 0;
    bool keepAliveSent = false;

    std::vector<char> inbound, delivering;
    ByteQueue outgoing;
    bool remoteEnded = false;
    bool writeFailed = false;
    bool flushPosted = false;

    QString cipherIn, cipherOut, macIn, macOut;
};

QString SshConnection::Impl::libsshError() const
{
    const char *text = session ? ssh_get_error(session) : nullptr;
    if (text && *text)
        return QString::fromUtf8(text);
    return QStringLiteral("SSH connection failed");
}

void SshConnection::Impl::setOption(ssh_options_e option, const void *value)
{
    if (ssh_options_set(session, option, value) != SSH_OK)
        throw AppError(libsshError());
}

QCoro::Task<void> SshConnection::Impl::connectTcp(QString host, int port)
{
    if (port < 1 || port > 65535)
        throw AppError(QStringLiteral("Invalid port: %1").arg(port));
    QList<QHostAddress> addresses;
    QHostAddress literal;
    if (literal.setAddress(host)) {
        addresses.append(literal);
    } else {
        if (host.isEmpty())
            throw AppError(QStringLiteral("Host not found"));
        HostLookup lookup(host);
        const QHostInfo info = co_await until(lookup);
        if (info.error() != QHostInfo::NoError)
            throw AppError(info.errorString());
        addresses = info.addresses();
        if (addresses.isEmpty())
            throw AppError(QStringLiteral("Host not found"));
    }

    int lastError = EADDRNOTAVAIL;
    for (const QHostAddress &address : std::as_const(addresses)) {
        sockaddr_storage addr;
        socklen_t addrLength = 0;
        if (!socketAddress(address, port, addr, addrLength))
            continue;
        fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int error = 0;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), addrLength) != 0) {
            error = errno;
            if (error == EINPROGRESS || error == EINTR) {
                FdWait writable(fd, false, true);
                co_await until(writable);
                socklen_t length = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
            }
        }
        if (error == 0) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            co_return;
        }
        lastError = error;
        ::close(fd);
        fd = -1;
    }
    throw AppError(osError(lastError));
}

// The server's first line is checked before libssh reads it, by peeking, so that a server that
// speaks anything else never receives a byte of SSH.
QCoro::Task<void> SshConnection::Impl::checkIdentification()
{
    const QDeadlineTimer deadline(options.identificationTimeout);
    QByteArray peeked(kMaxIdentification + 1, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::recv(fd, peeked.data(), size_t(peeked.size()), MSG_PEEK);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            throw AppError(osError(errno));
        if (n == 0)
            throw AppError(QStringLiteral("Connection closed by the server"));
        if (n > 0) {
            const qsizetype searched = std::min<qsizetype>(n, kMaxIdentification);
            const qsizetype lf = QByteArrayView(peeked.constData(), searched).indexOf('\n');
            if (lf >= 0) {
                QByteArray line = peeked.left(lf);
                if (line.endsWith('\r'))
                    line.chop(1);
                if (line.startsWith("SSH-2.0-"))
                    co_return;
                static const char mismatch[] = "Protocol mismatch\r\n";
                [[maybe_unused]] const ssize_t sent = ::send(fd, mismatch, sizeof mismatch - 1, MSG_NOSIGNAL);
                throw AppError(QStringLiteral("Invalid version: ") + QString::fromLatin1(line));
            }
            if (n > kMaxIdentification)
                throw AppError(QStringLiteral("Version exchange too long"));
        }

        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0)
            throw AppError(QStringLiteral("Timed out waiting for the server's identification"));
        const int timeout = remaining < 0 ? -1 : int(std::min<qint64>(remaining, INT_MAX));
        if (n > 0) {
            // A partial line keeps the socket readable: wait a little instead of spinning on it,
            // unless the server has already hung up.
            pollfd p{fd, POLLRDHUP, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
                throw AppError(QStringLiteral("Connection closed by the server"));
            FdWait pause(-1, false, false, timeout < 0 ? kPartialLineRetryMs : std::min(timeout, kPartialLineRetryMs));
            co_await until(pause);
        } else {
            FdWait readable(fd, true, false, timeout);
            co_await until(readable);
        }
    }
}

void SshConnection::Impl::abort()
{
    if (state != State::Opening || aborted)
        return;
    aborted = true;
    if (interruptible)
        interruptible->interrupt();
    // Closed now, not when the open sequence unwinds: nothing more reaches the server.
    teardown(false);
}

void SshConnection::Impl::beginStep(QString name)
{
    step = std::move(name);
    stepDeadline.setRemainingTime(options.stepTimeout);
}

// A server that trickles bytes wakes this wait again and again; the step's deadline still holds.
QCoro::Task<void> SshConnection::Impl::awaitSocket()
{
    if (lost)
        throw AppError(lostText());
    const qint64 remaining = stepDeadline.remainingTime();
    if (remaining == 0)
        throw AppError(stepTimedOut(step, options.stepTimeout));
    const bool wantWrite = (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0;
    FdWait wait(fd, true, wantWrite, remaining < 0 ? -1 : int(std::min<qint64>(remaining, INT_MAX)));
    pendingWait = &wait;
    const auto forget = qScopeGuard([this] { pendingWait = nullptr; });
    const int result = co_await until(wait);
    if (result == FdWait::Lost)
        throw AppError(lostText());
    if (result == FdWait::TimedOut)
        throw AppError(stepTimedOut(step, options.stepTimeout));
}

QCoro::Task<void> SshConnection::Impl::handshake(QString host, int port, QString user)
{
    session = ssh_new();
    if (!session)
        throw AppError(QStringLiteral("Out of memory"));

    const QByteArray hostBytes = host.toUtf8(), userBytes = user.toUtf8();
    const unsigned int portValue = unsigned(port);
    const bool no = false;
    const int off = 0, on = 1;
    setOption(SSH_OPTIONS_PROCESS_CONFIG, &no);
    setOption(SSH_OPTIONS_HOST, hostBytes.constData());
    setOption(SSH_OPTIONS_PORT, &portValue);
    setOption(SSH_OPTIONS_USER, userBytes.constData());
    // Host keys are checked by the program's own store.
    setOption(SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    setOption(SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    setOption(SSH_OPTIONS_KEY_EXCHANGE, kKeyExchange);
    setOption(SSH_OPTIONS_HOSTKEYS, kHostKeys);
    setOption(SSH_OPTIONS_CIPHERS_C_S, kCiphers);
    setOption(SSH_OPTIONS_CIPHERS_S_C, kCiphers);
    setOption(SSH_OPTIONS_HMAC_C_S, kMacs);
    setOption(SSH_OPTIONS_HMAC_S_C, kMacs);
    setOption(SSH_OPTIONS_COMPRESSION_C_S, "none");
    setOption(SSH_OPTIONS_COMPRESSION_S_C, "none");
    setOption(SSH_OPTIONS_PASSWORD_AUTH, &on);
    setOption(SSH_OPTIONS_PUBKEY_AUTH, &off);
    setOption(SSH_OPTIONS_KBDINT_AUTH, &off);
    setOption(SSH_OPTIONS_GSSAPI_AUTH, &off);

    // libssh closes the descriptor it is given (on errors and in ssh_free), so it gets its own
    // duplicate and ours stays valid for the notifiers until teardown.
    int libsshFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (libsshFd < 0)
        throw AppError(osError(errno));
    if (ssh_options_set(session, SSH_OPTIONS_FD, &libsshFd) != SSH_OK) {
        ::close(libsshFd);
        throw AppError(libsshError());
    }

    ssh_set_blocking(session, 0);
    ssh_set_counters(session, nullptr, &packets);
    beginStep(QStringLiteral("during the key exchange"));
    for (;;) {
        const int rc = ssh_connect(session);
        if (rc == SSH_OK)
            break;
        if (rc != SSH_AGAIN)
            throw AppError(libsshError());
        co_await awaitSocket();
    }
    // ssh_connect made the socket blocking; a large write would then stall the event loop.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        throw AppError(osError(errno));
}

QCoro::Task<void> SshConnection::Impl::verifyHostKey(HostKeyCheck check)
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK || !key)
        throw AppError(libsshError());
    char *base64 = nullptr;
    const int rc = ssh_pki_export_pubkey_base64(key, &base64);
    const QString typeName = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key)));
    ssh_key_free(key);
    if (rc != SSH_OK || !base64)
        throw AppError(libsshError());

    HostKeyInfo info;
    info.blob = QByteArray::fromBase64(base64);
    ssh_string_free_char(base64);
    // The blob names the key's algorithm as the server sends it ("ecdsa-sha2-nistp256" rather
    // than libssh's type name).
    info.algorithm = blobAlgorithm(info.blob);
    if (info.algorithm.isEmpty())
        info.algorithm = typeName;
    info.fingerprint =
        QStringLiteral("SHA256:")
        + QString::fromLatin1(
            QCryptographicHash::hash(info.blob, QCryptographicHash::Sha256).toBase64(QByteArray::OmitTrailingEquals));

    bool accepted = false;
    if (check) {
        HostKeyVerdict verdict(check(info));
        accepted = co_await until(verdict);
    }
    if (!accepted)
        throw AppError(QStringLiteral("Host key not accepted"));
}

QCoro::Task<void> SshConnection::Impl::authenticate(QString password)
{
    QByteArray secret = password.toUtf8();
    const auto wipe = qScopeGuard([&secret] { secret.fill('\0'); });
    beginStep(QStringLiteral("during authentication"));

    int rc;
    while ((rc = ssh_userauth_password(session, nullptr, secret.constData())) == SSH_AUTH_AGAIN)
        co_await awaitSocket();
    if (rc == SSH_AUTH_ERROR)
        throw AppError(libsshError());
    if (rc != SSH_AUTH_SUCCESS) {
        while ((rc = ssh_userauth_none(session, nullptr)) == SSH_AUTH_AGAIN)
            co_await awaitSocket();
        if (rc == SSH_AUTH_ERROR)
            throw AppError(libsshError());
        if (rc != SSH_AUTH_SUCCESS)
            throw AppError(QStringLiteral("All authentication methods failed"));
    }
    startKeepAlive();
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

    readNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(readNotifier.get(), &QSocketNotifier::activated, [this] { pump(); });
    writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    writeNotifier->setEnabled(false);
    QObject::connect(writeNotifier.get(), &QSocketNotifier::activated, [this] { pump(); });
    pumpTimer = std::make_unique<QTimer>();
    pumpTimer->setSingleShot(true);
    pumpTimer->setInterval(0);
    QObject::connect(pumpTimer.get(), &QTimer::timeout, [this] { pump(); });

    state = State::Open;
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
    const QPointer<SshConnection> guard(q);
    QElapsedTimer clock;
    clock.start();
    QString failure;
    for (;;) {
        const int rc = ssh_event_dopoll(event, 0);
        if (!deliver())
            return;
        if (rc == SSH_ERROR) {
            failure = libsshError();
            break;
        }
        if (rc != SSH_OK)
            break;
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
    if (!flushPosted) {
        flushPosted = true;
        QMetaObject::invokeMethod(
            q, [this] { flush(); }, Qt::QueuedConnection);
    }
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
    const bool pending = (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0;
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
    if (state == State::Closed && fd < 0)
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
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    outgoing.clear();
    inbound.clear();
}

SshConnection::SshConnection() : d(std::make_unique<Impl>(this)) {}

QString SshConnection::stepTimedOut(const QString &step, std::chrono::milliseconds limit)
{
    return QStringLiteral("Timed out %1: the server made no progress for %2 s")
        .arg(step, QString::number(double(limit.count()) / 1000.0));
}

SshConnection::~SshConnection()
{
    close();
}

QCoro::Task<std::unique_ptr<SshConnection>> SshConnection::open(QString host, int port, QString user, QString password,
                                                                HostKeyCheck check, Options options,
                                                                std::shared_ptr<AbortToken> abort)
{
    // A failure anywhere below destroys the connection, which frees libssh's objects and closes
    // the socket.
    std::unique_ptr<SshConnection> connection(new SshConnection);
    Impl &d = *connection->d;
    d.options = options;
    if (abort) {
        if (abort->isAborted())
            throw AppError(abortedText());
        abort->setHook([&d] { d.abort(); });
    }
    const auto unhook = qScopeGuard([abort] {
        if (abort)
            abort->clearHook();
    });
    // Steps that take arguments are named before awaiting (GCC 12 mishandles temporaries with
    // destructors inside a co_await expression).
    QCoro::Task<void> tcp = d.connectTcp(host, port);
    co_await tcp;
    co_await d.checkIdentification();
    QCoro::Task<void> transport = d.handshake(host, port, user);
    co_await transport;
    QCoro::Task<void> hostKey = d.verifyHostKey(std::move(check));
    co_await hostKey;
    QCoro::Task<void> login = d.authenticate(std::move(password));
    co_await login;
    co_await d.openChannel();
    d.startPumping();
    co_return connection;
}

void SshConnection::write(const char *data, qsizetype size)
{
    if (size > 0)
        d->write(data, size_t(size));
}

void SshConnection::close()
{
    d->teardown(true);
}

bool SshConnection::isOpen() const
{
    return d->state == Impl::State::Open;
}

namespace {
QString bothDirections(const QString &out, const QString &in)
{
    if (out == in)
        return out;
    return out + QStringLiteral(" (out), ") + in + QStringLiteral(" (in)");
}
}  // namespace

QString SshConnection::negotiatedCipher() const
{
    return bothDirections(d->cipherOut, d->cipherIn);
}

QString SshConnection::negotiatedMac() const
{
    return bothDirections(d->macOut, d->macIn);
}
