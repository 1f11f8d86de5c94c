// Connect, refresh and disconnect from the window state, against a real OpenSSH server.
#include "fixtures/fake_platform.h"
#include "fixtures/scripted_ui.h"
#include "fixtures/sshd_fixture.h"
#include "fixtures/test_data.h"
#include "fixtures/wait.h"
#include "home/quelm_file_home_state.h"
#include "platform/known_hosts.h"

#include <QDir>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

class TestConnection : public QObject {
    Q_OBJECT

    std::unique_ptr<SshdFixture> sshd;
    ScriptedUi ui;
    MemoryKnownHostsStore hosts;
    std::unique_ptr<QuelmFileHomeState> state;
    QStringList snacks;
    QList<QPair<bool, QString>> statuses;  // (_loading, _status) at each redraw

    void fill(const QString &password)
    {
        state->fields()._hostInput()->setText("  " + sshd->host() + " ");
        state->fields()._portInput()->setText(QString::number(sshd->port()));
        state->fields()._userInput()->setText(" " + sshd->user());
        state->fields()._passInput()->setText(password);
    }

private slots:
    void initTestCase()
    {
        sshd = std::make_unique<SshdFixture>();
        QUELM_START_SSHD(*sshd);
    }
    void init()
    {
        ui = ScriptedUi();
        ui.confirmAnswer = [](const QString &) { return true; };
        state = std::make_unique<QuelmFileHomeState>(&ui, fakePlatform({&hosts}));
        state->services().setSnackDuration(1);
        snacks.clear();
        statuses.clear();
        QObject::connect(state.get(), &QuelmFileHomeState::snackChanged, [this] {
            if (state->services().currentSnack())
                snacks << *state->services().currentSnack();
        });
        QObject::connect(state.get(), &QuelmFileHomeState::changed, [this] {
            statuses.append({state->remoteListing()._loading(), statusText(state->remoteListing()._status())});
        });
    }
    void cleanup()
    {
        state.reset();
        flushDeferredDeletes();
    }

    void connectListsTheStartDirectory()
    {
        fill(sshd->password());
        auto connecting = state->connection().connect();
        QCOMPARE(statusText(state->remoteListing()._status()), QStringLiteral("Connecting…"));
        QVERIFY(state->remoteListing()._loading());
        waitTask(std::move(connecting));
        QCOMPARE(statusText(state->remoteListing()._status()), QStringLiteral("Connected"));
        QVERIFY(!state->remoteListing()._loading());
        QCOMPARE(state->remoteListing()._remotePath(), "/home/" + sshd->user());
        QVERIFY(snacks.isEmpty());
        // The host-key question named host, port, algorithm and fingerprint.
        QCOMPARE(ui.asked.size(), 1);
        QVERIFY(ui.asked[0].contains(sshd->host()) && ui.asked[0].contains(QString::number(sshd->port())));
        QVERIFY(ui.asked[0].contains("ssh-ed25519") && ui.asked[0].contains("SHA256:"));
        const QStringList home = QDir("/home/" + sshd->user())
                                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QCOMPARE(state->remoteListing()._remoteEntries().size(), home.size());
        QTRY_VERIFY(!statuses.isEmpty() && statuses.last() == qMakePair(false, QStringLiteral("Connected")));
    }

    void vanishedFolderFallsBackToTheStartDirectory()
    {
        fill(sshd->password());
        waitTask(state->connection().connect());
        const QString dir = sshd->serverDir("vanishing");
        state->remoteListing().changeForTest([&](auto f) { f._remotePath = dir; });
        waitTask(state->connection().refreshRemote());
        state->remoteListing().changeForTest([&](auto f) { f.selection.insert("x"); });
        QDir(dir).removeRecursively();
        waitTask(state->connection().refreshRemote());
        const QString start = "/home/" + sshd->user();
        QCOMPARE(state->remoteListing()._remotePath(), start);
        QVERIFY(state->remoteListing()._selRemote().isEmpty());
        QCOMPARE(snacks, QStringList{QStringLiteral("Path \"%1\" was not found. Switched to: %2").arg(dir, start)});
        QVERIFY(!state->remoteListing()._loading());
    }

    void wrongPasswordReportsAndStaysNotConnected()
    {
        fill("not the password");
        waitTask(state->connection().connect());
        QCOMPARE(statusText(state->remoteListing()._status()), QStringLiteral("Not connected"));
        QVERIFY(!state->remoteListing()._loading());
        QVERIFY(!state->_session().isConnected());
        QCOMPARE(snacks, QStringList{"Connection/list failed: All authentication methods failed"});
    }

    void declinedHostKeyFails()
    {
        MemoryKnownHostsStore fresh;
        state = std::make_unique<QuelmFileHomeState>(&ui, fakePlatform({&fresh}));
        ui.confirmAnswer = [](const QString &) { return false; };
        fill(sshd->password());
        waitTask(state->connection().connect());
        QCOMPARE(statusText(state->remoteListing()._status()), QStringLiteral("Not connected"));
        QVERIFY(!fresh.find(sshd->host(), sshd->port()));
    }

