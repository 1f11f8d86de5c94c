// The session against a real OpenSSH server on loopback.
#include "fixtures/sshd_fixture.h"
#include "fixtures/test_data.h"
#include "fixtures/wait.h"
#include "fixtures/watched_copy.h"
#include "platform/known_hosts.h"
#include "session/sftp_session.h"
#include "session/ssh_connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Everything in a folder, hidden names too: a temporary file left behind shows here.
QStringList folderEntries(const QString &dir)
{
    // The System flag matters on Unix: without it, QDir leaves out fifos and links whose target is
    // missing. Sorting by name lets the tests compare with fixed lists.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A loopback peer that accepts, says `greeting` and then nothing more, or only one byte of
// `trickle` every 100 ms.
struct StallingServer {
    // The handlers capture this, so the object must stay where it was built. The greeting and the
    // trickle are copied into the lambda because connections arrive after the constructor has
    // returned.
    explicit StallingServer(QByteArray greeting, QByteArray trickle = {})
    {
        // With no port given, the system picks a free one; the tests read it back with
        // serverPort().
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this, greeting, trickle] {
            QTcpSocket *s = server.nextPendingConnection();
            ++accepted;
            QObject::connect(s, &QTcpSocket::readyRead, [this, s] { received += s->readAll(); });
            // Tests wait on this count to see that the client really closed its socket, not just
            // that its task ended.
            QObject::connect(s, &QTcpSocket::disconnected, [this] { ++closed; });
            s->write(greeting);
            if (trickle.isEmpty())
                return;
            // The timer is a child of the socket and goes with it, so no tick can write to a
            // deleted socket.
            auto *timer = new QTimer(s);
            // The lambda is mutable so that "sent" keeps its value between ticks. After the last
            // byte the timer runs on but writes nothing.
            QObject::connect(timer, &QTimer::timeout, s, [s, trickle, sent = qsizetype(0)]() mutable {
                if (sent < trickle.size())
                    s->write(trickle.constData() + sent++, 1);
            });
            timer->start(100);
        });
    }
    QTcpServer server;
    QByteArray received;
    int accepted = 0;
    int closed = 0;
};

// The start of a key-exchange packet that would take minutes to arrive a byte at a time.
QByteArray slowKeyExchange()
{
    // With the filler below this makes 1020 bytes. At one byte every 100 ms they need about 102
    // seconds, far more than the 500 ms limit of the test that uses them.
    QByteArray packet = QByteArray::fromHex("000003fc0a14");  // length 1020, padding 10, KEXINIT
    packet += QByteArray(1014, 'k');
    return packet;
}

}  // namespace

// Runs the session through a real login, host-key check and transfers. One server, started in
// initTestCase(), serves nearly all the tests, while init() gives each test its own folder,
// known-hosts file and session. The server's files are on the same disk, so tests write and read
// them directly. The host-key question is answered by confirm(), which a test steers through
// answer and holdAnswer and observes through questions.
class TestSftpSessionSshd : public QObject {
    Q_OBJECT

signals:
    void hostKeyAnswered();  // lets a held host-key question end

private:
    std::unique_ptr<SshdFixture> sshd;
    // Also holds the known_hosts file once a key is stored, which is why that name turns up in the
    // folder listings the tests expect.
    std::unique_ptr<QTemporaryDir> local;
    std::unique_ptr<FileKnownHostsStore> store;
    // Points to store without owning it, so it must go before the store does; the order of
    // declaration takes care of that at the end.
    std::unique_ptr<SftpSession> session;
    QStringList questions;  // "host port algorithm fingerprint" of every host-key question
    bool answer = true;
    bool holdAnswer = false;  // the question stays open until hostKeyAnswered()

