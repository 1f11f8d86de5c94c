// Connect, refresh and disconnect through the connection control, against a real OpenSSH server.
#include "fixtures/connection_units.h"
#include "fixtures/sshd_fixture.h"
#include "fixtures/test_data.h"
#include "fixtures/wait.h"
#include "panes/panes.h"
#include "remote_ops/remote_ops.h"

#include <QDir>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// Runs the control through whole connections and checks what it leaves in the listing, the session
// and the notifications. One server serves the whole class, while init() builds a fresh set of
// units before each test row and cleanup() takes it down. A test fills the fields with fill(),
// then runs the task from connect(), refreshRemote() or disconnect() to its end with waitTask().
// Where the state in between matters, the task is kept in a variable and waited for later. Changes
// made directly through changeForTest() stand in for the user's navigation and selection.
class TestConnection : public QObject {
    Q_OBJECT

    std::unique_ptr<SshdFixture> sshd;
    std::unique_ptr<ConnectionUnits> units;
    // Appended by the lambda in init(). After a clear(), an empty list means that the listing has
    // signalled no change since.
    QList<QPair<bool, QString>> statuses;  // (_loading, _status) at each change of the listing

    // The blanks around the host and before the user name are deliberate: a test that expects a
    // connection thereby also requires that they are ignored. The password goes in unchanged.
    void fill(const QString &password)
    {
        units->fields._hostInput()->setText("  " + sshd->host() + " ");
        units->fields._portInput()->setText(QString::number(sshd->port()));
        units->fields._userInput()->setText(" " + sshd->user());
        units->fields._passInput()->setText(password);
    }

private slots:
    void initTestCase()
    {
        sshd = std::make_unique<SshdFixture>();
        QUELM_START_SSHD(*sshd);
    }
    void init()
    {
        units = std::make_unique<ConnectionUnits>();
        // Accepts the host key by default. The units are new for each row, so a test that replaces
        // this answer does not affect the next one.
        units->ui.confirmAnswer = [](const QString &) { return true; };
        statuses.clear();
        // Connected without a receiver object, so the connection lasts as long as the listing,
        // which goes with its units. The next init() has to connect again.
        QObject::connect(&units->listing, &RemoteListing::changed, [this] {
            statuses.append({units->listing._loading(), statusText(units->listing._status())});
        });
    }
    void cleanup()
    {
        // The units go first, so that objects they hand to deleteLater() on the way down are
        // deleted by the flush and not during the next test.
        units.reset();
        flushDeferredDeletes();
    }

    void connectListsTheStartDirectory()
    {
        fill(sshd->password());
        // Kept instead of waited for: the status and the loading flag must already be set when
        // connect() returns, before the event loop runs again.
        auto connecting = units->connection.connect();
        QCOMPARE(statusText(units->listing._status()), QStringLiteral("Connecting…"));
        QVERIFY(units->listing._loading());
        waitTask(std::move(connecting));
        QCOMPARE(statusText(units->listing._status()), QStringLiteral("Connected"));
        QVERIFY(!units->listing._loading());
        QCOMPARE(units->listing._remotePath(), "/home/" + sshd->user());
        QVERIFY(units->snacks.isEmpty());
        // The host-key question named host, port, algorithm and fingerprint.
        QCOMPARE(units->ui.asked.size(), 1);
        QVERIFY(units->ui.asked[0].contains(sshd->host())
                && units->ui.asked[0].contains(QString::number(sshd->port())));
        QVERIFY(units->ui.asked[0].contains("ssh-ed25519") && units->ui.asked[0].contains("SHA256:"));
        // Reads the server's home directory straight from the local disk. Hidden and System bring
        // in dot files and special entries, which the remote listing is expected to count too; "."
        // and ".." are left out on both sides.
        const QStringList home = QDir("/home/" + sshd->user())
                                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QCOMPARE(units->listing._remoteEntries().size(), home.size());
        // Retried because the change signal may arrive after the task has ended. The isEmpty()
        // test keeps last() from running on an empty list.
        QTRY_VERIFY(!statuses.isEmpty() && statuses.last() == qMakePair(false, QStringLiteral("Connected")));
    }

