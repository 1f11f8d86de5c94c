// The transfer queue's rules (automatic clearing, the header label, Cancel and Remove) and the
// checks that transfer commands make before they touch any file.
#include "fixtures/scripted_ui.h"
#include "fixtures/transfer_texts.h"
#include "fixtures/wait.h"
#include "home/quelm_file_home_state.h"
#include "platform/known_hosts.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

// "↓Done" is a finished download, "↑Running" an active upload, and so on.
QList<std::shared_ptr<TransferItem>> queueOf(const QStringList &entries)
{
    QList<std::shared_ptr<TransferItem>> out;
    for (const QString &e : entries) {
        auto item = std::make_shared<TransferItem>(directionOf(e.left(1)), QStringLiteral("f"), 0);
        item->status = statusOf(e.mid(1));
        out.append(item);
    }
    return out;
}

QStringList entriesOf(const QList<std::shared_ptr<TransferItem>> &queue)
{
    QStringList out;
    for (const auto &t : queue)
        out << directionText(t->direction) + statusText(t->status);
    return out;
}

}  // namespace

class TestTransferQueue : public QObject {
    Q_OBJECT

    ScriptedUi ui;
    MemoryKnownHostsStore hosts;

private slots:
    void autoClear_data()
    {
        QTest::addColumn<QStringList>("queue");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("timer");
        QTest::newRow("upload and download done")
            << QStringList{"↑Done", "↓Done"} << QStringList{} << "Download completed" << true;
        QTest::newRow("only uploads") << QStringList{"↑Done", "↑Done"} << QStringList{} << "Download status" << false;
        QTest::newRow("cancelled and done") << QStringList{"↓Cancelled", "↓Done", "↑Failed"}
                                            << QStringList{"↓Cancelled", "↑Failed"} << "Download completed" << true;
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
        QuelmFileHomeState state(&ui, &hosts);
        state._transfers = queueOf(queue);
        state._checkAutoClearTransfers();
        QCOMPARE(entriesOf(state._transfers), left);
        QCOMPARE(state._downloadStatusLabel(), label);
        QCOMPARE(state._autoClearTimer && state._autoClearTimer->isActive(), timer);
    }

    void labelWhileDownloading()
    {
        QuelmFileHomeState state(&ui, &hosts);
        state._downloadStatus = QStringLiteral("Download completed");
        state._transfers = queueOf({"↑Running"});
        QCOMPARE(state._downloadStatusLabel(), QStringLiteral("Download completed"));  // uploads never count
        state._transfers = queueOf({"↑Running", "↓Running"});
        QCOMPARE(state._downloadStatusLabel(), QStringLiteral("Downloading…"));
        // Finishing in place, with the list itself unchanged.
        std::as_const(state._transfers).at(1)->status = TransferItem::Failed;
        QCOMPARE(state._downloadStatusLabel(), QStringLiteral("Download completed"));
    }

    void twoDownloadsEndingApartAndTheTimerRestarting()
    {
        QuelmFileHomeState state(&ui, &hosts);
        state.setAutoClearDuration(300);
        state._transfers = queueOf({"↓Running", "↓Running"});
        state._transfers[0]->status = TransferItem::Done;
        state._checkAutoClearTransfers();
        QCOMPARE(state._transfers.size(), 2);  // the second is still active
        state._transfers[1]->status = TransferItem::Done;
        state._checkAutoClearTransfers();
        QVERIFY(state._transfers.isEmpty());
        QCOMPARE(state._downloadStatus, QStringLiteral("Download completed"));

        QTest::qWait(200);  // a later download is cleared before the label returned
        state._transfers = queueOf({"↓Done"});
        state._checkAutoClearTransfers();
        QTest::qWait(200);
        QCOMPARE(state._downloadStatus, QStringLiteral("Download completed"));  // restarted, not expired
        QTRY_COMPARE(state._downloadStatus, QStringLiteral("Download status"));
    }

