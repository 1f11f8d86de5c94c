// The SFTP client against Debian's real sftp-server program over a pipe.
#include "fixtures/peer_transports.h"
#include "fixtures/test_data.h"
#include "fixtures/wait.h"
#include "fixtures/watched_copy.h"
#include "platform/known_hosts.h"
#include "session/sftp_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Drives SftpSession against a real sftp-server process and checks the outcome on disk. Both ends
// share one file system, so a test prepares and inspects the server's side with plain file calls
// in one temporary folder and the client's side in another. init() gives each test new folders and
// a connected session, and cleanup() ends the session. Session calls return tasks: waitTask() runs
// one to its end and hands back its result, while failureOf() gives the error text, or "<no
// error>" if there was none.
class TestSftpServerPipe : public QObject {
    Q_OBJECT

    MemoryKnownHostsStore store;
    // Built with a pointer to store, so it is declared after it: members are destroyed in reverse
    // order and the session goes first.
    std::unique_ptr<SftpSession> session;
    std::unique_ptr<QTemporaryDir> server;  // the server's side of the disk
    std::unique_ptr<QTemporaryDir> local;

    // The path is absolute and names the same file for the test's own disk calls and for requests
    // sent to the server.
    QString onServer(const QString &name) const { return server->filePath(name); }

private slots:
    // Qt Test runs this before each test. failuresLeaveSidesAsThePartsSay() also calls it by hand
    // to get a connected session back.
    void init()
    {
        if (!QFileInfo::exists(QStringLiteral("/usr/lib/openssh/sftp-server")))
            QSKIP("sftp-server is not installed (Debian package openssh-sftp-server)");
        server = std::make_unique<QTemporaryDir>();
        local = std::make_unique<QTemporaryDir>();
        session = std::make_unique<SftpSession>(&store);
        auto transport = std::make_unique<ProcessTransport>();
        // start() is checked while the test still owns the transport; the move below hands it to
        // the session and leaves this pointer empty.
        QVERIFY(transport->start());
        waitTask(session->connectOver(std::move(transport)));
    }
    void cleanup()
    {
        // The session ends before the next init() replaces the folders it was working in.
        session.reset();
        flushDeferredDeletes();
    }

