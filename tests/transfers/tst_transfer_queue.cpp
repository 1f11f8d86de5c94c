// The transfer queue's rules (automatic clearing, the header label, Cancel and Remove) on the queue
// alone, and the checks that transfer commands make before they touch any file, which join the
// commands, the panes and the queue on the window state.
#include "fixtures/fake_platform.h"
#include "fixtures/scripted_ui.h"
#include "fixtures/transfer_texts.h"
#include "fixtures/unit_services.h"
#include "fixtures/wait.h"
#include "home/quelm_file_home_state.h"
#include "panes/panes.h"
#include "platform/known_hosts.h"
#include "platform/local_paths.h"
#include "transfers/transfers.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// "↓Done" is a finished download, "↑Running" an active upload, and so on.
QList<std::shared_ptr<TransferItem>> queueOf(const QStringList &entries)
{
    // An entry is one arrow character followed by a status word, so left(1) gives the direction
    // and mid(1) the status: "↑Failed" becomes an upload whose status is Failed. The items share
    // the name "f" and a total of 0 bytes, so tests tell them apart by position.
    QList<std::shared_ptr<TransferItem>> out;
    for (const QString &e : entries) {
        auto item = std::make_shared<TransferItem>(directionOf(e.left(1)), QStringLiteral("f"), 0);
        setStatus(*item, statusOf(e.mid(1)));
        out.append(item);
    }
    return out;
}

// The reverse of queueOf(), so that a whole queue can be compared, order included, as one list of
// short strings.
QStringList entriesOf(const QList<std::shared_ptr<TransferItem>> &queue)
{
    QStringList out;
    for (const auto &t : queue)
        out << directionText(t->direction()) + statusText(t->status());
    return out;
}

}  // namespace

// The tests work at two levels. Those that build a Queue put entries straight into the list with
// changeForTest() and then call the rule under test. The last command tests build a whole
// QuelmFileHomeState on a fake platform, so that commands, panes and queue act together without a
// server.
class TestTransferQueue : public QObject {
    Q_OBJECT

    ScriptedUi ui;
    // Handed to the fake platform by address, so it has to outlive each QuelmFileHomeState. Those
    // are locals of the test functions, while this belongs to the test object.
    MemoryKnownHostsStore hosts;

    // The queue and the local pane it is given.
    struct Queue : UnitServices {
        // The order of the members matters: the queue is built with a reference to the pane, so
        // the pane comes first and is destroyed last. The services come from the base class and
        // outlive both.
        LocalPaneControl localPane{services};
        TransferQueue queue{services, localPane};
        // A destructor's body runs before the members are destroyed, so the services end while the
        // queue and the pane still exist.
        ~Queue() { services.end(); }
    };

private slots:
    // "left" is what remains after one checkAutoClear(), "label" the text then shown, and "timer"
    // whether the countdown that resets the label is running. Done entries go when nothing in the
    // queue is queued or running, and the label changes if a download was among them.
    void autoClear_data()
    {
        QTest::addColumn<QStringList>("queue");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("timer");
        QTest::newRow("upload and download done")
            << QStringList{"↑Done", "↓Done"} << QStringList{} << "Download completed" << true;
        // Finished uploads are cleared as well, but they neither change the label nor start the
        // timer.
        QTest::newRow("only uploads") << QStringList{"↑Done", "↑Done"} << QStringList{} << "Download status" << false;
        // Cancelled and failed entries don't hold the clearing back, and they stay in the list
        // themselves.
        QTest::newRow("cancelled and done") << QStringList{"↓Cancelled", "↓Done", "↑Failed"}
                                            << QStringList{"↓Cancelled", "↑Failed"} << "Download completed" << true;
        // One active upload is enough to keep both finished downloads in the list, although it
        // doesn't turn the label to "Downloading…".
        QTest::newRow("one still running") << QStringList{"↓Done", "↑Running", "↓Done"}
                                           << QStringList{"↓Done", "↑Running", "↓Done"} << "Download status" << false;
        QTest::newRow("one still queued")
            << QStringList{"↓Queued", "↓Done"} << QStringList{"↓Queued", "↓Done"} << "Downloading…" << false;
        QTest::newRow("nothing done") << QStringList{"↓Failed"} << QStringList{"↓Failed"} << "Download status" << false;
    }
    void autoClear()
    {
        QFETCH(QStringList, queue);
        QFETCH(QStringList, left);
        QFETCH(QString, label);
        QFETCH(bool, timer);
        Queue units;
        units.queue.changeForTest([&](auto f) { f._transfers = queueOf(queue); });
        units.queue.checkAutoClear();
        QCOMPARE(entriesOf(units.queue._transfers()), left);
        QCOMPARE(units.queue.downloadStatusLabel(), label);
        // The timer pointer may be null, so a timer that was never made and one that is not
        // running both count as false.
        QCOMPARE(units.queue._autoClearTimer() && units.queue._autoClearTimer()->isActive(), timer);
    }