    void cancelAndRemove()
    {
        QuelmFileHomeState state(&ui, &hosts);
        state._transfers = queueOf({"↓Queued", "↓Done", "↑Running"});
        state._removeTransfer(2);  // in progress: refused
        QCOMPARE(state._transfers.size(), 3);
        state._cancelTransfer(0);
        QVERIFY(state._transfers[0]->cancelRequested);
        QCOMPARE(state._transfers[0]->status, TransferItem::Cancelled);
        QCOMPARE(state._transfers.size(), 3);  // the upload still runs: nothing is cleared
        state._transfers[2]->status = TransferItem::Done;
        state._removeTransfer(0);
        QVERIFY(state._transfers.isEmpty());  // removing the cancelled entry cleared the finished ones
        QCOMPARE(state._downloadStatus, QStringLiteral("Download completed"));
    }

    void timerNeverFiresAfterTeardown()
    {
        QuelmFileHomeState state(&ui, &hosts);
        state.setAutoClearDuration(20);
        state._transfers = queueOf({"↓Done"});
        state._checkAutoClearTransfers();
        state.teardown();
        QTest::qWait(60);
        QCOMPARE(state._downloadStatus, QStringLiteral("Download completed"));
    }

    void commandsThatStopBeforeAnyTransfer()
    {
        ui.asked.clear();
        QuelmFileHomeState state(&ui, &hosts);
        QStringList snacks;
        state.setSnackDuration(1);
        QObject::connect(&state, &QuelmFileHomeState::snackChanged, [&] {
            if (state.currentSnack())
                snacks << *state.currentSnack();
        });
        state._localPath.reset();
        state._selLocal.insert(QStringLiteral("/tmp/x"));
        waitTask(state.uploadSelectedLocal());  // no folder wins over a selection
        state._localPath = QDir::tempPath();
        state._selLocal.clear();
        waitTask(state.uploadSelectedLocal());
        state._dragRemote = true;
        waitTask(state._dropRemote({QString(), QString()}));  // nothing left: nothing at all
        QVERIFY(!state._dragRemote);
        waitTask(state._dropRemote({QStringLiteral("/tmp")}));
        QTRY_COMPARE(
            snacks,
            (QStringList{"Select a local folder.", "Select files/folders to upload.", "Connect to the server first."}));

        // Downloads: nothing selected is nothing; a cancelled folder picker ends the command.
        waitTask(state.downloadSelected());
        state._localPath.reset();
        state._remoteEntries = {RemoteEntry{QStringLiteral("f"), false, 5, {}}};
        state._selRemote.insert(QStringLiteral("f"));
        waitTask(state.downloadSelected());
        waitTask(state.downloadEntry(state._remoteEntries[0]));
        QCOMPARE(ui.asked,
                 (QStringList{"pick folder: Select local folder at ", "pick folder: Select local folder at "}));
        QVERIFY(state._transfers.isEmpty());
        QCOMPARE(snacks.size(), 3);
    }

    void downloadWhileNotConnectedFailsItsEntry()
    {
        QuelmFileHomeState state(&ui, &hosts);
        QTemporaryDir local;
        state._localPath = local.path();
        state._remoteEntries = {RemoteEntry{QStringLiteral("f"), false, 5, {}}};
        waitTask(state.doDownload(state._remoteEntries[0]));
        QCOMPARE(state._transfers.size(), 1);
        QTRY_COMPARE(state._transfers[0]->status, TransferItem::Failed);
        QCOMPARE(state._transfers[0]->totalBytes, 5);
        QCOMPARE(state._transfers[0]->error, QStringLiteral("Exception: Not connected"));
        QVERIFY(QDir(local.path()).isEmpty());
    }

    void localNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("usable");
        QTest::newRow("plain") << "report.txt" << true;
        QTest::newRow("dots inside") << "..a..b" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("climbs") << "../x" << false;
        QTest::newRow("server separator") << "a/b" << false;
        QTest::newRow("nul") << QStringLiteral("evil") + QChar(0) + QStringLiteral("name") << false;
#ifdef Q_OS_WIN
        QTest::newRow("backslash") << "..\\x" << false;
        QTest::newRow("device") << "nul.txt" << false;
        QTest::newRow("reserved character") << "a:b" << false;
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
        const std::optional<QString> problem = QuelmFileHomeState::_localNameProblem(name);
        QCOMPARE(!problem.has_value(), usable);
        if (problem)
            QVERIFY(problem->startsWith(QStringLiteral("The server name \"")));
    }
};

QTEST_GUILESS_MAIN(TestTransferQueue)
#include "tst_transfer_queue.moc"