    void listSortsAndDescribesEntries()
    {
        QDir d(server->path());
        d.mkdir("Zeta");
        writeWholeFile(onServer("b.txt"), "bb");
        writeWholeFile(onServer("A"), "");
        writeWholeFile(onServer("a.txt"), testBytes(70000));
        QFile::link(onServer("Zeta"), onServer("link-to-dir"));
        {
            // QFile sets times only on an open file. The time is set after the content, because a
            // later write would change it again, and the block closes the file before the listing.
            QFile f(onServer("a.txt"));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::fromSecsSinceEpoch(1709370303), QFileDevice::FileModificationTime));
        }

        QList<RemoteEntry> rows = waitTask(session->list(server->path())).toList();
        QStringList names;
        for (const RemoteEntry &e : rows)
            names << e.name;
        // Folders come first, so "Zeta" stands before "A". The link is not counted as a folder,
        // although it points to one, and sorts among the files.
        QCOMPARE(names, (QStringList{"Zeta", "A", "a.txt", "b.txt", "link-to-dir"}));
        QVERIFY(rows[0].isDir);
        QVERIFY(!rows[4].isDir);  // directory reads report the link itself
        QCOMPARE(rows[2].size, std::optional<qint64>(70000));
        QCOMPARE(rows[2].modified->toSecsSinceEpoch(), 1709370303);
        QCOMPARE(rows[2].modified->timeSpec(), Qt::LocalTime);
    }

    void startDirectoryAndMissingPaths()
    {
        // A child process inherits the working directory, so the server's idea of where it starts
        // is the test's own current folder.
        QCOMPARE(waitTask(session->pickStartDir(QStringLiteral("nobody"))), QDir::currentPath());
        QString missing = onServer("missing");
        QString error = failureOf(session->list(missing));
        // The server's own wording stands between this start and the code at the end, so the two
        // ends are checked apart. Code 2 is SFTP's "no such file".
        QVERIFY2(error.startsWith(QStringLiteral("Exception: Could not read \"%1\": ").arg(missing)),
                 qPrintable(error));
        QVERIFY2(error.endsWith(QStringLiteral("(code 2)")), qPrintable(error));
    }

    void mkdirRenameRemoveAndRemoveTree()
    {
        waitTask(session->mkdir(onServer("F")));
        waitTask(session->mkdir(onServer("F/S")));
        writeWholeFile(onServer("F/S/s1"), "1");
        writeWholeFile(onServer("F/G"), "2");
        writeWholeFile(onServer("x"), "3");
        // The protocol version OpenSSH speaks has no code for a folder that already exists, so the
        // answer is the general failure, 4.
        QVERIFY(failureOf(session->mkdir(onServer("F"))).endsWith(QStringLiteral("(code 4)")));

        waitTask(session->rename(onServer("x"), onServer("F/S/x")));
        QVERIFY(QFile::exists(onServer("F/S/x")) && !QFile::exists(onServer("x")));
        waitTask(session->remove(onServer("F/G")));
        QVERIFY(!QFile::exists(onServer("F/G")));
        QVERIFY(failureOf(session->remove(onServer("F/G"))).endsWith(QStringLiteral("(code 2)")));

        waitTask(session->removeTree(onServer("F")));
        QVERIFY(!QFileInfo::exists(onServer("F")));
        writeWholeFile(onServer("single"), "s");
        // removeTree() has to accept a plain file as its root, not just a folder.
        waitTask(session->removeTree(onServer("single")));
        QVERIFY(!QFileInfo::exists(onServer("single")));
    }

    void transfersAreExact_data()
    {
        QTest::addColumn<qsizetype>("size");
        // One progress call is expected per block of 65536 bytes. The last row has 3158073 bytes,
        // which is 48 full blocks and a rest, so 49 calls; an empty file makes none.
        QTest::addColumn<int>("callbacks");
        QTest::newRow("empty") << qsizetype(0) << 0;
        QTest::newRow("one block") << qsizetype(65536) << 1;
        QTest::newRow("one block and a byte") << qsizetype(65537) << 2;
        QTest::newRow("a few MB") << qsizetype(3 * 1024 * 1024 + 12345) << 49;
    }
    void transfersAreExact()
    {
        QFETCH(qsizetype, size);
        QFETCH(int, callbacks);
        const QByteArray content = testBytes(size, uint(size));
        writeWholeFile(onServer("src"), content);
        // The old text is 26 bytes long, so in the empty row a copy that did not cut the file
        // would leave it visible.
        writeWholeFile(local->filePath("down"), "old content to be replaced");

        auto down = std::make_shared<WatchedCopy>();
        QList<QPair<qint64, qint64>> calls;
        // The lambda refers to local variables, so the copy must have ended before this function
        // returns; waitTask() below sees to that.
        down->onProgress = [&] { calls.append({down->doneBytes(), down->totalBytes()}); };
        waitTask(session->downloadFile(onServer("src"), local->filePath("down"), down));
        QCOMPARE(readWholeFile(local->filePath("down")), content);
        QCOMPARE(down->status(), CopyControl::Status::Done);
        QCOMPARE(down->doneBytes(), qint64(size));
        QCOMPARE(calls.size(), callbacks);
        // An empty file makes no calls, and last() must not be used on an empty list.
        if (callbacks)
            QCOMPARE(calls.last(), qMakePair(qint64(size), qint64(size)));

        writeWholeFile(onServer("up"), "old content to be replaced");
        auto up = std::make_shared<WatchedCopy>();
        // Sends back the file just downloaded, so the content has crossed the pipe in both
        // directions.
        waitTask(session->uploadFile(local->filePath("down"), onServer("up"), up));
        QCOMPARE(readWholeFile(onServer("up")), content);
        QCOMPARE(up->status(), CopyControl::Status::Done);
        QCOMPARE(up->doneBytes(), qint64(size));
    }

    // A cancelled download keeps the old local file; an upload has emptied the server's already.
    void cancelBeforeFirstBlock()
    {
        writeWholeFile(onServer("src"), testBytes(200000));
        writeWholeFile(local->filePath("down"), "old");
        auto down = std::make_shared<WatchedCopy>();
        down->cancel();
        // waitTask() and not failureOf(): a cancelled copy ends its task normally and tells of the
        // cancel through its status.
        waitTask(session->downloadFile(onServer("src"), local->filePath("down"), down));
        QCOMPARE(down->status(), CopyControl::Status::Cancelled);
        QCOMPARE(down->doneBytes(), 0);
        QCOMPARE(readWholeFile(local->filePath("down")), QByteArray("old"));

        auto up = std::make_shared<WatchedCopy>();
        up->cancel();
        writeWholeFile(local->filePath("big"), testBytes(200000));
        waitTask(session->uploadFile(local->filePath("big"), onServer("src"), up));
        QCOMPARE(up->status(), CopyControl::Status::Cancelled);
        QCOMPARE(QFileInfo(onServer("src")).size(), 0);
    }

    void cancelWhileRunningStopsAfterOneBlock()
    {
        writeWholeFile(onServer("src"), testBytes(1000000));
        auto item = std::make_shared<WatchedCopy>();
        QStringList seen;
        item->onProgress = [&] {
            // Called from inside the progress call after the first of 16 blocks. The copy must
            // look at the flag before it counts another block, or doneBytes() would pass 65536.
            if (item->doneBytes() == 65536)  // the Cancel button
                item->cancel();
        };
        auto task = session->downloadFile(onServer("src"), local->filePath("down"), item);
        waitTask(std::move(task));
        QCOMPARE(item->status(), CopyControl::Status::Cancelled);
        QCOMPARE(item->doneBytes(), 65536);
    }

    void failuresLeaveSidesAsThePartsSay()
    {
        // Not connected: nothing is created locally.
        waitTask(session->disconnect());
        auto item = std::make_shared<WatchedCopy>();
        QCOMPARE(failureOf(session->downloadFile(onServer("x"), local->filePath("x"), item)),
                 QStringLiteral("Exception: Not connected"));
        QCOMPARE(item->status(), CopyControl::Status::Failed);
        QVERIFY(!QFile::exists(local->filePath("x")));
        // Replaces the folders as well as the session, so onServer() and local point to new, empty
        // places from here on.
        init();

        // A directory as the remote file fails on the server's answer.
        QDir(server->path()).mkdir("dir");
        item = std::make_shared<WatchedCopy>();
        QVERIFY(failureOf(session->downloadFile(onServer("dir"), local->filePath("d"), item)).contains("(code "));
        QCOMPARE(item->status(), CopyControl::Status::Failed);

        // A missing local file fails before the server's copy is touched.
        writeWholeFile(onServer("keep"), "precious");
        item = std::make_shared<WatchedCopy>();
        // The wording of a local open error is left open; what matters is that one is reported and
        // that the server's file keeps its content.
        QVERIFY(failureOf(session->uploadFile(local->filePath("nope"), onServer("keep"), item)) != "<no error>");
        QCOMPARE(item->status(), CopyControl::Status::Failed);
        QCOMPARE(readWholeFile(onServer("keep")), QByteArray("precious"));
    }

    void concurrentTransfersShareTheChannel()
    {
        QList<QByteArray> contents;
        QList<std::shared_ptr<WatchedCopy>> items;
        // A std::vector, because a QCoro task can be moved but not copied.
        std::vector<QCoro::Task<void>> tasks;
        for (int i = 0; i < 3; ++i) {
            // Length and content differ from file to file, so a reply handed to the wrong transfer
            // would show in the comparison.
            contents << testBytes(300000 + i, uint(i) + 11);
            writeWholeFile(onServer(QString("f%1").arg(i)), contents[i]);
            items << std::make_shared<WatchedCopy>();
            tasks.push_back(session->downloadFile(onServer(QString("f%1").arg(i)),
                                                  local->filePath(QString("f%1").arg(i)), items[i]));
        }
        // QCoro tasks start running when they are created, so the three downloads have already
        // begun when this listing is asked for. They write to the local folder and the server's
        // still holds three files.
        auto listing = waitTask(session->list(server->path()));
        QCOMPARE(listing.size(), 3);
        for (int i = 0; i < 3; ++i) {
            waitTask(std::move(tasks[size_t(i)]));
            QCOMPARE(readWholeFile(local->filePath(QString("f%1").arg(i))), contents[i]);
        }
    }
};

QTEST_GUILESS_MAIN(TestSftpServerPipe)
#include "tst_sftp_server_pipe.moc"