    void vanishedFolderFallsBackToTheStartDirectory()
    {
        fill(sshd->password());
        waitTask(units->connection.connect());
        const QString dir = sshd->serverDir("vanishing");
        units->listing.changeForTest([&](auto f) { f._remotePath = dir; });
        waitTask(units->connection.refreshRemote());
        // Selected only after the folder was listed successfully, so it is the fallback below that
        // must clear the selection.
        units->listing.changeForTest([&](auto f) { f.selection.insert("x"); });
        QDir(dir).removeRecursively();
        waitTask(units->connection.refreshRemote());
        const QString start = "/home/" + sshd->user();
        QCOMPARE(units->listing._remotePath(), start);
        QVERIFY(units->listing._selRemote().isEmpty());
        QCOMPARE(units->snacks,
                 QStringList{QStringLiteral("Path \"%1\" was not found. Switched to: %2").arg(dir, start)});
        QVERIFY(!units->listing._loading());
    }

    void wrongPasswordReportsAndStaysNotConnected()
    {
        fill("not the password");
        waitTask(units->connection.connect());
        QCOMPARE(statusText(units->listing._status()), QStringLiteral("Not connected"));
        QVERIFY(!units->listing._loading());
        QVERIFY(!units->session.isConnected());
        QCOMPARE(units->snacks, QStringList{"Connection/list failed: All authentication methods failed"});
    }

    void declinedHostKeyFails()
    {
        // Set before connect(), which asks the question while it runs.
        units->ui.confirmAnswer = [](const QString &) { return false; };
        fill(sshd->password());
        waitTask(units->connection.connect());
        QCOMPARE(statusText(units->listing._status()), QStringLiteral("Not connected"));
        // A declined key must not be remembered, or the next connect would find it as known.
        QVERIFY(!units->hosts.find(sshd->host(), sshd->port()));
    }

    void disconnectThenRefreshDoesNothing()
    {
        fill(sshd->password());
        waitTask(units->connection.connect());
        units->listing.changeForTest([&](auto f) { f.selection.insert("a"); });
        const QString path = units->listing._remotePath();
        waitTask(units->connection.disconnect());
        QCOMPARE(statusText(units->listing._status()), QStringLiteral("Disconnected"));
        QVERIFY(units->listing._remoteEntries().isEmpty() && units->listing._selRemote().isEmpty());
        QCOMPARE(units->listing._remotePath(), path);
        statuses.clear();
        // Delivers the notifications still queued from the disconnect. They are then discarded, so
        // whatever is recorded afterwards comes from refreshRemote().
        QCoreApplication::processEvents();
        statuses.clear();
        waitTask(units->connection.refreshRemote());
        QTest::qWait(20);
        QVERIFY(statuses.isEmpty());  // no flag, no redraw
        QVERIFY(units->snacks.isEmpty());
        QVERIFY(!units->listing._loading());
    }

