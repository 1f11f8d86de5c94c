// Downloads and uploads through the window state against a real OpenSSH server; both sides are
// checked byte for byte on disk.
#include "base/sftp_names.h"
#include "fixtures/state_on_sshd.h"
#include "fixtures/test_data.h"
#include "fixtures/wait.h"
#include "platform/local_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// One server is started for the whole run, while init() gives each test a new window state, server
// folder and local folder. Tests write files straight to disk, hand the server side to the test
// user, refresh the listing and run a command. The entries the queue received are then read from
// "seen" and the messages from "snacks". QObject has to stay the first base class, as moc
// requires.
class TestTransfersSshd : public QObject, StateOnSshd {
    Q_OBJECT

    std::unique_ptr<SshdFixture> sshd;
    std::unique_ptr<QTemporaryDir> localDir;
    QString local;
    QString dir;
    // For each entry created, whether every entry before it had finished by then.
    QList<bool> othersFinishedWhenAdded;

    // Writes to the server's folder through the disk, not over SFTP, and creates missing parents:
    // "A/B/x" makes A and A/B first. The test user doesn't own the result until chownToTestUser()
    // has run, so that call comes after the last serverFile().
    void serverFile(const QString &relative, const QByteArray &data)
    {
        QDir().mkpath(QFileInfo(dir + "/" + relative).path());
        writeWholeFile(dir + "/" + relative, data);
    }
    void localFile(const QString &relative, const QByteArray &data)
    {
        QDir().mkpath(QFileInfo(local + "/" + relative).path());
        writeWholeFile(local + "/" + relative, data);
    }

private slots:
    void initTestCase()
    {
        sshd = std::make_unique<SshdFixture>();
        QUELM_START_SSHD(*sshd);
    }
    void init()
    {
        // A failed check in init() makes Qt Test skip the test function, so no test runs without a
        // connected state.
        QVERIFY(startState(*sshd));
        // The test object is reused for every test function, so entries of the previous one would
        // otherwise remain.
        othersFinishedWhenAdded.clear();
        QObject::connect(state.get(), &QuelmFileHomeState::transferAdded, [this] {
            // The new entry is already the last one in "seen" when this runs, and it is left out
            // because it is active itself. For the first entry the range is empty and the result
            // true. For a second one added while the first still runs it is false.
            othersFinishedWhenAdded << std::none_of(seen.cbegin(), seen.cend() - 1,
                                                    [](const auto &t) { return t->isActive(); });
        });
        dir = sshd->serverDir("transfers");
        // The folders of both sides are set directly, so commands work in them without any
        // navigation.
        state->remoteListing().changeForTest([&](auto f) { f._remotePath = dir; });
        localDir = std::make_unique<QTemporaryDir>();
        local = localDir->path();
        state->localPane().changeForTest([&](auto f) { f._localPath = local; });
    }
    void cleanup()
    {
        // The state stops first, so that no transfer still has a file open in the local folder
        // when that is deleted.
        stopState();
        localDir.reset();
    }

    void selectedFilesDownloadTogether()
    {
        // Three files of 3 MiB (3145728 bytes) are big enough to overlap, and a different seed for
        // each would show bytes that ended up in the wrong file.
        for (int i = 0; i < 3; ++i)
            serverFile(QStringLiteral("f%1").arg(i), testBytes(3 << 20, quint32(i + 1)));
        sshd->chownToTestUser(dir);
        localFile("f1", "an older, different file");
        waitTask(state->connection().refreshRemote());
        state->serverPane().selectAll();

        // Both values are gathered at every change signal, because the overlap and the label exist
        // only while the transfers run and can't be checked afterwards.
        int mostRunning = 0;
        bool labelRight = true;
        QObject::connect(state.get(), &QuelmFileHomeState::changed, [&] {
            const auto running = std::count_if(seen.cbegin(), seen.cend(),
                                               [](const auto &t) { return t->status() == TransferItem::Running; });
            mostRunning = std::max(mostRunning, int(running));
            if (!idle() && state->queue().downloadStatusLabel() != QStringLiteral("Downloading…"))
                labelRight = false;
        });
        // The command returns once the downloads are started, not when they have ended. That is
        // why all three entries are checked here and the results only after the wait for idle().
        waitTask(state->downloads().downloadSelected());
        QCOMPARE(seenNames(), (QStringList{"f0", "f1", "f2"}));
        QCOMPARE(othersFinishedWhenAdded, (QList<bool>{true, false, false}));  // started one right after the other
        QCOMPARE(seen[0]->totalBytes(), 3 << 20);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 60000);