    void labelWhileDownloading()
    {
        Queue units;
        // The stored text is set to something other than the default, so that the checks below can
        // tell it from a label worked out from the entries.
        units.queue.changeForTest([&](auto f) { f._downloadStatus = QStringLiteral("Download completed"); });
        units.queue.changeForTest([&](auto f) { f._transfers = queueOf({"↑Running"}); });
        QCOMPARE(units.queue.downloadStatusLabel(), QStringLiteral("Download completed"));  // uploads never count
        units.queue.changeForTest([&](auto f) { f._transfers = queueOf({"↑Running", "↓Running"}); });
        QCOMPARE(units.queue.downloadStatusLabel(), QStringLiteral("Downloading…"));
        // Finishing in place, with the list itself unchanged.
        setStatus(*std::as_const(units.queue._transfers()).at(1), TransferItem::Failed);
        QCOMPARE(units.queue.downloadStatusLabel(), QStringLiteral("Download completed"));
    }

    void twoDownloadsEndingApartAndTheTimerRestarting()
    {
        Queue units;
        // With 300 ms the first countdown would end at about 300. The second clearing, at about
        // 200, moves the end to about 500, so the check at about 400 falls between the two and
        // tells a restarted timer from one left running.
        units.queue.setAutoClearDuration(300);
        units.queue.changeForTest([&](auto f) { f._transfers = queueOf({"↓Running", "↓Running"}); });
        setStatus(*units.queue._transfers()[0], TransferItem::Done);
        units.queue.checkAutoClear();
        QCOMPARE(units.queue._transfers().size(), 2);  // the second is still active
        setStatus(*units.queue._transfers()[1], TransferItem::Done);
        units.queue.checkAutoClear();
        QVERIFY(units.queue._transfers().isEmpty());
        QCOMPARE(units.queue._downloadStatus(), QStringLiteral("Download completed"));

        QTest::qWait(200);  // a later download is cleared before the label returned
        units.queue.changeForTest([&](auto f) { f._transfers = queueOf({"↓Done"}); });
        units.queue.checkAutoClear();
        QTest::qWait(200);
        QCOMPARE(units.queue._downloadStatus(), QStringLiteral("Download completed"));  // restarted, not expired
        QTRY_COMPARE(units.queue._downloadStatus(), QStringLiteral("Download status"));
    }

    void cancelAndRemove()
    {
        Queue units;
        units.queue.changeForTest([&](auto f) { f._transfers = queueOf({"↓Queued", "↓Done", "↑Running"}); });
        // A copy of the list, whose shared pointers keep the items alive. The references passed to
        // remove() and cancel() therefore stay valid after the queue has dropped its own entries.
        const auto entries = units.queue._transfers();
        units.queue.remove(*entries[2]);  // in progress: refused
        QCOMPARE(units.queue._transfers().size(), 3);
        // A queued entry becomes Cancelled within the call itself, with no wait for a transfer to
        // notice the request.
        units.queue.cancel(*entries[0]);
        QVERIFY(units.queue._transfers()[0]->cancelRequested());
        QCOMPARE(units.queue._transfers()[0]->status(), TransferItem::Cancelled);
        QCOMPARE(units.queue._transfers().size(), 3);  // the upload still runs: nothing is cleared
        // Setting the status directly doesn't clear anything. The remove() that follows runs the
        // check: without the cancelled entry the queue holds a finished download and a finished
        // upload, and both go.
        setStatus(*units.queue._transfers()[2], TransferItem::Done);
        units.queue.remove(*entries[0]);
        QVERIFY(units.queue._transfers().isEmpty());  // removing the cancelled entry cleared the finished ones
        QCOMPARE(units.queue._downloadStatus(), QStringLiteral("Download completed"));
    }

