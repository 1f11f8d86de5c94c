/*
 * Tests SshConnection from the outside: opening, host key and password refusal, bulk data, abort
 * and loss of the peer. Most tests start their own SshdFixture and check both ends, comparing what
 * the connection reports with what the server logs, while the others use plain loopback sockets.
 * Opening goes through tryOpen, which turns an AppError into text, and openConnection runs that
 * coroutine to its end. SFTP requests are built with packet, and PacketReader cuts the replies
 * apart again. The callbacks and the fake server need a running Qt event loop, so tests wait for
 * them with the QTRY macros and qWait.
 */
#include "base/errors.h"
#include "fixtures/sshd_fixture.h"
#include "fixtures/test_data.h"
#include "session/sftp_protocol.h"
#include "session/ssh_connection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// Outcome of one attempt: on success the connection is set and the error stays empty, after an
// AppError the connection is null and the error holds its text.
struct OpenResult {
    std::unique_ptr<SshConnection> connection;
    QString error;
};

// The parameters are taken by value because a coroutine may outlive the full expression that
// called it; references could dangle after the first suspension. An exception other than AppError
// is not caught here and reaches whoever awaits the task.
QCoro::Task<OpenResult> tryOpen(QString host, int port, QString user, QString password, HostKeyCheck check,
                                SshConnection::Options options, std::shared_ptr<AbortToken> abort = {})
{
    OpenResult result;
    try {
        QCoro::Task<std::unique_ptr<SshConnection>> opening =
            SshConnection::open(host, port, user, password, check, options, abort);
        result.connection = co_await opening;
    } catch (const AppError &e) {
        result.error = e.text();
    }
    co_return result;
}

// Blocks the caller but keeps the event loop running until the task is done, so socket and timer
// events are still handled. The references only have to last for this call, and tryOpen copies
// them anyway.
OpenResult openConnection(const QString &host, int port, const QString &user, const QString &password,
                          HostKeyCheck check, SshConnection::Options options = {})
{
    QCoro::Task<OpenResult> task = tryOpen(host, port, user, password, std::move(check), options);
    return QCoro::waitFor(task);
}

// Builds a host key check with a fixed answer that can also record every key it is shown. The list
// behind `seen` must outlive the returned check, which keeps only the pointer.
HostKeyCheck answering(bool accept, QList<HostKeyInfo> *seen = nullptr)
{
    return [accept, seen](const HostKeyInfo &key) -> QCoro::Task<bool> {
        if (seen)
            seen->append(key);
        co_return accept;
    };
}

OpenResult openFixture(SshdFixture &sshd, SshConnection::Options options = {}, QList<HostKeyInfo> *seen = nullptr)
{
    return openConnection(sshd.host(), sshd.port(), sshd.user(), sshd.password(), answering(true, seen), options);
}

