// The session against a real OpenSSH server on loopback.
#include "fixtures/sshd_fixture.h"
#include "fixtures/test_data.h"
#include "fixtures/wait.h"
#include "platform/known_hosts.h"
#include "session/sftp_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TestSftpSessionSshd : public QObject {
    Q_OBJECT

    std::unique_ptr<SshdFixture> sshd;
    std::unique_ptr<QTemporaryDir> local;
    std::unique_ptr<FileKnownHostsStore> store;
    std::unique_ptr<SftpSession> session;
    QStringList questions;  // "host port algorithm fingerprint" of every host-key question
    bool answer = true;

    SftpSession::ConfirmHostKey confirm()
    {
        return [this](QString host, int port, QString algorithm, QString fingerprint) -> QCoro::Task<bool> {
            questions << QStringLiteral("%1 %2 %3 %4").arg(host).arg(port).arg(algorithm, fingerprint);
            co_return answer;
        };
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
        store = std::make_unique<FileKnownHostsStore>(local->filePath("known_hosts"));
        session = std::make_unique<SftpSession>(store.get());
        questions.clear();
        answer = true;
    }
    void cleanup()
    {
        session.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
        sshd->chownToTestUser(dir);
        QList<RemoteEntry> rows = waitTask(session->list(dir));
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows[0].isDir && rows[0].name == "a");
        QCOMPARE(rows[1].size, std::optional<qint64>(1));
    }

    void hostKeyAskedOnceThenKnown()
    {
        answer = false;
        const qsizetype logStart = sshd->logText().size();
        QVERIFY(failureOf(connectAs(sshd->password())) != "<no error>");
        QVERIFY(!session->isConnected());
        QCOMPARE(questions.size(), 1);
        QVERIFY(!store->find(sshd->host(), sshd->port()));
        QVERIFY(!sshd->logText().mid(logStart).contains("method password"));  // no password was sent

        answer = true;
        waitTask(connectAs(sshd->password()));
        QCOMPARE(questions.size(), 2);
        const QString expected = QStringLiteral("%1 %2 ").arg(sshd->host()).arg(sshd->port());
        QVERIFY2(questions[1].startsWith(expected + "ssh-ed25519 SHA256:"), qPrintable(questions[1]));
        QCOMPARE(store->find(sshd->host(), sshd->port())->key, sshd->hostKeyBlob("ed25519"));

        // A new store object on the same file: known, so no question.
        FileKnownHostsStore again(local->filePath("known_hosts"));
        SftpSession second(&again);
        waitTask(second.connect(sshd->host(), sshd->port(), sshd->user(), sshd->password(), confirm()));
        QCOMPARE(questions.size(), 2);
        waitTask(second.disconnect());
    }

    void changedHostKeyRefusedWithoutQuestion()
    {
        waitTask(connectAs(sshd->password()));
        const QByteArray before = readWholeFile(local->filePath("known_hosts"));
        QString error;
        QVERIFY2(sshd->restartWithNewHostKeys(&error), qPrintable(error));
        QString failure = failureOf(connectAs(sshd->password()));
        QVERIFY2(failure.contains("host key") && failure.contains("changed"), qPrintable(failure));
        QCOMPARE(questions.size(), 1);
        QVERIFY(!session->isConnected());
        QCOMPARE(readWholeFile(local->filePath("known_hosts")), before);
    }

    void wrongPasswordTriesNoneThenFails()
    {
        waitTask(connectAs(sshd->password()));
        QVERIFY(session->isConnected());
        QCOMPARE(failureOf(connectAs("wrong password")), QStringLiteral("All authentication methods failed"));
        QVERIFY(!session->isConnected());  // not back on the old connection either
        const QString log = sshd->logText();
        const qsizetype password = log.lastIndexOf("method password");
        QVERIFY(password >= 0);
        QVERIFY2(log.indexOf("method none", password) > password, qPrintable(log.mid(password - 200)));
    }

    void removeTreeOnRealTreeStopsAtFirstError()
    {
        waitTask(connectAs(sshd->password()));
        const QString dir = sshd->serverDir("tree");
        QDir(dir).mkpath("F/S/locked");
        writeWholeFile(dir + "/F/S/s1", "1");
        writeWholeFile(dir + "/F/G", "2");
        writeWholeFile(dir + "/F/S/locked/stuck", "3");
        sshd->chownToTestUser(dir);
        // A folder the user may not change: its file cannot be removed.
        QVERIFY(::chown(QFile::encodeName(dir + "/F/S/locked").constData(), 0, 0) == 0);
        QString failure = failureOf(session->removeTree(dir + "/F"));
        QVERIFY2(failure.endsWith("(code 3)"), qPrintable(failure));
        // Depth first, one request at a time: the locked folder came first and stopped everything.
        QVERIFY(QFile::exists(dir + "/F/S/s1"));
        QVERIFY(QFile::exists(dir + "/F/G"));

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
        QTest::newRow("a few MB") << qsizetype(5 * 1024 * 1024 + 3);
    }
    void transfersAreExact()
    {
        QFETCH(qsizetype, size);
        waitTask(connectAs(sshd->password()));
        const QString dir = sshd->serverDir("transfer");
        const QByteArray content = testBytes(size, uint(size) + 3);
        writeWholeFile(local->filePath("src"), content);
        auto up = std::make_shared<TransferItem>(TransferItem::Up, "src", size);
        waitTask(session->uploadFile(local->filePath("src"), dir + "/f", up, {}));
        QCOMPARE(up->status, TransferItem::Done);
        QCOMPARE(readWholeFile(dir + "/f"), content);

        auto down = std::make_shared<TransferItem>(TransferItem::Down, "f", size);
        waitTask(session->downloadFile(dir + "/f", local->filePath("back"), down, {}));
        QCOMPARE(down->status, TransferItem::Done);
        QCOMPARE(readWholeFile(local->filePath("back")), content);
    }

    void cancelBeforeFirstBlock()
    {
        waitTask(connectAs(sshd->password()));
        const QString dir = sshd->serverDir("cancel");
        writeWholeFile(dir + "/f", testBytes(300000));
        sshd->chownToTestUser(dir);
        auto down = std::make_shared<TransferItem>(TransferItem::Down, "f", 300000);
        down->cancelRequested = true;
        waitTask(session->downloadFile(dir + "/f", local->filePath("f"), down, {}));
        QCOMPARE(down->status, TransferItem::Cancelled);
        QCOMPARE(QFileInfo(local->filePath("f")).size(), 0);
    }

    void reconnectFailsPendingRequestsPromptly()
    {
        waitTask(connectAs(sshd->password()));
        const QString dir = sshd->serverDir("reconnect");
        writeWholeFile(dir + "/big", testBytes(32 * 1024 * 1024));
        sshd->chownToTestUser(dir);
        auto item = std::make_shared<TransferItem>(TransferItem::Down, "big", 32 * 1024 * 1024);
        auto transfer = session->downloadFile(dir + "/big", local->filePath("big"), item, {});
        waitTask(connectAs(sshd->password()));  // the old channel closes under the transfer
        QVERIFY(session->isConnected());
        QCOMPARE(failureOf(std::move(transfer), 10000), QStringLiteral("Connection closed"));
        QCOMPARE(item->status, TransferItem::Failed);
        QCOMPARE(waitTask(session->list(dir)).size(), 1);  // the new connection works
    }

    void serverKilledMidTransferFails()
    {
        waitTask(connectAs(sshd->password()));
        const QString dir = sshd->serverDir("killed");
        writeWholeFile(dir + "/big", testBytes(64 * 1024 * 1024));
        sshd->chownToTestUser(dir);
        auto item = std::make_shared<TransferItem>(TransferItem::Down, "big", 64 * 1024 * 1024);
        bool killed = false;
        auto task = session->downloadFile(dir + "/big", local->filePath("big"), item, [&](qint64 done, qint64) {
            if (!killed && done >= 1024 * 1024) {
                killed = true;
                sshd->killConnections();
            }
        });
        QString failure = failureOf(std::move(task), 30000);
        QVERIFY2(failure != "<no error>" && !failure.contains("did not finish"), qPrintable(failure));
        QCOMPARE(item->status, TransferItem::Failed);
        // Later requests fail at once too.
        QVERIFY(failureOf(session->list(dir), 10000) != "<no error>");
    }
};

QTEST_GUILESS_MAIN(TestSftpSessionSshd)
#include "tst_sftp_session_sshd.moc"