    // What holds an update's launch back: a queued upload does until it has gone, a download never.
    void uploadsIdleOnceTheLastUploadHasGone()
    {
        Queue units;
        QSignalSpy idle(&units.queue, &TransferQueue::uploadsIdle);
        // This download stays queued to the end of the test, so the signal has to come although
        // the queue isn't empty.
        units.queue.add(TransferItem::Down, QStringLiteral("in.bin"), 10);
        QVERIFY(!units.queue.uploadsRunning());
        const auto upload = units.queue.add(TransferItem::Up, QStringLiteral("out.bin"), 10);
        // A queued upload already counts as running, before it has sent a byte.
        QVERIFY(units.queue.uploadsRunning());
        units.queue.cancel(*upload);
        QVERIFY(!units.queue.uploadsRunning());
        // The signal may arrive after cancel() has returned, so the test lets the event loop run
        // until it has been counted.
        QTRY_COMPARE(idle.size(), 1);
    }

    void timerNeverFiresAfterTeardown()
    {
        Queue units;
        units.queue.setAutoClearDuration(20);
        units.queue.changeForTest([&](auto f) { f._transfers = queueOf({"↓Done"}); });
        units.queue.checkAutoClear();
        units.services.end();  // what the window state does to the queue as it ends
        units.queue.stop();
        // Three times the 20 ms countdown. Had the timer still fired, the label would have gone
        // back to "Download status" by then.
        QTest::qWait(60);
        QCOMPARE(units.queue._downloadStatus(), QStringLiteral("Download completed"));
    }

    void commandsThatStopBeforeAnyTransfer()
    {
        // The scripted UI is shared by the test functions, and the list of questions is compared
        // as a whole below.
        ui.asked.clear();
        QuelmFileHomeState state(&ui, fakePlatform({&hosts}));
        QStringList snacks;
        state.services().setSnackDuration(1);
        // There may be no current message when this signal comes, so the text is read only if
        // there is one.
        QObject::connect(&state, &QuelmFileHomeState::snackChanged, [&] {
            if (state.services().currentSnack())
                snacks << *state.services().currentSnack();
        });
        // The cases go through the checks in the order the commands make them: first no folder but
        // a selection, then a folder without a selection, then a drop while not connected. Each
        // gets past the check before it and adds one message.
        state.localPane().changeForTest([&](auto f) { f._localPath.reset(); });
        state.localPane().changeForTest([&](auto f) { f.selection.insert(QStringLiteral("/tmp/x")); });
        waitTask(state.uploads().uploadSelectedLocal());  // no folder wins over a selection
        state.localPane().changeForTest([&](auto f) { f._localPath = QDir::tempPath(); });
        state.localPane().changeForTest([&](auto f) { f.selection.setKeys({}); });
        waitTask(state.uploads().uploadSelectedLocal());
        state.serverPane().setDragOver(true);
        // Empty paths are dropped before the connection is looked at, otherwise "Connect to the
        // server first." would appear here too. The drag highlight still has to go.
        waitTask(state.uploads().dropRemote({QString(), QString()}));  // nothing left: nothing at all
        QVERIFY(!state.serverPane()._dragRemote());
        waitTask(state.uploads().dropRemote({QStringLiteral("/tmp")}));
        QTRY_COMPARE(
            snacks,
            (QStringList{"Select a local folder.", "Select files/folders to upload.", "Connect to the server first."}));

        // Downloads: nothing selected is nothing; a cancelled folder picker ends the command.
        waitTask(state.downloads().downloadSelected());
        // Without a local folder both download commands have to ask for one. The selection and the
        // single entry each open the picker once, hence two identical questions.
        state.localPane().changeForTest([&](auto f) { f._localPath.reset(); });
        state.remoteListing().changeForTest([&](auto f) {
            f._remoteEntries = {RemoteEntry{QStringLiteral("f"), false, 5, {}}};
        });
        state.remoteListing().changeForTest([&](auto f) { f.selection.insert(QStringLiteral("f")); });
        waitTask(state.downloads().downloadSelected());
        waitTask(state.downloads().downloadEntry(state.remoteListing()._remoteEntries()[0]));
        QCOMPARE(ui.asked,
                 (QStringList{"pick folder: Select local folder at ", "pick folder: Select local folder at "}));
        QVERIFY(state.queue()._transfers().isEmpty());
        // Still the three messages from the uploads: neither the empty selection nor the cancelled
        // pickers added one.
        QCOMPARE(snacks.size(), 3);
    }