    SftpSession::ConfirmHostKey confirm()
    {
        // The arguments are taken by value because the coroutine can stay suspended long after the
        // caller's own variables are gone.
        return [this](QString host, int port, QString algorithm, QString fingerprint) -> QCoro::Task<bool> {
            // Recorded before any waiting, so a test can wait for questions to grow and then knows
            // that the question is open.
            questions << QStringLiteral("%1 %2 %3 %4").arg(host).arg(port).arg(algorithm, fingerprint);
            if (holdAnswer)
                co_await qCoro(this, &TestSftpSessionSshd::hostKeyAnswered);
            // Read after the wait, so the value that counts is the one set when the question ends.
            co_return answer;
        };
    }
    // A server folder holding one file of this content, readable by the test user.
    QString serverFile(const QString &folder, const QByteArray &content)
    {
        const QString dir = sshd->serverDir(folder);
        writeWholeFile(dir + "/f", content);
        sshd->chownToTestUser(dir);
        // The same path works for the session's requests and for the test's own file calls.
        return dir + "/f";
    }
    QCoro::Task<void> connectAs(QString password)
    {
        return session->connect(sshd->host(), sshd->port(), sshd->user(), password, confirm());
    }

private slots:
    void initTestCase()
    {
        sshd = std::make_unique<SshdFixture>();
        QUELM_START_SSHD(*sshd);
    }
    void init()
    {
        local = std::make_unique<QTemporaryDir>();
        // A new path each time, so every test starts without a known key. This also lets the tests
        // after changedHostKeyRefusedWithoutQuestion() accept the server's new keys as a first
        // contact.
        store = std::make_unique<FileKnownHostsStore>(local->filePath("known_hosts"));
        session = std::make_unique<SftpSession>(store.get());
        questions.clear();
        answer = true;
        holdAnswer = false;
    }
    void cleanup()
    {
        // init() replaces the store that the session points to, so the session must be gone by
        // then.
        session.reset();
        flushDeferredDeletes();
    }
    void cleanupTestCase() { sshd.reset(); }