// Big-endian, as SSH and SFTP put integers on the wire: 3 becomes 00 00 00 03.
QByteArray u32(quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

// Does no bounds check, so the caller must make sure that four bytes exist from `at` on. Reading
// through uchar matters where char is signed: a byte such as 0x80 would otherwise be sign-extended
// and spoil the higher bits.
quint32 readU32(const QByteArray &data, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}

// The length prefix counts only the content: "abc" becomes 00 00 00 03 followed by the three
// letters.
QByteArray sshString(const QByteArray &s)
{
    return u32(quint32(s.size())) + s;
}

// The length field covers the type byte and the body but not itself. With u32(3) as body it holds
// 5, and the whole packet is 4 + 1 + 4 = 9 bytes.
QByteArray packet(quint8 type, const QByteArray &body)
{
    return u32(quint32(body.size() + 1)) + char(type) + body;
}

// Cuts the byte stream from the server into whole SFTP packets.
struct PacketReader {
    // Bytes received but not yet forming a whole packet; after feed returns it holds at most the
    // start of the next one.
    QByteArray pending;
    QList<QByteArray> packets;  // type byte first
    void feed(const char *data, qsizetype size)
    {
        pending.append(data, size);
        // One delivery may hold part of a packet or several, hence a loop. The length is read only
        // once its four bytes are there, and it is widened to qsizetype before 4 is added, so that
        // on 64-bit systems a huge value cannot wrap round and pass as complete.
        while (pending.size() >= 4 && pending.size() >= 4 + qsizetype(readU32(pending, 0))) {
            const qsizetype length = readU32(pending, 0);
            packets.append(pending.mid(4, length));
            pending.remove(0, 4 + length);
        }
    }
};

// The server-side processes of every established connection to the fixture's port.
QList<pid_t> connectionProcesses(int port)
{
    // Finds the processes in two steps: the kernel's IPv4 TCP table gives the inodes of matching
    // sockets, then each process's open descriptors are searched for a link to one of them.
    QSet<QString> inodes;
    QFile tcp(QStringLiteral("/proc/net/tcp"));
    if (tcp.open(QIODevice::ReadOnly)) {
        // The first line holds the column titles.
        tcp.readLine();
        while (!tcp.atEnd()) {
            const QList<QByteArray> f = tcp.readLine().simplified().split(' ');
            // Field 3 is the state, where 01 means established, and field 9 is the inode. Field 1
            // is the local address with a hexadecimal port, so 0100007F:1F90 is port 8080.
            // Matching the local port picks the server's end, since the client's end has that port
            // as its remote one.
            if (f.size() > 9 && f[3] == "01" && f[1].split(':').value(1).toInt(nullptr, 16) == port)
                inodes.insert(QStringLiteral("socket:[%1]").arg(QString::fromLatin1(f[9])));
        }
    }
    QList<pid_t> pids;
    const QStringList procs = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : procs) {
        bool numeric = false;
        const pid_t pid = name.toInt(&numeric);
        // The caller stops these processes with SIGSTOP, so the test itself must never be in the
        // list.
        if (!numeric || pid == ::getpid())
            continue;
        const QString fdDir = QStringLiteral("/proc/%1/fd/").arg(pid);
        // Socket descriptors are neither regular files nor directories, so QDir lists them only
        // with the System filter.
        for (const QString &fd : QDir(fdDir).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[64] = {};
            // readlink adds no terminator, so its return value is used as the length. It gives -1
            // for a descriptor that has gone or may not be read, and that entry is skipped.
            const ssize_t n = ::readlink(QFile::encodeName(fdDir + fd).constData(), target, sizeof target - 1);
            if (n > 0 && inodes.contains(QString::fromLatin1(target, n))) {
                pids.append(pid);
                // One match is enough; going on could list the same process twice.
                break;
            }
        }
    }
    return pids;
}

// A TCP peer on loopback that says `greeting` to whoever connects and records what it hears.
struct FakeServer {
    // The handlers capture `this`, so the object must stay where it was built. A failed listen is
    // not reported here; the caller checks isListening.
    explicit FakeServer(QByteArray greeting)
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this, greeting] {
            QTcpSocket *s = server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, [this, s] { received += s->readAll(); });
            s->write(greeting);
        });
    }
    QTcpServer server;
    QByteArray received;
};

}  // namespace

// Qt Test runs the slots in the order declared, and a slot with a `_data` partner once for each of
// its rows. The class has no fields, so nothing is carried from one test to the next.
class TestSshConnection : public QObject {
    Q_OBJECT

private slots:
    void pipeCarriesSftpAndClosesQuietly();
    void bulkTransferBothWays();
    void refusedHostKeySendsNoPassword_data();
    void refusedHostKeySendsNoPassword();
    void refusedPasswordThenTriesNone_data();
    void refusedPasswordThenTriesNone();
    void badIdentification_data();
    void badIdentification();
    void connectionRefused();
    void abortEndsPendingConnect();
    void killedConnectionEndsOnce();
    void silentServerIsDropped();
};