        QCOMPARE(mostRunning, 3);
        QVERIFY(labelRight);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(seen[i]->status(), TransferItem::Done);
            // For f1 this also shows that the older local file was replaced completely.
            QVERIFY(readWholeFile(QStringLiteral("%1/f%2").arg(local).arg(i)) == testBytes(3 << 20, quint32(i + 1)));
        }
        QTRY_VERIFY(state->queue()._transfers().isEmpty());
        QCOMPARE(state->queue()._downloadStatus(), QStringLiteral("Download completed"));
        // One message for the whole selection, not one for each file.
        QCOMPARE(snacks, QStringList{"Downloading 3 item(s)…"});
    }

    void folderDepthFirstThenSelectedFile()
    {
        serverFile("A/B/x", testBytes(200000, 1));
        serverFile("A/y", testBytes(100, 2));
        // An empty folder gets no queue entry, so its presence on disk is the only sign that it
        // was handled.
        QDir(dir).mkpath("A/E");
        serverFile("z", QByteArray());
        sshd->chownToTestUser(dir);
        // The local folder A already exists: the download merges into it, replacing y and leaving
        // alone what the server doesn't have.
        localFile("A/keep", "stays");
        localFile("A/y", "to be replaced");
        waitTask(state->connection().refreshRemote());
        state->remoteListing().changeForTest(
            [&](auto f) { f.selection.insert("z"); });  // the listing order decides, not the selection order
        state->remoteListing().changeForTest([&](auto f) { f.selection.insert("A"); });
        QStringList commandsWhenAdded;  // the folder downloads under way as each entry came
        // The queue lists a folder download as a command for as long as it runs. x and y therefore
        // see "↓A", while z sees nothing: the folder is finished by then, and a single file isn't
        // listed as a command.
        QObject::connect(state.get(), &QuelmFileHomeState::transferAdded, [&] {
            QStringList names;
            for (const TransferCommand *command : state->queue()._commands())
                names << directionText(command->direction()) + command->name();
            commandsWhenAdded << names.join(u',');
        });

        waitTask(state->downloads().downloadSelected());
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 60000);
        QCOMPARE(seenNames(), (QStringList{"x", "y", "z"}));
        QCOMPARE(commandsWhenAdded, (QStringList{"↓A", "↓A", ""}));
        QVERIFY(state->queue()._commands().isEmpty());
        QCOMPARE(othersFinishedWhenAdded, (QList<bool>{true, true, true}));  // one file at a time, z last
        QVERIFY(readWholeFile(local + "/A/B/x") == testBytes(200000, 1));
        QVERIFY(readWholeFile(local + "/A/y") == testBytes(100, 2));
        QCOMPARE(readWholeFile(local + "/A/keep"), QByteArray("stays"));
        QVERIFY(QFileInfo(local + "/A/E").isDir());
        QCOMPARE(QFileInfo(local + "/z").size(), 0);
        // The message counts the selected entries, the folder A and the file z, not the three
        // files they lead to.
        QCOMPARE(snacks, QStringList{"Downloading 2 item(s)…"});
    }

    void folderStopsAtTheFirstFailedFile()
    {
        for (const char *name : {"f1", "f2", "f3"})
            serverFile(QStringLiteral("F/") + name, testBytes(1000, 7));
        sshd->chownToTestUser(dir);
        // A local folder already has the name f2, so opening that file for writing fails in the
        // middle of the walk, after f1 and before f3.
        QDir(local).mkpath("F/f2");  // cannot be written as a file
        waitTask(state->connection().refreshRemote());

        waitTask(state->downloads().downloadEntry(row("F")));
        // No wait is needed: for a folder, downloadEntry() ends only when the whole walk has
        // ended. downloadSelected() instead leaves its files running.
        QVERIFY(idle());
        QCOMPARE(seenNames(), (QStringList{"f1", "f2"}));
        QCOMPARE(seen[0]->status(), TransferItem::Done);
        QCOMPARE(seen[1]->status(), TransferItem::Failed);
        QVERIFY(!seen[1]->error().isEmpty());
        QCOMPARE(state->queue()._transfers().size(), 1);  // the finished one was cleared, the failed one stays
        QVERIFY(QFileInfo::exists(local + "/F/f1"));
        QVERIFY(!QFileInfo::exists(local + "/F/f3"));
        // A download of a single entry announces nothing, and its failure is shown by the entry in
        // the queue.
        QVERIFY(snacks.isEmpty());
    }

    // A folder that cannot be walked fails visibly, with an entry of its own, and ends the command.
    void folderFailuresGetAnEntry_data()
    {
        // "failing" is the folder that can't be handled and also the name its queue entry must
        // carry.
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("reason");
        // clang-format off
#ifndef Q_OS_WIN  // Wine's drive for the server's files knows no permissions to take away
        QTest::newRow("server folder unreadable") << "S" << "Permission denied";
#endif
        QTest::newRow("local folder cannot be created") << "D" << "Could not create the folder";
        // clang-format on
    }
    void folderFailuresGetAnEntry()
    {
        QFETCH(QString, failing);
        QFETCH(QString, reason);
        serverFile("D/S/x", testBytes(10, 1));
        serverFile("D/y", testBytes(10, 2));
        sshd->chownToTestUser(dir);
        // S is made unreadable on the server, so listing it is refused. For D a local file takes
        // the folder's place, so the walk fails before it reaches anything inside.
        if (failing == "S")
            QFile::setPermissions(dir + "/D/S", {});
        else
            localFile("D", "a file where the folder would go");
        waitTask(state->connection().refreshRemote());

        waitTask(state->downloads().downloadEntry(row("D")));
        QVERIFY(idle());
        QCOMPARE(seenNames(), QStringList{failing});
        QCOMPARE(seen[0]->status(), TransferItem::Failed);
        QCOMPARE(seen[0]->direction(), TransferItem::Down);
        QVERIFY2(seen[0]->error().contains(reason), qPrintable(seen[0]->error()));
        QVERIFY(!QFileInfo::exists(local + "/D/y"));  // the command ended there
        QVERIFY(snacks.isEmpty());
        // Gives the owner access to S again, without which its contents could not be listed or
        // removed later.
        QFile::setPermissions(dir + "/D/S", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Server names that the local file system takes as one file ("A.txt" and "a.txt" on Windows)
    // land in distinct local files, each Done. The server's names are made over SFTP: Wine's drive
    // would take "a.txt" for "A.txt".
    void namesThatAreOneLocalFile_data()
    {
        QTest::addColumn<bool>("inFolder");
        QTest::newRow("selected") << false;
        QTest::newRow("in a folder download") << true;
    }
    void namesThatAreOneLocalFile()
    {
        QFETCH(bool, inFolder);
        // Each pair is the name's raw bytes and whether it is a folder. The third name holds the
        // single byte E9, which is not valid UTF-8, and the fourth spells that byte as a percent
        // escape in ordinary characters, so an escaped form of the third could meet the fourth.
        const QList<QPair<QByteArray, bool>> made{{"A.txt", false},      {"a.txt", false}, {"caf\xE9.txt", false},
                                                  {"caf%e9.txt", false}, {"Dir", true},    {"dir", true}};
        const QString under = inFolder ? QStringLiteral("T/") : QString();
        // The entries are first made as s0 to s5, which can't collide on any disk. Each gets its
        // own length and seed, so its bytes identify it whatever its local name becomes.
        for (int i = 0; i < made.size(); ++i)
            serverFile(under + QStringLiteral("s%1").arg(i) + (made[i].second ? "/f.txt" : ""),
                       testBytes(100 + i, i + 1));
        sshd->chownToTestUser(dir);
        // This has to follow the change of owner, since the server renames as the test user, and
        // come before the refresh, which must list the final names.
        for (int i = 0; i < made.size(); ++i)
            waitTask(state->_session().rename(dir + "/" + under + QStringLiteral("s%1").arg(i),
                                              dir + "/" + under + sftpnames::decode(made[i].first)));
        waitTask(state->connection().refreshRemote());
        if (inFolder) {
            waitTask(state->downloads().downloadEntry(row("T")));
        } else {
            state->serverPane().selectAll();
            waitTask(state->downloads().downloadSelected());
        }
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 60000);
        // Six entries as well: the four files, and one f.txt in each of the two folders.
        QCOMPARE(seen.size(), made.size());
        for (const auto &item : std::as_const(seen))
            QCOMPARE(item->status(), TransferItem::Done);
        // Six local entries, each holding one server entry's bytes: none written over another.
        const QString target = inFolder ? localpaths::join(local, "T") : local;
        const std::optional<QList<localpaths::Child>> listed = localpaths::children(target);
        QVERIFY(listed);
        QCOMPARE(listed->size(), made.size());
        // Sets of contents are compared because the local names may differ from the server's. If
        // one entry had overwritten another, its bytes would be missing here.
        QSet<QByteArray> found;
        for (const localpaths::Child &child : *listed)
            found << readWholeFile(localpaths::join(target, child.name) + (child.status.isDir ? "/f.txt" : ""));
        QSet<QByteArray> expected;
        for (int i = 0; i < made.size(); ++i)
            expected << testBytes(100 + i, i + 1);
        QCOMPARE(found, expected);
    }

    // A local folder deeper than MAX_PATH: a folder downloaded into it, listed, a file uploaded from
    // it and the folder removed (on Windows through the long form of its paths).
    void localFolderPastMaxPath()
    {
        QString deep = local;
        // Each round adds 26 characters, 25 for the name and one separator. From a 20 character
        // path it takes 15 rounds to reach 410, well past the 260 of MAX_PATH.
        while (deep.size() < 400)
            deep = localpaths::join(deep, QStringLiteral("a-rather-long-folder-name"));
        QVERIFY(localpaths::makePath(deep));
        state->localPane().changeForTest([&](auto f) { f._localPath = deep; });
        serverFile("D/x", testBytes(70000, 1));
        sshd->chownToTestUser(dir);
        waitTask(state->connection().refreshRemote());

        waitTask(state->downloads().downloadEntry(row("D")));
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 60000);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0]->status(), TransferItem::Done);
        const std::optional<QList<localpaths::Child>> listed = localpaths::children(localpaths::join(deep, "D"));
        QVERIFY(listed && listed->size() == 1);
        QCOMPARE(listed->first().name, QStringLiteral("x"));
        QCOMPARE(listed->first().status.size, 70000);

        const QString file = localpaths::join(localpaths::join(deep, "D"), "x");
        // The local selection holds full paths, while the remote one holds plain names. The file
        // goes to the current remote folder, so it arrives as x directly under dir and not under
        // D.
        state->localPane().changeForTest([&](auto f) { f.selection.insert(file); });
        waitTask(state->uploads().uploadSelectedLocal());
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[1]->status(), TransferItem::Done);
        QVERIFY(readWholeFile(dir + "/x") == testBytes(70000, 1));

        const QString first = localpaths::join(local, QStringLiteral("a-rather-long-folder-name"));
        // Removes the whole chain from its topmost folder, so the deletion too has to cope with
        // the long paths below it.
        QVERIFY(localpaths::removeTree(first));
        QVERIFY(!localpaths::status(first).exists);
    }

    void cancelStopsARunningDownload()
    {
        // 8 MiB, so that plenty is still to come when the first change signal with a running
        // download triggers the cancel.
        serverFile("big", testBytes(8 << 20, 3));
        sshd->chownToTestUser(dir);
        waitTask(state->connection().refreshRemote());
        // -1 means not cancelled yet. Zero wouldn't do, since a download can be running before its
        // first byte is counted.
        qint64 doneAtCancel = -1;
        bool runningAfterCancel = false;
        // Checked at every change, as a redraw would see it.
        QObject::connect(state.get(), &QuelmFileHomeState::changed, [&] {
            if (seen.isEmpty())
                return;
            const auto &item = seen[0];
            if (doneAtCancel < 0 && item->status() == TransferItem::Running) {
                // The count is stored before cancel() is called. Should cancel() itself signal a
                // change, the nested call then takes the second branch and checks the status
                // instead of cancelling again.
                doneAtCancel = item->doneBytes();
                state->queue().cancel(*item);
            } else if (doneAtCancel >= 0 && item->status() != TransferItem::Cancelled) {
                runningAfterCancel = true;
            }
        });
        waitTask(state->downloads().doDownload(row("big")));
        QTRY_VERIFY(doneAtCancel >= 0);
        QTest::qWait(300);  // the block on its way lands; nothing after it
        QVERIFY(!runningAfterCancel);
        QCOMPARE(seen[0]->status(), TransferItem::Cancelled);
        // Allows for one block of 65536 bytes already on its way: cancelled at 131072, the count
        // may end at 196608 at most.
        QVERIFY(seen[0]->doneBytes() <= doneAtCancel + 65536);
        // The partial file has to be gone, hidden or temporary ones included.
        QCOMPARE(QDir(local).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(state->queue()._transfers().size(), 1);  // stays until removed
    }

    void uploadsRunOneAtATimeInSelectionOrder()
    {
        // The sizes lie around 65536: several times as much, 4464 bytes more, exactly that, and an
        // empty file, so full, partial and missing last blocks are covered.
        localFile("a", testBytes(300000, 1));
        localFile("b", testBytes(70000, 2));
        localFile("c", testBytes(65536, 3));
        localFile("e", QByteArray());
        // Selected out of alphabetical order on purpose: a sorted upload would give a, b, c, e.
        for (const char *name : {"c", "a", "b", "e"})
            state->localPane().changeForTest([&](auto f) { f.selection.insert(local + "/" + name); });

        // Unlike downloadSelected(), this ends only after the last file and the refresh, so the
        // checks below need no wait.
        waitTask(state->uploads().uploadSelectedLocal());
        QCOMPARE(seenNames(), (QStringList{"c", "a", "b", "e"}));
        QCOMPARE(othersFinishedWhenAdded, (QList<bool>{true, true, true, true}));
        for (const char *name : {"a", "b", "c", "e"})
            QVERIFY(readWholeFile(dir + "/" + name) == readWholeFile(local + "/" + name));
        QCOMPARE(seen[3]->status(), TransferItem::Done);
        QVERIFY(state->queue()._transfers().isEmpty());
        QCOMPARE(state->queue()._downloadStatus(), QStringLiteral("Download status"));  // uploads leave the label
        QCOMPARE(state->remoteListing()._remoteEntries().size(), 4);                    // refreshed at the end
        QCOMPARE(snacks, QStringList{"Uploading 4 item(s)…"});
    }

    void droppedFolderAndLinks()
    {
#ifdef Q_OS_WIN
        QSKIP("QFile::link makes shortcuts on Windows, which are plain files");
#endif
        localFile("F/x", testBytes(5000, 1));
        localFile("F/G/y", testBytes(6000, 2));
        localFile("target", testBytes(7000, 3));
        QVERIFY(QFile::link(local + "/target", local + "/F/inner-link"));  // skipped inside a folder
        QVERIFY(QFile::link(local + "/target", local + "/top-link"));      // followed at the top
        // The server already has a folder F: x has to be replaced, while "old" exists only there
        // and must survive the merge.
        serverFile("F/x", "older");
        serverFile("F/old", "stays");
        sshd->chownToTestUser(dir);
        state->serverPane().setDragOver(true);

        // The trailing slash must not cost the folder its name, which QFileInfo::fileName() would
        // return empty for such a path. The empty entry is left out of the count, so the message
        // says 2 and not 3.
        waitTask(state->uploads().dropRemote({local + "/F/", QString(), local + "/top-link"}));
        QVERIFY(!state->serverPane()._dragRemote());
        QCOMPARE(snacks, QStringList{"Uploading 2 item(s)…"});
        QVERIFY(readWholeFile(dir + "/F/x") == testBytes(5000, 1));
        QVERIFY(readWholeFile(dir + "/F/G/y") == testBytes(6000, 2));
        QCOMPARE(readWholeFile(dir + "/F/old"), QByteArray("stays"));
        QVERIFY(!QFileInfo::exists(dir + "/F/inner-link"));
        QVERIFY(readWholeFile(dir + "/top-link") == testBytes(7000, 3));
        // The link's target is sent as an ordinary file under the link's own name, not as a link
        // on the server.
        QVERIFY(!QFileInfo(dir + "/top-link").isSymLink());
        // Three entries: x, y and top-link. The link inside the folder is skipped without an
        // entry.
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen.last()->fileName(), QStringLiteral("top-link"));
        QVERIFY(!othersFinishedWhenAdded.contains(false));
    }

    void uploadStopsAtTheFirstFailedFile()
    {
        for (const char *name : {"one", "two", "three"})
            localFile(name, testBytes(1000, 5));
        // The folder blocks the second of three files, so that one success comes before the
        // failure and one file is left that must not be tried.
        QDir(dir).mkpath("two");  // the server cannot open a folder as a file
        sshd->chownToTestUser(dir);
        for (const char *name : {"one", "two", "three"})
            state->localPane().changeForTest([&](auto f) { f.selection.insert(local + "/" + name); });
        bool refreshed = false;
        // A refresh shows as a short period of loading, so any sighting is kept, even if the
        // listing is quiet again by the time of the check.
        QObject::connect(state.get(), &QuelmFileHomeState::changed,
                         [&] { refreshed = refreshed || state->remoteListing()._loading(); });

        waitTask(state->uploads().uploadSelectedLocal());
        QCOMPARE(seenNames(), (QStringList{"one", "two"}));
        QCOMPARE(seen[1]->status(), TransferItem::Failed);
        QVERIFY(!seen[1]->error().isEmpty());
        QVERIFY(readWholeFile(dir + "/one") == testBytes(1000, 5));
        QVERIFY(!QFileInfo::exists(dir + "/three"));
        // Leaves time for a refresh that might start just after the command. The listing is
        // refreshed when the uploads succeed, but not after a failure.
        QTest::qWait(20);
        QVERIFY(!refreshed);
    }
};

QTEST_GUILESS_MAIN(TestTransfersSshd)
#include "tst_transfers_sshd.moc"