    // A connect that hangs after the server's identification ends by Disconnect at once, or by
    // itself once the step's time runs out, saying why; either way nothing stays open.
    void hangingConnectEnds_data()
    {
        QTest::addColumn<bool>("pressDisconnect");
        QTest::newRow("Disconnect pressed") << true;
        QTest::newRow("time-out") << false;
    }
    void hangingConnectEnds()
    {
        QFETCH(bool, pressDisconnect);
        // Listens on a free port picked by the system. Only the port field is redirected to it
        // below, so the fixture's host must lead to the loopback address.
        QTcpServer stall;
        QVERIFY(stall.listen(QHostAddress::LocalHost));
        // Becomes null by itself when the socket is deleted, which the check for a closed
        // connection relies on.
        QPointer<QTcpSocket> peer;
        QObject::connect(&stall, &QTcpServer::newConnection, [&] {
            peer = stall.nextPendingConnection();
            peer->write("SSH-2.0-Stall\r\n");
        });
        SshOptions options;
        // At 600,000 ms the step cannot time out within the test, so only Disconnect can end that
        // row. The 300 ms of the other row appear as "0.3 s" in the expected message.
        options.stepTimeout = std::chrono::milliseconds(pressDisconnect ? 600'000 : 300);
        units->session.setConnectionOptions(options);
        fill(sshd->password());
        units->fields._portInput()->setText(QString::number(stall.serverPort()));
        auto connecting = units->connection.connect();
        QTRY_VERIFY(peer);
        // Gives the identification time to arrive, yet stays below 300 ms, so the time-out row is
        // still connecting at the next check.
        QTest::qWait(100);
        QCOMPARE(statusText(units->listing._status()), QStringLiteral("Connecting…"));
        QVERIFY(units->listing._loading());
        if (pressDisconnect) {
            // Waited for before the connect task, to show that Disconnect finishes while that task
            // is still outstanding.
            waitTask(units->connection.disconnect(), 5000);
            QCOMPARE(statusText(units->listing._status()), QStringLiteral("Disconnected"));
            QVERIFY(!units->listing._loading());
        }
        waitTask(std::move(connecting), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!peer || peer->state() != QAbstractSocket::ConnectedState, 5000);
        QVERIFY(!units->session.isConnected());
        QVERIFY(!units->listing._loading());
        if (pressDisconnect) {
            // The connect that ends late must neither replace "Disconnected" with "Not connected"
            // nor report a failure of its own.
            QCOMPARE(statusText(units->listing._status()), QStringLiteral("Disconnected"));
            QTest::qWait(100);
            QVERIFY(units->snacks.isEmpty());
        } else {
            QCOMPARE(statusText(units->listing._status()), QStringLiteral("Not connected"));
            QTRY_COMPARE(units->snacks,
                         QStringList{"Connection/list failed: Timed out during the key exchange: the server made no "
                                     "progress for 0.3 s"});
        }
    }

    // A listing that ends after a newer one, or after Disconnect, stores nothing: the rows stay
    // those of the shown folder, and a delete afterwards hits the entry of that folder only.
    void lateListingIsDropped_data()
    {
        QTest::addColumn<bool>("byDisconnect");
        QTest::newRow("overtaken by a newer listing") << false;
        QTest::newRow("overtaken by disconnect") << true;
    }
    void lateListingIsDropped()
    {
        QFETCH(bool, byDisconnect);
        // Both work on members of the units. As locals they are destroyed before cleanup() resets
        // those units.
        ServerPaneControl serverPane(units->services, units->session, units->listing, units->connection);
        RemoteOps remoteOps(units->services, units->session, units->listing, units->connection);
        fill(sshd->password());
        waitTask(units->connection.connect());
        const QString parent = sshd->serverDir("race");
        QVERIFY(QDir(parent).mkdir("big"));
        // 20,000 files make the listing of "big" slow enough to be overtaken.
        for (int i = 0; i < 20000; ++i)
            writeWholeFile(QStringLiteral("%1/big/f%2").arg(parent).arg(i), {});
        // The same name in both folders makes a delete in the wrong folder visible.
        writeWholeFile(parent + "/big/same.txt", "big");
        writeWholeFile(parent + "/same.txt", "parent");
        writeWholeFile(parent + "/other.txt", "x");
        sshd->chownToTestUser(parent);
        units->listing.changeForTest([&](auto f) { f._remotePath = parent; });
        waitTask(units->connection.refreshRemote());
        // Drops notices from the preparation, so that the checks below cover the race alone.
        units->snacks.clear();

        // Into "big", then Up (or Disconnect) at once.
        units->listing.changeForTest([&](auto f) { f._remotePath = parent + "/big"; });
        auto slow = units->connection.refreshRemote();
        if (byDisconnect) {
            waitTask(units->connection.disconnect());
            waitTask(std::move(slow));
            QCOMPARE(statusText(units->listing._status()), QStringLiteral("Disconnected"));
            QVERIFY(units->listing._remoteEntries().isEmpty());
            QVERIFY(!units->listing._loading());
            QVERIFY(units->snacks.isEmpty());
            return;
        }
        serverPane.goUp();
        QCOMPARE(units->listing._remotePath(), parent);
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(), (QStringList{"big", "other.txt", "same.txt"}), 20000);
        QTRY_VERIFY(!units->listing._loading());
        // Only now is the older listing sure to have ended. Had it stored its result, the rows
        // would be the 20,001 entries of "big" instead of these three.
        waitTask(std::move(slow));
        QCOMPARE(rowNames(), (QStringList{"big", "other.txt", "same.txt"}));
        QCOMPARE(units->listing._remotePath(), parent);
        QVERIFY(units->snacks.isEmpty());

        units->ui.confirmAnswer = [](const QString &) { return true; };
        // rowNames() keeps the order of the entries, so the index found there, 2 here, is valid in
        // the listing as well.
        waitTask(remoteOps.deleteEntry(units->listing._remoteEntries().at(rowNames().indexOf("same.txt"))));
        QVERIFY(!QFile::exists(parent + "/same.txt"));
        QVERIFY(QFile::exists(parent + "/big/same.txt"));
    }

