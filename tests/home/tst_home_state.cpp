// The window state's own rules: the first local folder, notifications, redraw requests, teardown.
#include "fixtures/fake_platform.h"
#include "fixtures/peer_transports.h"
#include "fixtures/scripted_ui.h"
#include "fixtures/wait.h"
#include "home/quelm_file_home_state.h"
#include "platform/known_hosts.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Exercises the window state through its public services and its panes, with a scripted user
// interface, a fake platform and, where a connection is needed, a scripted SFTP peer in place of a
// server. Rows from the data functions drive the desktop lookup, the port rule and the lifetime
// test. The other tests build a fresh state, trigger one behaviour and then turn the event loop
// until timers and posted work have run. The scripted interface and the host store are members, so
// they outlive every state built on them, and a setting changed on them carries over to later
// tests.
class TestHomeState : public QObject {
    Q_OBJECT

    ScriptedUi ui;
    MemoryKnownHostsStore hosts;

private slots:
    void detectDesktop_data()
    {
        QTest::addColumn<QStringList>("environment");  // NAME=value; values are relative to a scratch folder
        QTest::addColumn<QStringList>("folders");      // Desktop folders that exist
        QTest::addColumn<QString>("expected");         // empty: none
        // Both folders exist here, so the row fixes the order: the profile wins over OneDrive.
        QTest::newRow("user profile") << QStringList{"USERPROFILE=up", "OneDrive=od"} << QStringList{"up", "od"}
                                      << "up";
        QTest::newRow("profile without desktop, OneDrive with")
            << QStringList{"USERPROFILE=up", "OneDrive=od"} << QStringList{"od"} << "od";
#ifdef Q_OS_WIN
        // {drive} and {path} are the scratch folder's, {scratch} the whole of it.
        QTest::newRow("drive defaults to C:")
            << QStringList{"HOMEPATH={path}\\ana", "HOME=h"} << QStringList{"ana", "h"} << "{scratch}\\ana";
        QTest::newRow("drive and path") << QStringList{"HOMEDRIVE={drive}", "HOMEPATH={path}\\x"} << QStringList{"x"}
                                        << "{scratch}\\x";
#else
        // A backslash is an ordinary file name character here, so "C:\Users\ana" is one folder
        // inside the scratch folder, and the lookup finds it as a relative path.
        QTest::newRow("drive defaults to C:")
            << QStringList{"HOMEPATH=\\Users\\ana", "HOME=h"} << QStringList{"C:\\Users\\ana", "h"} << "C:\\Users\\ana";
        QTest::newRow("drive and path") << QStringList{"HOMEDRIVE=D:", "HOMEPATH=\\x"} << QStringList{"D:\\x"}
                                        << "D:\\x";
#endif
        QTest::newRow("home last") << QStringList{"USERPROFILE=up", "HOME=h"} << QStringList{"h"} << "h";
        // The ":file" ending makes the test create f/Desktop as a plain file, so the path exists
        // but is not a folder.
        QTest::newRow("a file named Desktop does not count") << QStringList{"HOME=f"} << QStringList{"f:file"} << "";
        QTest::newRow("nothing") << QStringList{} << QStringList{} << "";
    }
    void detectDesktop()
    {
        QFETCH(QStringList, environment);
        QFETCH(QStringList, folders);
        QFETCH(QString, expected);
        QTemporaryDir scratch;
        const QString before = QDir::currentPath();
        // The relative values in the rows resolve against the current folder, so it has to be the
        // scratch folder both while the folders are made and during the lookup.
        QVERIFY(QDir::setCurrent(scratch.path()));
        // Values inherited from the machine, or left by the previous row, would otherwise take
        // part in the lookup.
        for (const char *name : {"USERPROFILE", "OneDrive", "HOMEDRIVE", "HOMEPATH", "HOME"})
            qunsetenv(name);
        for (const QString &f : folders) {
            // Chopping five characters removes ":file", so "f:file" gives the folder "f".
            if (f.endsWith(":file")) {
                QDir().mkpath(f.chopped(5));
                QFile file(f.chopped(5) + "/Desktop");
                QVERIFY(file.open(QIODevice::WriteOnly));
            } else {
                QVERIFY(QDir().mkpath(f + "/Desktop"));
            }
        }
        const QString native = QDir::toNativeSeparators(scratch.path());
        // The first two characters are the drive and the rest is the path: "C:\Temp\q" splits into
        // "C:" and "\Temp\q".
        const QString drive = native.left(2);
#ifdef Q_OS_WIN
        // This row sets no HOMEDRIVE, so the expected folder can only be found when the scratch
        // folder itself lies on C:.
        if (QTest::currentDataTag() == QLatin1String("drive defaults to C:")
            && drive.compare("C:", Qt::CaseInsensitive))
            QSKIP("the scratch folder is not on C:");
#endif
        auto fill = [&](QString text) {
            return text.replace("{drive}", drive).replace("{path}", native.mid(2)).replace("{scratch}", native);
        };
        expected = fill(expected);
        // The name ends at the first equals sign and the value is everything after it, so a value
        // may itself contain one.
        for (const QString &e : environment)
            qputenv(e.section('=', 0, 0).toLocal8Bit(), fill(e.section('=', 1)).toLocal8Bit());
        const std::optional<QString> found = QuelmFileHomeState::_detectDesktop();
        // Restored before the checks, because a failing check returns from the function at once
        // and would leave the process inside a folder that is about to be deleted.
        QDir::setCurrent(before);
        if (expected.isEmpty())
            QVERIFY(!found);
        else
            QCOMPARE(found, std::optional<QString>(expected + QDir::separator() + "Desktop"));
    }