    void disconnectThenRefreshDoesNothing()
    {
        fill(sshd->password());
        waitTask(state->connection().connect());
        state->remoteListing().changeForTest([&](auto f) { f.selection.insert("a"); });
        const QString path = state->remoteListing()._remotePath();
        waitTask(state->connection().disconnect());
        QCOMPARE(statusText(state->remoteListing()._status()), QStringLiteral("Disconnected"));
        QVERIFY(state->remoteListing()._remoteEntries().isEmpty() && state->remoteListing()._selRemote().isEmpty());
        QCOMPARE(state->remoteListing()._remotePath(), path);
        statuses.clear();
        QCoreApplication::processEvents();
        statuses.clear();
        waitTask(state->connection().refreshRemote());
        QTest::qWait(20);
        QVERIFY(statuses.isEmpty());  // no flag, no redraw
        QVERIFY(snacks.isEmpty());
        QVERIFY(!state->remoteListing()._loading());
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
        QTcpServer stall;
        QVERIFY(stall.listen(QHostAddress::LocalHost));
        QPointer<QTcpSocket> peer;
        QObject::connect(&stall, &QTcpServer::newConnection, [&] {
            peer = stall.nextPendingConnection();
            peer->write("SSH-2.0-Stall\r\n");
        });
        SshOptions options;
        options.stepTimeout = std::chrono::milliseconds(pressDisconnect ? 600'000 : 300);
        state->_session().setConnectionOptions(options);
        fill(sshd->password());
        state->fields()._portInput()->setText(QString::number(stall.serverPort()));
        auto connecting = state->connection().connect();
        QTRY_VERIFY(peer);
        QTest::qWait(100);
        QCOMPARE(statusText(state->remoteListing()._status()), QStringLiteral("Connecting…"));
        QVERIFY(state->remoteListing()._loading());
        if (pressDisconnect) {
            waitTask(state->connection().disconnect(), 5000);
            QCOMPARE(statusText(state->remoteListing()._status()), QStringLiteral("Disconnected"));
            QVERIFY(!state->remoteListing()._loading());
        }
        waitTask(std::move(connecting), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!peer || peer->state() != QAbstractSocket::ConnectedState, 5000);
        QVERIFY(!state->_session().isConnected());
        QVERIFY(!state->remoteListing()._loading());
        if (pressDisconnect) {
            QCOMPARE(statusText(state->remoteListing()._status()), QStringLiteral("Disconnected"));
            QTest::qWait(100);
            QVERIFY(snacks.isEmpty());
        } else {
            QCOMPARE(statusText(state->remoteListing()._status()), QStringLiteral("Not connected"));
            QTRY_COMPARE(snacks,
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
        fill(sshd->password());
        waitTask(state->connection().connect());
        const QString parent = sshd->serverDir("race");
        QVERIFY(QDir(parent).mkdir("big"));
        for (int i = 0; i < 20000; ++i)
            writeWholeFile(QStringLiteral("%1/big/f%2").arg(parent).arg(i), {});
        writeWholeFile(parent + "/big/same.txt", "big");
        writeWholeFile(parent + "/same.txt", "parent");
        writeWholeFile(parent + "/other.txt", "x");
        sshd->chownToTestUser(parent);
        state->remoteListing().changeForTest([&](auto f) { f._remotePath = parent; });
        waitTask(state->connection().refreshRemote());
        snacks.clear();

        // Into "big", then Up (or Disconnect) at once.
        state->remoteListing().changeForTest([&](auto f) { f._remotePath = parent + "/big"; });
        auto slow = state->connection().refreshRemote();
        if (byDisconnect) {
            waitTask(state->connection().disconnect());
            waitTask(std::move(slow));
            QCOMPARE(statusText(state->remoteListing()._status()), QStringLiteral("Disconnected"));
            QVERIFY(state->remoteListing()._remoteEntries().isEmpty());
            QVERIFY(!state->remoteListing()._loading());
            QVERIFY(snacks.isEmpty());
            return;
        }
        state->serverPane().goUp();
        QCOMPARE(state->remoteListing()._remotePath(), parent);
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(), (QStringList{"big", "other.txt", "same.txt"}), 20000);
        QTRY_VERIFY(!state->remoteListing()._loading());
        waitTask(std::move(slow));
        QCOMPARE(rowNames(), (QStringList{"big", "other.txt", "same.txt"}));
        QCOMPARE(state->remoteListing()._remotePath(), parent);
        QVERIFY(snacks.isEmpty());

        ui.confirmAnswer = [](const QString &) { return true; };
        waitTask(
            state->remoteOps().deleteEntry(state->remoteListing()._remoteEntries().at(rowNames().indexOf("same.txt"))));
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
        options.keepAliveInterval = std::chrono::milliseconds(200);
        state->_session().setConnectionOptions(options);
        fill(sshd->password());
        waitTask(state->connection().connect());
        QCOMPARE(statusText(state->remoteListing()._status()), QStringLiteral("Connected"));
        QVERIFY(!state->remoteListing()._remoteEntries().isEmpty());
        state->remoteListing().changeForTest(
            [&](auto f) { f.selection.insert(state->remoteListing()._remoteEntries().first().name); });
        if (killed)
            sshd->killConnections();
        else
            sshd->stopConnections();
        QTRY_COMPARE_WITH_TIMEOUT(statusText(state->remoteListing()._status()), QStringLiteral("Disconnected"), 10000);
        QVERIFY(state->remoteListing()._remoteEntries().isEmpty() && state->remoteListing()._selRemote().isEmpty());
        QVERIFY(!state->_session().isConnected());
        QTRY_COMPARE(snacks.size(), 1);
        QVERIFY2(snacks.first().startsWith("Connection lost"), qPrintable(snacks.first()));
        if (!killed)
            QCOMPARE(snacks.first(), QStringLiteral("Connection lost: the server stopped answering"));
        QTest::qWait(1000);
        QCOMPARE(snacks.size(), 1);  // said once
        sshd->killConnections();
    }

private:
    QStringList rowNames() const
    {
        QStringList out;
        for (const RemoteEntry &e : std::as_const(state->remoteListing()._remoteEntries()))
            out << e.name;
        return out;
    }
};

QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"