    void connectStartDirAndList()
    {
        waitTask(connectAs(sshd->password()));
        QVERIFY(session->isConnected());
        const QString home = QStringLiteral("/home/") + sshd->user();
        QCOMPARE(waitTask(session->pickStartDir(sshd->user())), home);
        QString dir = sshd->serverDir("listing");
        writeWholeFile(dir + "/b", "x");
        QDir(dir).mkdir("a");
        // The test process creates the entries, so they are handed to the login user after the
        // last one is made.
        sshd->chownToTestUser(dir);
        QList<RemoteEntry> rows = waitTask(session->list(dir)).toList();
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows[0].isDir && rows[0].name == "a");
        QCOMPARE(rows[1].size, std::optional<qint64>(1));
    }

    void hostKeyAskedOnceThenKnown()
    {
        answer = false;
        // The server's log runs on across tests, so its length is noted here and only the part
        // written from now on is searched.
        const qsizetype logStart = sshd->logText().size();
        QVERIFY(failureOf(connectAs(sshd->password())) != "<no error>");
        QVERIFY(!session->isConnected());
        QCOMPARE(questions.size(), 1);
        // A refused key must not be stored, or the next connect would pass without a question.
        QVERIFY(!store->find(sshd->host(), sshd->port()));
        QVERIFY(!sshd->logText().mid(logStart).contains("method password"));  // no password was sent

        answer = true;
        waitTask(connectAs(sshd->password()));
        // The refusal left nothing behind, so the same key is asked about again: one question from
        // each connect.
        QCOMPARE(questions.size(), 2);
        const QString expected = QStringLiteral("%1 %2 ").arg(sshd->host()).arg(sshd->port());
        QVERIFY2(questions[1].startsWith(expected + "ssh-ed25519 SHA256:"), qPrintable(questions[1]));
        QCOMPARE(store->find(sshd->host(), sshd->port())->key, sshd->hostKeyBlob("ed25519"));

        // A new store object on the same file: known, so no question.
        FileKnownHostsStore again(local->filePath("known_hosts"));
        // Declared after the store it uses, so it is destroyed before it.
        SftpSession second(&again);
        waitTask(second.connect(sshd->host(), sshd->port(), sshd->user(), sshd->password(), confirm()));
        // Still two, although confirm() was passed again: the key read from the file was enough.
        QCOMPARE(questions.size(), 2);
        waitTask(second.disconnect());
    }

    void changedHostKeyRefusedWithoutQuestion()
    {
        waitTask(connectAs(sshd->password()));
        const QByteArray before = readWholeFile(local->filePath("known_hosts"));
        QString error;
        // The store looks keys up by host and port, so the server has to come back under the same
        // ones for its key to count as changed and not as new.
        QVERIFY2(sshd->restartWithNewHostKeys(&error), qPrintable(error));
        QString failure = failureOf(connectAs(sshd->password()));
        QVERIFY2(failure.contains("host key") && failure.contains("changed"), qPrintable(failure));
        // The one question is from the first connect. The changed key is refused without offering
        // the user a way to accept it.
        QCOMPARE(questions.size(), 1);
        QVERIFY(!session->isConnected());
        // The file must be the same byte for byte, so the old key stays in force for later
        // connects.
        QCOMPARE(readWholeFile(local->filePath("known_hosts")), before);
    }

    void wrongPasswordTriesNoneThenFails()
    {
        waitTask(connectAs(sshd->password()));
        QVERIFY(session->isConnected());
        QCOMPARE(failureOf(connectAs("wrong password")), QStringLiteral("All authentication methods failed"));
        QVERIFY(!session->isConnected());  // not back on the old connection either
        const QString log = sshd->logText();
        // The good login came earlier in the log, so the last password attempt is the wrong one,
        // and a "method none" found after it belongs to the connect that failed.
        const qsizetype password = log.lastIndexOf("method password");
        QVERIFY(password >= 0);
        QVERIFY2(log.indexOf("method none", password) > password, qPrintable(log.mid(password - 200)));
    }

    void removeTreeOnRealTreeStopsAtFirstError()
    {
        waitTask(connectAs(sshd->password()));
        const QString dir = sshd->serverDir("tree");
        // Builds F with a file G and a folder S; S holds the file s1 and the folder "locked",
        // which gets a file of its own.
        QDir(dir).mkpath("F/S/locked");
        writeWholeFile(dir + "/F/S/s1", "1");
        writeWholeFile(dir + "/F/G", "2");
        writeWholeFile(dir + "/F/S/locked/stuck", "3");
        sshd->chownToTestUser(dir);
        // A folder the user may not change: its file cannot be removed.
        QVERIFY(::chown(QFile::encodeName(dir + "/F/S/locked").constData(), 0, 0) == 0);
        // Removing a file needs write permission on its folder. "locked" belongs to root, so the
        // server refuses with code 3, SFTP's "permission denied".
        QString failure = failureOf(session->removeTree(dir + "/F"));
        QVERIFY2(failure.endsWith("(code 3)"), qPrintable(failure));
        // Depth first, one request at a time: the locked folder came first and stopped everything.
        QVERIFY(QFile::exists(dir + "/F/S/s1"));
        QVERIFY(QFile::exists(dir + "/F/G"));

        // The test process clears the obstacle itself; the second removeTree() then has to cope
        // with what the first one left.
        QDir(dir + "/F/S/locked").removeRecursively();
        waitTask(session->removeTree(dir + "/F"));
        QVERIFY(!QFileInfo::exists(dir + "/F"));
    }

    void transfersAreExact_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("empty") << qsizetype(0);
        QTest::newRow("one block") << qsizetype(65536);
        QTest::newRow("one block and a byte") << qsizetype(65537);
        // 5 MiB and 3 bytes: 80 full blocks of 65536 bytes and a last one of 3.
        QTest::newRow("a few MB") << qsizetype(5 * 1024 * 1024 + 3);
    }
    void transfersAreExact()
    {
        QFETCH(qsizetype, size);
        waitTask(connectAs(sshd->password()));
        const QString dir = sshd->serverDir("transfer");
        const QByteArray content = testBytes(size, uint(size) + 3);
        writeWholeFile(local->filePath("src"), content);
        auto up = std::make_shared<WatchedCopy>();
        waitTask(session->uploadFile(local->filePath("src"), dir + "/f", up));
        QCOMPARE(up->status(), CopyControl::Status::Done);
        QCOMPARE(readWholeFile(dir + "/f"), content);

        auto down = std::make_shared<WatchedCopy>();
        // Fetches the file the upload has just written, so a fault in either direction shows
        // against the same content.
        waitTask(session->downloadFile(dir + "/f", local->filePath("back"), down));
        QCOMPARE(down->status(), CopyControl::Status::Done);
        QCOMPARE(readWholeFile(local->filePath("back")), content);
    }

    // Each MAC the client offers that OpenSSH has, both ways, and new keys mid-copy: libssh's MAC
    // is keyed once per key.
    void everyMacCarriesExactBytes_data()
    {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("rekeyLimit");
        for (const char *mac : {"hmac-sha2-256-etm@openssh.com", "hmac-sha2-512-etm@openssh.com", "hmac-sha1",
                                "hmac-sha2-256", "hmac-sha2-512"})
            QTest::newRow(mac) << QString::fromLatin1(mac) << QString();
        // The copies are 300000 bytes each way, more than four times 64 KiB, so keys have to be
        // renewed while data is moving.
        QTest::newRow("new keys every 64 KiB") << "hmac-sha2-256-etm@openssh.com"
                                               << "64K";
    }
    void everyMacCarriesExactBytes()
    {
#ifdef Q_OS_WIN
        QSKIP("the server's configuration is set on the Linux side");
#else
        QFETCH(QString, mac);
        QFETCH(QString, rekeyLimit);
        // A server of its own, because the settings have to be in place before it starts and must
        // not reach the shared one.
        SshdFixture server;
        server.addServerConfig(QStringLiteral("MACs ") + mac);
        if (!rekeyLimit.isEmpty())
            server.addServerConfig(QStringLiteral("RekeyLimit ") + rekeyLimit);
        QUELM_START_SSHD(server);
        waitTask(session->connect(server.host(), server.port(), server.user(), server.password(), confirm()));
        // The MACs line merely narrows the choice. A cipher with built-in authentication would use
        // no separate MAC, so the test makes sure that this one was really agreed on.
        QVERIFY(session->negotiatedAlgorithms().endsWith(QStringLiteral(" / ") + mac));
        const QString dir = server.serverDir("macs");
        const QByteArray content = testBytes(300'000, 7);
        writeWholeFile(local->filePath("src"), content);
        waitTask(session->uploadFile(local->filePath("src"), dir + "/f", std::make_shared<WatchedCopy>()));
        QCOMPARE(readWholeFile(dir + "/f"), content);
        waitTask(session->downloadFile(dir + "/f", local->filePath("back"), std::make_shared<WatchedCopy>()));
        QCOMPARE(readWholeFile(local->filePath("back")), content);
        // The login's own key exchange accounts for one such line. More than two means that keys
        // were renewed at least twice.
        if (!rekeyLimit.isEmpty())
            QVERIFY2(server.logText().count(QStringLiteral("SSH2_MSG_NEWKEYS received")) > 2,
                     qPrintable(server.logText().right(2000)));
        // The server is a local variable and ends with this function, before cleanup() resets the
        // session, so the connection is closed first.
        waitTask(session->disconnect());
#endif
    }

    void cancelBeforeFirstBlock()
    {
        waitTask(connectAs(sshd->password()));
        const QString dir = sshd->serverDir("cancel");
        writeWholeFile(dir + "/f", testBytes(300000));
        sshd->chownToTestUser(dir);
        auto down = std::make_shared<WatchedCopy>();
        down->cancel();
        waitTask(session->downloadFile(dir + "/f", local->filePath("f"), down));
        QCOMPARE(down->status(), CopyControl::Status::Cancelled);
        // Neither the target nor a temporary file may appear when the copy was cancelled before it
        // began.
        QCOMPARE(folderEntries(local->path()), QStringList{"known_hosts"});
    }

    void reconnectFailsPendingRequestsPromptly()
    {
        waitTask(connectAs(sshd->password()));
        const QString dir = sshd->serverDir("reconnect");
        // 32 MiB is 512 blocks, enough for the transfer to be still under way when the second
        // connect closes its channel.
        writeWholeFile(dir + "/big", testBytes(32 * 1024 * 1024));
        sshd->chownToTestUser(dir);
        auto item = std::make_shared<WatchedCopy>();
        auto transfer = session->downloadFile(dir + "/big", local->filePath("big"), item);
        waitTask(connectAs(sshd->password()));  // the old channel closes under the transfer
        QVERIFY(session->isConnected());
        // The limit of 10 seconds is part of the check: a request left waiting for an answer from
        // the old connection would run into it.
        QCOMPARE(failureOf(std::move(transfer), 10000), QStringLiteral("Connection closed"));
        QCOMPARE(item->status(), CopyControl::Status::Failed);
        QCOMPARE(waitTask(session->list(dir)).size(), 1);  // the new connection works
    }

    // A download that does not end "Done" leaves the file it would have replaced as it was.
    void interruptedDownloadKeepsTheOldFile_data()
    {
        QTest::addColumn<bool>("kill");
        QTest::newRow("server killed") << true;
        QTest::newRow("cancelled") << false;
    }
    void interruptedDownloadKeepsTheOldFile()
    {
        QFETCH(bool, kill);
        waitTask(connectAs(sshd->password()));
        const QString remote = serverFile("interrupted", testBytes(16 * 1024 * 1024));
        const QString target = local->filePath("big");
        const QByteArray old = testBytes(100000, 9);
        writeWholeFile(target, old);
        auto item = std::make_shared<WatchedCopy>();
        // Stops the callback from acting twice, and shows afterwards that the copy got far enough
        // to be interrupted at all.
        bool interrupted = false;
        item->onProgress = [&] {
            const qint64 done = item->doneBytes();
            // Waits for 1 MiB of the 16, so that data has been written by then and much is still
            // to come.
            if (interrupted || done < 1024 * 1024)
                return;
            interrupted = true;
            // The temporary file is beside the target meanwhile, private to the user.
            const QStringList entries = folderEntries(local->path());
            // The old "big", known_hosts and the temporary file. A failed check in here leaves the
            // lambda, not the test, but is still recorded as a failure.
            QCOMPARE(entries.size(), 3);
            // The temporary name starts with a dot, which tells it from the other two. value(0)
            // copes with an empty list, where an index would not.
            const QString temp = local->filePath(entries.filter(QRegularExpression("^\\.")).value(0));
            struct stat st;
            QCOMPARE(::stat(QFile::encodeName(temp).constData(), &st), 0);
            QCOMPARE(int(st.st_mode & 07777), 0600);
            if (kill)
                sshd->killConnections();
            else
                item->cancel();
        };
        auto task = session->downloadFile(remote, target, item);
        // Used for both rows, because a cancelled copy reports no error while a killed connection
        // does.
        const QString failure = failureOf(std::move(task), 30000);
        QVERIFY(interrupted);
        if (kill) {
            QVERIFY2(failure != "<no error>" && !failure.contains("did not finish"), qPrintable(failure));
            QCOMPARE(item->status(), CopyControl::Status::Failed);
            QVERIFY(failureOf(session->list(local->path()), 10000) != "<no error>");  // later requests fail at once
        } else {
            QCOMPARE(failure, QStringLiteral("<no error>"));
            QCOMPARE(item->status(), CopyControl::Status::Cancelled);
        }
        QVERIFY(readWholeFile(target) == old);
        // The temporary file has to be gone in both cases, also when the connection broke and no
        // further data could arrive.
        QCOMPARE(folderEntries(local->path()), (QStringList{"big", "known_hosts"}));
    }

    // Whatever sits at the target is replaced by a regular file, never opened or followed; the
    // new file has the mode of the file it replaced, or the umask's.
    void downloadReplacesWhatIsAtTheTarget_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("mode");
        // The test sets the umask to 027, and 0666 without those bits is 0640.
        QTest::newRow("nothing") << "nothing" << 0640;
        // Under the umask 027 a new file could not get 0604 at creation, as the read bit for
        // others would be cut and leave 0600. The old mode has to be set on the file afterwards.
        QTest::newRow("regular file") << "file" << 0604;
        // The link itself is replaced, so neither the mode nor the content of the file behind it
        // plays a part.
        QTest::newRow("link to a file") << "link" << 0640;
        QTest::newRow("dangling link") << "dangling" << 0640;
        QTest::newRow("fifo") << "fifo" << 0640;
    }
    void downloadReplacesWhatIsAtTheTarget()
    {
        QFETCH(QString, kind);
        QFETCH(int, mode);
        waitTask(connectAs(sshd->password()));
        const QByteArray content = testBytes(70000, 5);
        const QString remote = serverFile("replace", content);
        // The link's destination lives in a second folder, so it does not appear in the final
        // listing of the local one.
        QTemporaryDir elsewhere;
        const QString linked = elsewhere.filePath("linked");
        writeWholeFile(linked, "untouched");
        const QString target = local->filePath("t");
        const QByteArray targetBytes = QFile::encodeName(target);
        if (kind == "file") {
            writeWholeFile(target, "old");
            QCOMPARE(::chmod(targetBytes.constData(), 0604), 0);
        } else if (kind == "link") {
            QVERIFY(QFile::link(linked, target));
        } else if (kind == "dangling") {
            QVERIFY(QFile::link(elsewhere.filePath("missing"), target));
        } else if (kind == "fifo") {
            // Opening a fifo to write waits until somebody reads from it. A download that opened
            // the target would hang here until the time limit below.
            QCOMPARE(::mkfifo(targetBytes.constData(), 0644), 0);
        }
        // The umask belongs to the whole process. It is put back right after the download and
        // before the checks, since a failed check returns at once and would leave it changed for
        // later tests.
        const mode_t oldMask = ::umask(027);
        auto item = std::make_shared<WatchedCopy>();
        const QString failure = failureOf(session->downloadFile(remote, target, item), 30000);
        ::umask(oldMask);
        QCOMPARE(failure, QStringLiteral("<no error>"));
        QCOMPARE(item->status(), CopyControl::Status::Done);
        struct stat st;
        // lstat() looks at the entry itself; stat() would follow a link left at the target and
        // report a regular file.
        QCOMPARE(::lstat(targetBytes.constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(int(st.st_mode & 07777), mode);
        QVERIFY(readWholeFile(target) == content);
        QVERIFY(readWholeFile(linked) == "untouched");
        // Writing through the dangling link would have created this file.
        QVERIFY(!QFileInfo::exists(elsewhere.filePath("missing")));
        QCOMPARE(folderEntries(local->path()), (QStringList{"known_hosts", "t"}));
    }

    // Two rows with one name: each copy writes its own file, and the target is one whole copy.
    void twoDownloadsToOneTarget()
    {
        waitTask(connectAs(sshd->password()));
        // Equal length but different content, so a mixture of the two could not be told by size
        // but fails the comparison.
        const QByteArray first = testBytes(3 * 1024 * 1024, 1), second = testBytes(3 * 1024 * 1024, 2);
        const QString a = serverFile("first", first), b = serverFile("second", second);
        const QString target = local->filePath("same");
        auto one = std::make_shared<WatchedCopy>();
        auto two = std::make_shared<WatchedCopy>();
        auto t1 = session->downloadFile(a, target, one);
        // Starts while the first is still unfinished, so both are open on the same target name at
        // once.
        auto t2 = session->downloadFile(b, target, two);
        waitTask(std::move(t1));
        waitTask(std::move(t2));
        QCOMPARE(one->status(), CopyControl::Status::Done);
        QCOMPARE(two->status(), CopyControl::Status::Done);
        const QByteArray result = readWholeFile(target);
        // Whichever finishes last replaces the other, and the order is not fixed, so either
        // content is right.
        QVERIFY(result == first || result == second);
        QCOMPARE(folderEntries(local->path()), (QStringList{"known_hosts", "same"}));
    }

    // A connect that hangs in the handshake ends at once when it is overtaken: its socket closes
    // and no host-key question is asked.
    void stalledConnectIsOvertaken_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QString>("overtaker");
        // Each way of overtaking is tried against two silences, one before and one after the
        // server's identification, which makes six rows.
        for (const char *overtaker : {"disconnect", "newer connect", "session gone"}) {
            QTest::addRow("silent server, %s", overtaker) << QByteArray() << overtaker;
            QTest::addRow("silent after its identification, %s", overtaker)
                << QByteArray("SSH-2.0-Stall\r\n") << overtaker;
        }
    }
    void stalledConnectIsOvertaken()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(QString, overtaker);
        StallingServer stall(greeting);
        QVERIFY(stall.server.isListening());
        auto stalled = session->connect("127.0.0.1", stall.server.serverPort(), "u", "secret", confirm());
        // The connect runs on the event loop, so this waits for the socket to be accepted;
        // overtaking it earlier would not test a stalled handshake.
        QTRY_COMPARE(stall.accepted, 1);
        if (!greeting.isEmpty())  // libssh has answered and waits for the key exchange
            QTRY_VERIFY(stall.received.contains("SSH-2.0-"));
        QTest::qWait(100);

        // Just one of the three overtakers makes a second task. It is kept here so that it lives
        // on until it is waited for at the end.
        std::optional<QCoro::Task<void>> newer;
        // In the last case the session is destroyed while its connect is still suspended. The task
        // held in "stalled" outlives it and must end with the same error as in the other two.
        if (overtaker == "disconnect")
            waitTask(session->disconnect());
        else if (overtaker == "newer connect")
            newer.emplace(connectAs(sshd->password()));
        else
            session.reset();
        QCOMPARE(failureOf(std::move(stalled), 15000), QStringLiteral("Connection closed"));
        // The end of the task does not prove that the socket is closed, so the peer's own count is
        // awaited.
        QTRY_COMPARE_WITH_TIMEOUT(stall.closed, 1, 15000);
        QVERIFY(!stall.received.contains("secret"));
        QVERIFY(questions.isEmpty());
        if (newer) {
            waitTask(std::move(*newer));
            QVERIFY(session->isConnected());
        }
    }

    // A server that stops in the middle of the opening, or only trickles, fails the connect once a
    // step outlasts its time limit, with the step named; nothing is left open.
    void stalledOpeningTimesOut_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<QString>("expected");
        // The expected text comes from the function that words the message, so the rows fix the
        // step and the limit but not the phrasing.
        const QString kex = SshConnection::stepTimedOut("during the key exchange", std::chrono::milliseconds(500));
        QTest::newRow("silent after its identification") << "silent" << 500 << kex;
        // Something arrives every 100 ms here, so a limit that starts anew with each byte would
        // never run out. It has to cover the step as a whole.
        QTest::newRow("a key-exchange byte every 100 ms") << "trickle" << 500 << kex;
        // The real server's own steps must fit in the limit on a busy machine.
        QTest::newRow("server stopped before the authentication")
            << "stopped" << 3000
            << SshConnection::stepTimedOut("during authentication", std::chrono::milliseconds(3000));
        QTest::newRow("SFTP server never answers its start")
            << "mute sftp" << 3000
            << SshConnection::stepTimedOut("waiting for the SFTP server to start", std::chrono::milliseconds(3000));
    }
    void stalledOpeningTimesOut()
    {
        QFETCH(QString, peer);
        QFETCH(int, limitMs);
        QFETCH(QString, expected);
        SshOptions options = session->connectionOptions();
        // The options are read, changed and set before the connect. The session is new for each
        // row, so the short limit does not reach other tests.
        options.stepTimeout = std::chrono::milliseconds(limitMs);
        session->setConnectionOptions(options);
        // The optional holders keep whichever peer a row needs alive until the end of the
        // function; "server" points to the shared server unless the mute one replaces it.
        std::optional<StallingServer> stall;
        SshdFixture *server = sshd.get();
        std::optional<SshdFixture> mute;
        if (peer == "silent" || peer == "trickle") {
            stall.emplace("SSH-2.0-Stall\r\n", peer == "trickle" ? slowKeyExchange() : QByteArray());
            QVERIFY(stall->server.isListening());
        } else if (peer == "mute sftp") {
            mute.emplace();
            // Reads all and answers nothing; ends when the connection goes, unlike a sleep left behind.
            mute->setSftpSubsystem("/bin/dd", {"of=/dev/null", "status=none"});
            QUELM_START_SSHD(*mute);
            server = &*mute;
        } else {
            // Holding the host-key question stops the connect at a known point: the key exchange
            // has delivered the key, and the authentication has not begun.
            holdAnswer = true;
        }
        const int port = stall ? stall->server.serverPort() : server->port();
        auto connecting = session->connect("127.0.0.1", port, server->user(), server->password(), confirm());
        if (peer == "stopped") {
            QTRY_COMPARE_WITH_TIMEOUT(questions.size(), 1, 30000);
            // The server's side is halted while the question is open and the answer comes after
            // that, so the authentication request meets a peer that no longer reacts.
            server->stopConnections();
            emit hostKeyAnswered();
        }
        QCOMPARE(failureOf(std::move(connecting), 60000), expected);
        QVERIFY(!session->isConnected());
        if (stall)
            QTRY_COMPARE_WITH_TIMEOUT(stall->closed, 1, 5000);
        if (peer == "stopped") {
            // The server is shared with later tests, so no halted connection may stay behind. It
            // is woken first, as a stopped process does not handle an ordinary signal until it is
            // continued.
            server->continueConnections();
            server->killConnections();
        }
    }

    // The user answers the host-key question only after Disconnect: the answer changes nothing.
    void hostKeyAnsweredAfterDisconnect()
    {
        // Keeps the question open so that the disconnect falls between the question and its
        // answer.
        holdAnswer = true;
        const qsizetype logStart = sshd->logText().size();
        auto connecting = connectAs(sshd->password());
        QTRY_COMPARE(questions.size(), 1);
        waitTask(session->disconnect());
        // The connect ends while the question is still unanswered, so it must not wait for the
        // user.
        QCOMPARE(failureOf(std::move(connecting), 15000), QStringLiteral("Connection closed"));
        // Resumes the waiting coroutine, which now returns true for a connect that has already
        // failed.
        emit hostKeyAnswered();  // yes, too late
        QTRY_VERIFY_WITH_TIMEOUT(sshd->logText().mid(logStart).contains("Connection closed by"), 5000);
        // Gives a late login attempt time to reach the log; without the pause the checks for its
        // absence could pass too early.
        QTest::qWait(200);
        const QString log = sshd->logText().mid(logStart);
        QVERIFY2(!log.contains("userauth-request"), qPrintable(log));
        QVERIFY2(!log.contains("method password"), qPrintable(log));
        // The late yes must not store the key either, or the next connect would accept it without
        // asking.
        QVERIFY(!store->find(sshd->host(), sshd->port()));
        QVERIFY(!session->isConnected());
        QCOMPARE(questions.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSftpSessionSshd)
#include "tst_sftp_session_sshd.moc"