    void notificationsQueueAndShowOneAtATime()
    {
        QuelmFileHomeState state(&ui, fakePlatform({&hosts}));
        state.services().setSnackDuration(300);
        QStringList shown;
        QObject::connect(&state, &QuelmFileHomeState::snackChanged,
                         [&] { shown << state.services().currentSnack().value_or("<none>"); });
        state.services().showSnack("one");
        state.services().showSnack("two");
        state.services().showSnack("three");
        QCOMPARE(state.services().currentSnack(), std::optional<QString>("one"));
        // Half of the 300 ms duration: long enough for a wrongly eager replacement to show, short
        // enough that the first message is still due.
        QTest::qWait(150);
        QCOMPARE(state.services().currentSnack(), std::optional<QString>("one"));  // not replaced
        QTRY_COMPARE_WITH_TIMEOUT(shown, (QStringList{"one", "two", "three", "<none>"}), 3000);
    }

    void changesGiveOneRedrawPerTurn()
    {
        QuelmFileHomeState state(&ui, fakePlatform({&hosts}));
        QSignalSpy redraws(&state, &QuelmFileHomeState::changed);
        for (int i = 0; i < 100; ++i)
            state.notifyChanged();
        // Holds because the event loop has not turned since the calls; the hundred requests
        // collapse into the one signal awaited next.
        QCOMPARE(redraws.size(), 0);  // requested, not performed
        QTRY_COMPARE(redraws.size(), 1);
        QTest::qWait(20);
        QCOMPARE(redraws.size(), 1);
    }

    void copyToClipboard()
    {
        QuelmFileHomeState state(&ui, fakePlatform({&hosts}));
        state.services().copyToClipboard("");
        QCOMPARE(state.services().currentSnack(), std::optional<QString>("Copied: "));
        ui.clipboardWorks = false;
        // The first state still shows its "Copied: " message, so a fresh one is needed to see that
        // a failed copy shows nothing.
        QuelmFileHomeState other(&ui, fakePlatform({&hosts}));
        other.services().copyToClipboard("/x");
        QVERIFY(!other.services().currentSnack());
    }

    void teardownReleasesAndStopsTimers()
    {
        QuelmFileHomeState state(&ui, fakePlatform({&hosts}));
        bool fired = false;
        // Plants a running 10 ms timer in the queue, so that teardown has something to stop; the
        // 50 ms wait below is well past its deadline.
        state.queue().changeForTest([&](auto f) {
            f._autoClearTimer = std::make_unique<QTimer>();
            f._autoClearTimer->setSingleShot(true);
            QObject::connect(f._autoClearTimer.get(), &QTimer::timeout, [&] { fired = true; });
            f._autoClearTimer->start(10);
        });
        state.teardown();
        QVERIFY(!state.fields()._hostInput() && !state.localPane()._localFocus() && !state.queue()._queueScroll()
                && !state.queue()._autoClearTimer());
        QTest::qWait(50);
        QVERIFY(!fired);
    }