void TestSshConnection::pipeCarriesSftpAndClosesQuietly()
{
    SshdFixture sshd;
    QUELM_START_SSHD(sshd);

    QList<HostKeyInfo> seen;
    OpenResult opened = openFixture(sshd, {}, &seen);
    QVERIFY2(opened.connection, qPrintable(opened.error + u'\n' + sshd.logText()));
    SshConnection *connection = opened.connection.get();
    QVERIFY(connection->isOpen());

    // One open must ask about the host key exactly once.
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].algorithm, QStringLiteral("ssh-ed25519"));
    QCOMPARE(seen[0].blob, sshd.hostKeyBlob(QStringLiteral("ed25519")));
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-lf"), sshd.hostKeyPath(QStringLiteral("ed25519"))});
    QVERIFY(keygen.waitForFinished(10000));
    // ssh-keygen prints the key size, the fingerprint and then the comment, so the second word is
    // the one to compare.
    QCOMPARE(seen[0].fingerprint, QString::fromLatin1(keygen.readAllStandardOutput().split(' ').value(1)));

    QCOMPARE(connection->negotiatedCipher(), QStringLiteral("aes128-ctr"));
    QCOMPARE(connection->negotiatedMac(), QStringLiteral("hmac-sha2-256-etm@openssh.com"));

    // The handler destroys the connection from inside its own delivery.
    PacketReader reader;
    int closedCalls = 0;
    connection->onClosed = [&closedCalls](const QString &) { ++closedCalls; };
    // reset() also destroys this lambda, which the connection holds, so nothing may touch the
    // captures after it. The raw `connection` pointer dangles from then on; the test looks only at
    // `opened` and `reader`.
    connection->onData = [&](const char *data, qsizetype size) {
        reader.feed(data, size);
        if (!reader.packets.isEmpty())
            opened.connection.reset();
    };
    // The 9 is the full packet: four length bytes, the type and the four-byte version.
    connection->write(packet(sftp::FXP_INIT, u32(3)).constData(), 9);
    QTRY_VERIFY_WITH_TIMEOUT(!opened.connection, 5000);
    QCOMPARE(reader.packets.size(), 1);
    QCOMPARE(quint8(reader.packets[0].at(0)), quint8(sftp::FXP_VERSION));
    QCOMPARE(readU32(reader.packets[0], 1), 3u);

    // Waits until the server has seen the end, because the checks below for lines that must be
    // absent mean nothing while the log can still grow.
    QTRY_VERIFY_WITH_TIMEOUT(sshd.logText().contains(QStringLiteral("Connection closed by")), 5000);
    const QString log = sshd.logText();
    QVERIFY2(!log.contains(QStringLiteral("Received disconnect")), qPrintable(log));
    QCOMPARE(log.count(QStringLiteral("method password")), 1);
    QVERIFY(!log.contains(QStringLiteral("method none")));
    // Destroying the connection is the owner's own act and must not be reported back through
    // onClosed.
    QCOMPARE(closedCalls, 0);
}