    // A connection that dies under a connected window shows as lost: as after Disconnect, with
    // one notification that says why.
    void lostConnectionShowsAsDisconnected_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("server process killed") << true;
        QTest::newRow("server process stopped") << false;
    }
    void lostConnectionShowsAsDisconnected()
    {
        QFETCH(bool, killed);
        SshOptions options;
        // Set before connecting. A short interval lets a silent server be noticed well within the
        // 10 seconds allowed below.
        options.keepAliveInterval = std::chrono::milliseconds(200);
        units->session.setConnectionOptions(options);
        fill(sshd->password());
        waitTask(units->connection.connect());
        QCOMPARE(statusText(units->listing._status()), QStringLiteral("Connected"));
        QVERIFY(!units->listing._remoteEntries().isEmpty());
        units->listing.changeForTest([&](auto f) { f.selection.insert(units->listing._remoteEntries().first().name); });
        // Killed processes close the connection, while stopped ones leave it open but silent, so
        // that only unanswered keep-alives can reveal the loss.
        if (killed)
            sshd->killConnections();
        else
            sshd->stopConnections();
        QTRY_COMPARE_WITH_TIMEOUT(statusText(units->listing._status()), QStringLiteral("Disconnected"), 10000);
        QVERIFY(units->listing._remoteEntries().isEmpty() && units->listing._selRemote().isEmpty());
        QVERIFY(!units->session.isConnected());
        QTRY_COMPARE(units->snacks.size(), 1);
        QVERIFY2(units->snacks.first().startsWith("Connection lost"), qPrintable(units->snacks.first()));
        if (!killed)
            QCOMPARE(units->snacks.first(), QStringLiteral("Connection lost: the server stopped answering"));
        // Five keep-alive intervals, time enough for a repeated notice to show up.
        QTest::qWait(1000);
        QCOMPARE(units->snacks.size(), 1);  // said once
        // Ends the stopped processes as well, since the server outlives this row.
        sshd->killConnections();
    }

private:
    QStringList rowNames() const
    {
        QStringList out;
        for (const RemoteEntry &e : std::as_const(units->listing._remoteEntries()))
            out << e.name;
        return out;
    }
};

// Runs on a QCoreApplication, without a display. The .moc include is needed because the Q_OBJECT
// class is declared in a source file.
QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"