    void tasksOutliveTheirStateAndChannel_data()
    {
        QTest::addColumn<bool>("destroyState");  // else: only disconnect under a listing
        QTest::newRow("state destroyed under a listing") << true;
        QTest::newRow("channel closed under a directory read") << false;
    }
    void tasksOutliveTheirStateAndChannel()
    {
        // A server that answers the stat and the open of a folder, then never again.
        QFETCH(bool, destroyState);
        auto state = std::make_unique<QuelmFileHomeState>(&ui, fakePlatform({&hosts}));
        // The raw pointer stays usable for scripting after ownership passes to the session in
        // connectOver, but only as long as the session keeps the transport.
        auto *peer = new ScriptedPeer;
        peer->onRequest = [peer](const ScriptedPeer::Request &req) {
            if (req.type == sftp::FXP_STAT)
                peer->reply(ScriptedPeer::attrs(req.id, ScriptedPeer::attrRecord(0, 040755)));
            else if (req.type == sftp::FXP_OPENDIR)
                peer->reply(ScriptedPeer::handle(req.id, "d"));
        };
        waitTask(state->_session().connectOver(std::unique_ptr<ByteTransport>(peer)));
        auto listing = state->connection().refreshRemote();
        // The directory read must be outstanding before anything is torn down, otherwise the
        // listing would not be suspended at the point under test.
        QTRY_VERIFY(!peer->requests.isEmpty() && peer->requests.last().type == sftp::FXP_READDIR);
        if (destroyState)
            state.reset();
        else
            waitTask(state->connection().disconnect());
        // Whatever resumes now must not touch what is gone (the sanitizers watch).
        QTest::qWait(50);
        flushDeferredDeletes();
        QTest::qWait(20);
        // Only the disconnect row still has a state to inspect: its abandoned listing must have
        // cleared the loading flag.
        if (state) {
            QVERIFY(!state->remoteListing()._loading());
            QCOMPARE(statusText(state->remoteListing()._status()), QStringLiteral("Disconnected"));
        }
    }

    // A reply the channel cannot match ends it: the window shows the connection as lost, once.
    void unknownReplyIdShowsAsLost()
    {
        QuelmFileHomeState state(&ui, fakePlatform({&hosts}));
        // With 1 ms per message, a second queued notification would surface within the final wait
        // instead of hiding behind the first.
        state.services().setSnackDuration(1);
        QStringList snacks;
        QObject::connect(&state, &QuelmFileHomeState::snackChanged, [&] {
            if (state.services().currentSnack())
                snacks << *state.services().currentSnack();
        });
        auto *peer = new ScriptedPeer;  // the session deletes it
        uint32_t answered = 0;
        peer->onRequest = [peer, &answered](const ScriptedPeer::Request &req) {
            // Shifted by 1000 so that it matches no outstanding request; the value is kept because
            // the expected error text quotes it.
            answered = req.id + 1000;
            peer->reply(ScriptedPeer::status(answered, sftp::FX_OK));
        };
        waitTask(state._session().connectOver(std::unique_ptr<ByteTransport>(peer)));
        // connectOver is called on the session directly, so the pane is put into its connected
        // look by hand; the later checks then see the status and the entries really change.
        state.remoteListing().changeForTest([&](auto f) { f._status = ConnectionStatus::Connected; });
        state.remoteListing().changeForTest([&](auto f) {
            f._remoteEntries = {RemoteEntry{QStringLiteral("a"), false, 1, std::nullopt}};
        });
        const QString fault = failureOf(state._session().mkdir(QStringLiteral("/d")));
        QCOMPARE(fault, QStringLiteral("Exception: Reply for an unknown request id %1").arg(answered));
        QTRY_COMPARE(statusText(state.remoteListing()._status()), QStringLiteral("Disconnected"));
        QVERIFY(!state._session().isConnected());
        QVERIFY(state.remoteListing()._remoteEntries().isEmpty());
        QTRY_COMPARE(snacks.size(), 1);
        QCOMPARE(snacks[0], QStringLiteral("Connection lost: ") + fault);
        QTest::qWait(50);
        // Counted again after a pause, since a loss reported along two paths would add its second
        // message late.
        QCOMPARE(snacks.size(), 1);
        flushDeferredDeletes();
    }

    void portRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        QTest::newRow("plain") << "2222" << 2222;
        QTest::newRow("spaces") << "  2022 " << 2022;
        QTest::newRow("empty") << "" << 22;
        QTest::newRow("letters") << "22a" << 22;
        // Twenty nines exceed the largest unsigned 64-bit number, about 1.8e19, so the conversion
        // fails and the default 22 applies, as for empty text or letters.
        QTest::newRow("beyond 64 bits") << "99999999999999999999" << 22;
    }
    void portRule()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        QCOMPARE(portFromText(text), port);
    }
};

// Provides a core application without a GUI, which is enough for the timers and the event loop
// these tests rely on.
QTEST_GUILESS_MAIN(TestHomeState)
#include "tst_home_state.moc"