// More than the channel windows in both directions: writes beyond the window wait in the queue,
// and the server's data arrives whole and in order.
void TestSshConnection::bulkTransferBothWays()
{
    SshdFixture sshd;
    QUELM_START_SSHD(sshd);
    const QString path = sshd.serverDir(QStringLiteral("bulk")) + QStringLiteral("/big.bin");

    OpenResult opened = openFixture(sshd);
    QVERIFY2(opened.connection, qPrintable(opened.error));
    SshConnection &c = *opened.connection;
    PacketReader reader;
    c.onData = [&reader](const char *data, qsizetype size) { reader.feed(data, size); };
    auto send = [&c](const QByteArray &p) { c.write(p.constData(), p.size()); };

    send(packet(sftp::FXP_INIT, u32(3)));
    // After the request id 1 come the path, the open flags and an attribute mask of 0, meaning
    // that no attributes follow.
    send(packet(sftp::FXP_OPEN,
                u32(1) + sshString(path.toUtf8())
                    + u32(sftp::FXF_READ | sftp::FXF_WRITE | sftp::FXF_CREAT | sftp::FXF_TRUNC) + u32(0)));
    QTRY_COMPARE_WITH_TIMEOUT(reader.packets.size(), 2, 5000);
    QCOMPARE(quint8(reader.packets[1].at(0)), quint8(sftp::FXP_HANDLE));
    // PacketReader has dropped the length field, so the type is at 0, the request id at 1, the
    // handle's length at 5 and its bytes at 9.
    const QByteArray handle = reader.packets[1].mid(9, readU32(reader.packets[1], 5));

    constexpr int kBlock = 32 * 1024, kBlocks = 160;  // 5 MiB
    const QByteArray content = testBytes(qsizetype(kBlock) * kBlocks, 7);
    // All blocks are sent without waiting for a reply, which is what pushes the data past the
    // window. The 64-bit file offset goes out as a high word of 0 and a low word, for example 3 *
    // 32768 = 98304 for block 3.
    for (int i = 0; i < kBlocks; ++i)
        send(packet(sftp::FXP_WRITE,
                    u32(100 + i) + sshString(handle) + u32(0) + u32(quint32(i) * kBlock)
                        + sshString(content.mid(qsizetype(i) * kBlock, kBlock))));
    // The replies to INIT and OPEN came first, so 2 + 160 = 162 packets are due, and the write
    // statuses begin at index 2.
    QTRY_COMPARE_WITH_TIMEOUT(reader.packets.size(), 2 + kBlocks, 30000);
    for (int i = 0; i < kBlocks; ++i) {
        const QByteArray &status = reader.packets[2 + i];
        QCOMPARE(quint8(status.at(0)), quint8(sftp::FXP_STATUS));
        QCOMPARE(readU32(status, 5), quint32(sftp::FX_OK));
    }

    for (int i = 0; i < kBlocks; ++i)
        send(packet(sftp::FXP_READ,
                    u32(1000 + i) + sshString(handle) + u32(0) + u32(quint32(i) * kBlock) + u32(kBlock)));
    QTRY_COMPARE_WITH_TIMEOUT(reader.packets.size(), 2 + 2 * kBlocks, 30000);
    QByteArray readBack;
    for (int i = 0; i < kBlocks; ++i) {
        const QByteArray &data = reader.packets[2 + kBlocks + i];
        QCOMPARE(quint8(data.at(0)), quint8(sftp::FXP_DATA));
        // The blocks are joined in order of arrival, so the ids must come back in the order of the
        // requests.
        QCOMPARE(readU32(data, 1), quint32(1000 + i));
        readBack += data.mid(9, readU32(data, 5));
    }
    QVERIFY(readBack == content);
    // Reading the file from disk checks the writes without going through the connection under
    // test.
    QVERIFY(readWholeFile(path) == content);
    QVERIFY(c.isOpen());
}

void TestSshConnection::refusedHostKeySendsNoPassword_data()
{
    // Selects how the check refuses: by answering false or by throwing an AppError of its own,
    // whose text must reach the caller unchanged.
    QTest::addColumn<bool>("throws");
    QTest::addColumn<QString>("expected");
    QTest::newRow("declined") << false << QStringLiteral("Host key not accepted");
    QTest::newRow("changed") << true << QStringLiteral("The host key has changed");
}

void TestSshConnection::refusedHostKeySendsNoPassword()
{
    QFETCH(bool, throws);
    QFETCH(QString, expected);
    SshdFixture sshd;
    QUELM_START_SSHD(sshd);

    int calls = 0;
    // The co_return makes this lambda a coroutine even when it throws, so the exception is kept in
    // the task and surfaces where the task is awaited, not at the call.
    HostKeyCheck check = [&calls, throws](const HostKeyInfo &) -> QCoro::Task<bool> {
        ++calls;
        if (throws)
            throw AppError(QStringLiteral("The host key has changed"));
        co_return false;
    };
    const OpenResult opened = openConnection(sshd.host(), sshd.port(), sshd.user(), sshd.password(), check);
    QVERIFY(!opened.connection);
    QCOMPARE(opened.error, expected);
    QCOMPARE(calls, 1);

    // The log is searched only after the server has noted the close; an earlier look could miss a
    // request still on its way.
    QTRY_VERIFY_WITH_TIMEOUT(sshd.logText().contains(QStringLiteral("Connection closed by")), 5000);
    QVERIFY2(!sshd.logText().contains(QStringLiteral("userauth-request")), qPrintable(sshd.logText()));
}

void TestSshConnection::refusedPasswordThenTriesNone_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("wrong") << QStringLiteral("not-the-password");
    // An empty password still has to be tried as a password, so this row expects the same log as
    // the wrong one.
    QTest::newRow("empty") << QString();
}