    void downloadWhileNotConnectedFailsItsEntry()
    {
        QuelmFileHomeState state(&ui, fakePlatform({&hosts}));
        QTemporaryDir local;
        state.localPane().changeForTest([&](auto f) { f._localPath = local.path(); });
        state.remoteListing().changeForTest([&](auto f) {
            f._remoteEntries = {RemoteEntry{QStringLiteral("f"), false, 5, {}}};
        });
        // doDownload() is called directly, past the folder question. It adds its entry even
        // without a connection, so the failure shows in the queue, with the total of 5 bytes taken
        // from the listing.
        waitTask(state.downloads().doDownload(state.remoteListing()._remoteEntries()[0]));
        QCOMPARE(state.queue()._transfers().size(), 1);
        QTRY_COMPARE(state.queue()._transfers()[0]->status(), TransferItem::Failed);
        QCOMPARE(state.queue()._transfers()[0]->totalBytes(), 5);
        QCOMPARE(state.queue()._transfers()[0]->error(), QStringLiteral("Exception: Not connected"));
        // Not even an empty file may remain in the target folder after the failure.
        QVERIFY(QDir(local.path()).isEmpty());
    }

    void localNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("usable");
        QTest::newRow("plain") << "report.txt" << true;
        // Dots are refused only when they make up the whole name, as in "." and "..", or come with
        // a separator.
        QTest::newRow("dots inside") << "..a..b" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("climbs") << "../x" << false;
        QTest::newRow("server separator") << "a/b" << false;
        // Joined from parts because a plain C string would end at the NUL when turned into a
        // QString, and the row would then test the usable name "evil".
        QTest::newRow("nul") << QStringLiteral("evil") + QChar(0) + QStringLiteral("name") << false;
#ifdef Q_OS_WIN
        QTest::newRow("backslash") << "..\\x" << false;
        // Windows reserves device names such as NUL even when an extension follows.
        QTest::newRow("device") << "nul.txt" << false;
        QTest::newRow("reserved character") << "a:b" << false;
        // Windows drops a trailing dot, so "a." would land in the file "a".
        QTest::newRow("trailing dot") << "a." << false;
#else
        QTest::newRow("backslash is a plain character here") << "..\\x" << true;
        QTest::newRow("device names mean nothing here") << "nul.txt" << true;
#endif
    }
    void localNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, usable);
        const std::optional<QString> problem = localpaths::nameProblem(name);
        // nameProblem() returns a message for a name it refuses and an empty optional for a usable
        // one, hence the negation.
        QCOMPARE(!problem.has_value(), usable);
        if (problem)
            QVERIFY(problem->startsWith(QStringLiteral("The server name \"")));
    }
};

// Runs the tests with a QCoreApplication: timers and queued signals get an event loop, and no
// display is needed.
QTEST_GUILESS_MAIN(TestTransferQueue)
#include "tst_transfer_queue.moc"
