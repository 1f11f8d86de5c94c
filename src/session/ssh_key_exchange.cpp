#include "ssh_connection_impl.h"

#include "base/limits.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>

#include <algorithm>
#include <climits>

namespace {

constexpr int kPartialLineRetryMs = 10;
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

    // Every address either connects or leaves its error: the list is never empty here.
    QString lastError;
    for (const QHostAddress &address : std::as_const(addresses)) {
        TcpSocket::Connect progress = socket.startConnect(address, port);
        if (progress == TcpSocket::Connect::Pending) {
            // An abort closes the socket, which abandons the connect.
            FdWait writable(socket.handle(), false, true);
            co_await until(writable);
            progress = socket.finishConnect() ? TcpSocket::Connect::Done : TcpSocket::Connect::Failed;
        }
        if (progress == TcpSocket::Connect::Done)
            co_return;
        lastError = socket.error();
    }
    throw AppError(lastError);
}

// The server's first line is checked before libssh reads it, by peeking, so that a server that
// speaks anything else never receives a byte of SSH.
QCoro::Task<void> SshConnection::Impl::checkIdentification()
{
    const QDeadlineTimer deadline(options.identificationTimeout);
    QByteArray peeked(limits::MaxIdentificationBytes + 1, Qt::Uninitialized);
    for (;;) {
        const qint64 n = socket.peek(peeked.data(), peeked.size());
        if (n == 0)
            throw AppError(QStringLiteral("Connection closed by the server"));
        if (n > 0) {
            const qsizetype searched = std::min<qsizetype>(n, limits::MaxIdentificationBytes);
            const qsizetype lf = QByteArrayView(peeked.constData(), searched).indexOf('\n');
            if (lf >= 0) {
                QByteArray line = peeked.left(lf);
                if (line.endsWith('\r'))
                    line.chop(1);
                if (line.startsWith("SSH-2.0-"))
                    co_return;
                static const char mismatch[] = "Protocol mismatch\r\n";
                socket.sendWithoutWaiting(mismatch, sizeof mismatch - 1);
                throw AppError(QStringLiteral("Invalid version: ") + QString::fromLatin1(line));
            }
            if (n > limits::MaxIdentificationBytes)
                throw AppError(QStringLiteral("Version exchange too long"));
        }

        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0)
            throw AppError(QStringLiteral("Timed out waiting for the server's identification"));
        const int timeout = remaining < 0 ? -1 : int(std::min<qint64>(remaining, INT_MAX));
        if (n > 0) {
            // A partial line keeps the socket readable: wait a little instead of spinning on it,
            // unless the server has already hung up.
            if (socket.peerHungUp())
                throw AppError(QStringLiteral("Connection closed by the server"));
            FdWait pause(-1, false, false, timeout < 0 ? kPartialLineRetryMs : std::min(timeout, kPartialLineRetryMs));
            co_await until(pause);
        } else {
            FdWait readable(socket.handle(), true, false, timeout);
            co_await until(readable);
        }
    }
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
    TcpSocket forLibssh = socket.duplicate();
    socket_t libsshSocket = socket_t(forLibssh.handle());
    if (ssh_options_set(session, SSH_OPTIONS_FD, &libsshSocket) != SSH_OK)
        throw AppError(libsshError());
    forLibssh.release();

    ssh_set_blocking(session, 0);
    ssh_set_counters(session, &bytes, &packets);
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
    socket.makeNonBlocking();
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