void TestSshConnection::refusedPasswordThenTriesNone()
{
    QFETCH(QString, password);
    SshdFixture sshd;
    QUELM_START_SSHD(sshd);

    const OpenResult opened = openConnection(sshd.host(), sshd.port(), sshd.user(), password, answering(true));
    QVERIFY(!opened.connection);
    QCOMPARE(opened.error, QStringLiteral("All authentication methods failed"));

    const QString prefix =
        QStringLiteral("userauth-request for user %1 service ssh-connection method ").arg(sshd.user());
    // "none" is the later of the two attempts, so once it is in the log the password attempt must
    // be there too, and both can be counted in one copy.
    QTRY_VERIFY_WITH_TIMEOUT(sshd.logText().contains(prefix + QStringLiteral("none")), 5000);
    const QString log = sshd.logText();
    QCOMPARE(log.count(prefix + QStringLiteral("password")), 1);
    QCOMPARE(log.count(prefix + QStringLiteral("none")), 1);
    QVERIFY2(log.indexOf(prefix + QStringLiteral("password")) < log.indexOf(prefix + QStringLiteral("none")),
             qPrintable(log));
}

void TestSshConnection::badIdentification_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QString>("expected");
    // Everything the fake server may hear from the client; empty means not a single byte.
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("http") << QByteArray("HTTP/1.0 200 OK\r\n") << QStringLiteral("Invalid version: HTTP/1.0 200 OK")
                          << QByteArray("Protocol mismatch\r\n");
    QTest::newRow("ssh-1") << QByteArray("SSH-1.5-old\n") << QStringLiteral("Invalid version: SSH-1.5-old")
                           << QByteArray("Protocol mismatch\r\n");
    // One byte more than 10 * 1024, with no line end, so that the length and not the content ends
    // the exchange.
    QTest::newRow("too long") << QByteArray(10'241, 'x') << QStringLiteral("Version exchange too long") << QByteArray();
    // Starts like a valid identification but has no line end, so only the timeout can finish this
    // row.
    QTest::newRow("silent") << QByteArray("SSH-2.0-but never ends")
                            << QStringLiteral("Timed out waiting for the server's identification") << QByteArray();
}

void TestSshConnection::badIdentification()
{
    QFETCH(QByteArray, greeting);
    QFETCH(QString, expected);
    QFETCH(QByteArray, reply);
    FakeServer fake(greeting);
    QVERIFY(fake.server.isListening());

    SshConnection::Options options;
    options.identificationTimeout = std::chrono::milliseconds(400);
    const OpenResult opened = openConnection(QStringLiteral("127.0.0.1"), fake.server.serverPort(), QStringLiteral("u"),
                                             QStringLiteral("p"), answering(true), options);
    QVERIFY(!opened.connection);
    QCOMPARE(opened.error, expected);
    // The fake server lives in this process and gets its data through the event loop, so it needs
    // a moment to read what the client sent last.
    QTest::qWait(100);
    // Nothing of SSH reached a server that does not speak it.
    QCOMPARE(fake.received, reply);
}

void TestSshConnection::connectionRefused()
{
    // A port that was free a moment ago.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const int port = probe.serverPort();
    // With the listener gone, the loopback port answers with a refusal at once instead of leaving
    // the connect pending.
    probe.close();

    const OpenResult opened =
        openConnection(QStringLiteral("localhost"), port, QStringLiteral("u"), QStringLiteral("p"), answering(true));
    QVERIFY(!opened.connection);
    QCOMPARE(opened.error, QString::fromLocal8Bit(std::strerror(ECONNREFUSED)));
}

