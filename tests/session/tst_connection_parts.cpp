// The SSH connection's small parts that need no server: the outgoing byte queue and the socket
// address of a host address.
#include "session/byte_queue.h"

#include <QHostAddress>
#include <QTest>

#ifndef Q_OS_WIN
#include "platform/socket_address_posix.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#endif

// The cases are private slots because Qt Test finds and runs them through the meta-object; the
// slot ending in _data fills the table for the slot of the same name.
class TestConnectionParts : public QObject {
    Q_OBJECT

private slots:
    void byteQueueKeepsOrderAcrossCompaction()
    {
        ByteQueue queue;
        QByteArray expected;
        QByteArray taken;
        // Appends and partial consumes in turn, so that the front is dropped at various heads.
        for (int round = 0; round < 40; ++round) {
            // Chunk lengths vary from one byte to fourteen; round 12 gives "12" six times, 12
            // bytes.
            const QByteArray chunk = QByteArray::number(round).repeated(round % 7 + 1);
            queue.append(chunk.constData(), size_t(chunk.size()));
            expected += chunk;
            // The minimum keeps consume() within what is queued. Rounds 0 to 4 empty the queue
            // each time; round 5 adds six bytes and takes one, and from then on a backlog stays to
            // the end of the loop.
            const size_t n = std::min(queue.size(), size_t(round % 5 + 1));
            // The bytes must be copied out before consume() drops them from the front.
            taken.append(queue.data(), qsizetype(n));
            queue.consume(n);
        }
        taken.append(queue.data(), qsizetype(queue.size()));
        queue.consume(queue.size());
        QCOMPARE(taken, expected);
        QVERIFY(queue.empty());
        // The queue was just drained, so one byte goes in to give clear() something to drop.
        queue.append("x", 1);
        queue.clear();
        QVERIFY(queue.empty());
        QCOMPARE(queue.size(), size_t(0));
    }

#ifndef Q_OS_WIN  // the Winsock form keeps its address to itself
    void socketAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("family");  // 0: no socket address
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<uint>("scope");
        // The explicit length matters: the second byte is zero, and a QByteArray made from the
        // bare literal would end there.
        QTest::newRow("IPv4") << "192.0.2.10" << AF_INET << QByteArray("\xc0\x00\x02\x0a", 4) << 0u;
        QTest::newRow("IPv6 loopback") << "::1" << AF_INET6 << QByteArray(15, 0) + QByteArray(1, 1) << 0u;
        // The number after % is the scope id. The bytes are 2 + 13 + 1 = 16, a whole IPv6 address
        // without the scope.
        QTest::newRow("IPv6 with a numeric scope")
            << "fe80::1%3" << AF_INET6 << QByteArray("\xfe\x80", 2) + QByteArray(13, 0) + QByteArray(1, 1) << 3u;
        QTest::newRow("no address") << QString() << 0 << QByteArray() << 0u;
    }
    void socketAddresses()
    {
        QFETCH(QString, address);
        QFETCH(int, family);
        QFETCH(QByteArray, bytes);
        QFETCH(uint, scope);
        sockaddr_storage out;
        socklen_t length = 0;
        // The port goes in as a plain number and is read back through ntohs below, so a missing
        // byte swap shows on a little-endian machine.
        const bool made = socketAddress(QHostAddress(address), 2222, out, length);
        QCOMPARE(made, family != 0);
        if (!made)
            return;
        QCOMPARE(int(out.ss_family), family);
        if (family == AF_INET) {
            const auto &in = reinterpret_cast<const sockaddr_in &>(out);
            QCOMPARE(length, socklen_t(sizeof(sockaddr_in)));
            QCOMPARE(ntohs(in.sin_port), 2222);
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(&in.sin_addr), 4), bytes);
        } else {
            const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(out);
            QCOMPARE(length, socklen_t(sizeof(sockaddr_in6)));
            QCOMPARE(ntohs(in6.sin6_port), 2222);
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(&in6.sin6_addr), 16), bytes);
            QCOMPARE(in6.sin6_scope_id, scope);
        }
    }
#endif
};

QTEST_GUILESS_MAIN(TestConnectionParts)
#include "tst_connection_parts.moc"