void TestSshConnection::abortEndsPendingConnect()
{
    // A listener whose queue is full drops further SYNs, so that a connect to it stays pending.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(listener >= 0);
    std::vector<int> fillers;
    // A failing QVERIFY or QCOMPARE returns from the function at once, so the descriptors are
    // closed by a guard rather than at the end.
    const auto closeAll = qScopeGuard([&fillers, listener] {
        for (int fd : fillers)
            ::close(fd);
        ::close(listener);
    });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), length), 0);
    QCOMPARE(::listen(listener, 0), 0);
    // The socket was bound to port 0, so the port chosen by the kernel has to be asked for.
    QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    // Nothing ever accepts, so each finished connect takes a place in the queue. The loop ends
    // with the first connect that shows no result within 300 ms; one that finishes sooner only
    // sends it round again, up to eight sockets.
    for (bool pending = false; !pending;) {
        QVERIFY2(fillers.size() < 8, "the listener's queue never filled");
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        fillers.push_back(fd);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0)
            continue;
        QCOMPARE(errno, EINPROGRESS);
        pollfd p{fd, POLLOUT, 0};
        pending = ::poll(&p, 1, 300) == 0;
    }

    auto abort = std::make_shared<AbortToken>();
    QCoro::Task<OpenResult> opening = tryOpen(QStringLiteral("127.0.0.1"), ntohs(address.sin_port), QStringLiteral("u"),
                                              QStringLiteral("p"), answering(true), {}, abort);
    QTest::qWait(200);
    // Proves that the connect is still pending; otherwise the abort would have nothing to
    // interrupt.
    QVERIFY(!opening.isReady());
    abort->abort();
    const OpenResult opened = QCoro::waitFor(opening);
    QVERIFY(!opened.connection);
    QCOMPARE(opened.error, QStringLiteral("Connection aborted"));
}

void TestSshConnection::killedConnectionEndsOnce()
{
    SshdFixture sshd;
    QUELM_START_SSHD(sshd);
    OpenResult opened = openFixture(sshd);
    QVERIFY2(opened.connection, qPrintable(opened.error));
    SshConnection &c = *opened.connection;
    QStringList reasons;
    c.onClosed = [&reasons](const QString &reason) { reasons << reason; };
    c.onData = [](const char *, qsizetype) {};

    sshd.killConnections();
    QTRY_COMPARE_WITH_TIMEOUT(reasons.size(), 1, 15000);
    QVERIFY(!reasons[0].isEmpty());
    QVERIFY(!c.isOpen());

    // Writes and closes after the end are harmless and report nothing more.
    c.write("x", 1);
    c.close();
    c.close();
    // Gives a late or repeated report time to arrive before the count is checked again.
    QTest::qWait(100);
    QCOMPARE(reasons.size(), 1);
}

void TestSshConnection::silentServerIsDropped()
{
    SshdFixture sshd;
    QUELM_START_SSHD(sshd);
    SshConnection::Options options;
    options.keepAliveInterval = std::chrono::milliseconds(200);
    OpenResult opened = openFixture(sshd, options);
    QVERIFY2(opened.connection, qPrintable(opened.error));
    SshConnection &c = *opened.connection;
    QStringList reasons;
    // The owner may destroy the connection from its own handler.
    c.onClosed = [&reasons, &opened](const QString &reason) {
        // The reason is stored first, because reset() destroys the connection together with this
        // lambda. Afterwards `c` dangles, and only `opened` may be looked at.
        reasons << reason;
        opened.connection.reset();
    };

    // A server that answers keeps the connection, however many intervals pass, and hears a
    // keep-alive in every one of them.
    QTest::qWait(1600);
    QVERIFY(reasons.isEmpty());
    QVERIFY(c.isOpen());
    const qsizetype keepAlives = sshd.logText().count(QStringLiteral("rtype keepalive@openssh.com want_reply 1"));
    // 1600 ms hold eight intervals of 200 ms; asking for six leaves room for late timers.
    QVERIFY2(keepAlives >= 6, qPrintable(QString::number(keepAlives)));

    const QList<pid_t> pids = connectionProcesses(sshd.port());
    QVERIFY(!pids.isEmpty());
    // Set up before the first SIGSTOP, so that a failure halfway still wakes what was stopped.
    // Being declared after `sshd`, it also runs before the fixture is destroyed.
    const auto resume = qScopeGuard([&pids] {
        for (pid_t pid : pids)
            ::kill(pid, SIGCONT);
    });
    // The kernel keeps a stopped process's sockets open and goes on acknowledging data, so TCP
    // sees no fault; only the missing keep-alive answers give the server away.
    for (pid_t pid : pids)
        QCOMPARE(::kill(pid, SIGSTOP), 0);
    QTRY_COMPARE_WITH_TIMEOUT(reasons.size(), 1, 15000);
    QCOMPARE(reasons[0], QStringLiteral("Connection lost: the server stopped answering"));
    QVERIFY(!opened.connection);
}

// Creates a QCoreApplication without a GUI, which provides the event loop that the tests rely on.
// The moc file is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSshConnection)
#include "tst_ssh_connection.moc"
