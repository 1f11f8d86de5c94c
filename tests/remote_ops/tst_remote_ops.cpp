// Delete, rename and create on a real OpenSSH server, through the window state with scripted answers.
#include "fixtures/state_on_sshd.h"
#include "fixtures/test_data.h"
#include "fixtures/wait.h"
#include "home/quelm_file_home_state.h"
#include "platform/known_hosts.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

class TestRemoteOps : public QObject, StateOnSshd {
    Q_OBJECT

    std::unique_ptr<SshdFixture> sshd;
    QString dir;

    void answerPrompt(const QString &answer)
    {
        ui.promptAnswer = [answer](const QString &, const QString &) { return std::optional<QString>(answer); };
    }

private slots:
    void initTestCase()
    {
        sshd = std::make_unique<SshdFixture>();
        QUELM_START_SSHD(*sshd);
    }
    void init()
    {
        QVERIFY(startState(*sshd));
        dir = sshd->serverDir("ops");
        state->remoteListing().changeForTest([&](auto f) { f._remotePath = dir; });
    }
    void cleanup() { stopState(); }

    void deleteFolderAndFile()
    {
        QDir(dir).mkpath("F/S");
        writeWholeFile(dir + "/F/S/s1", "1");
        writeWholeFile(dir + "/F/G", "2");
        writeWholeFile(dir + "/plain", "3");
        sshd->chownToTestUser(dir);
        waitTask(state->connection().refreshRemote());
        waitTask(state->remoteOps().deleteEntry(row("F")));
        waitTask(state->remoteOps().deleteEntry(row("plain")));
        QCOMPARE(ui.asked, (QStringList{"confirm: Delete folder \"F\"?", "confirm: Delete file \"plain\"?"}));
        QVERIFY(!QFileInfo::exists(dir + "/F") && !QFileInfo::exists(dir + "/plain"));
        QVERIFY(state->remoteListing()._remoteEntries().isEmpty());
        QVERIFY(snacks.isEmpty());
    }

    void deleteStopsAtFirstRefusalAndKeepsTheRows()
    {
        // In listing order: the subfolders a and locked come before the file z.
        QDir(dir).mkpath("F/a");
        QDir(dir).mkpath("F/locked");
        writeWholeFile(dir + "/F/a/1", "1");
        writeWholeFile(dir + "/F/locked/stuck", "2");
        writeWholeFile(dir + "/F/z", "3");
        sshd->chownToTestUser(dir);
        QVERIFY(::chown(QFile::encodeName(dir + "/F/locked").constData(), 0, 0) == 0);
        waitTask(state->connection().refreshRemote());
        const QStringList before = names();
        waitTask(state->remoteOps().deleteEntry(row("F")));
        QCOMPARE(snacks.size(), 1);
        QVERIFY2(snacks[0].startsWith("Delete failed: ") && snacks[0].endsWith("(code 3)"), qPrintable(snacks[0]));
        QVERIFY(!QFileInfo::exists(dir + "/F/a"));  // removed before the refusal
        QVERIFY(QFileInfo::exists(dir + "/F/locked/stuck"));
        QVERIFY(QFileInfo::exists(dir + "/F/z"));  // never reached
        QCOMPARE(names(), before);                 // no new listing
        QDir(dir + "/F/locked").removeRecursively();
    }

    void declinedDeleteSendsNothing()
    {
        writeWholeFile(dir + "/keep", "k");
        sshd->chownToTestUser(dir);
        waitTask(state->connection().refreshRemote());
        ui.confirmAnswer = [](const QString &) { return false; };
        waitTask(state->remoteOps().deleteEntry(row("keep")));
        QVERIFY(QFileInfo::exists(dir + "/keep"));
    }

    void renameAndMove()
    {
        QDir(dir).mkdir("sub");
        writeWholeFile(dir + "/a.txt", "a");
        sshd->chownToTestUser(dir);
        waitTask(state->connection().refreshRemote());
        for (const QString &same : {QString("a.txt"), QString(), QString("")}) {
            answerPrompt(same);
            waitTask(state->remoteOps().renameEntry(row("a.txt")));
        }
        QVERIFY(QFileInfo::exists(dir + "/a.txt"));
        QCOMPARE(ui.asked.first(), QStringLiteral("prompt: Rename \"a.txt\" to:"));

        answerPrompt("sub/a.txt");
        waitTask(state->remoteOps().renameEntry(row("a.txt")));
        QVERIFY(QFileInfo::exists(dir + "/sub/a.txt") && !QFileInfo::exists(dir + "/a.txt"));
        QCOMPARE(names(), QStringList{"sub"});

        answerPrompt("nowhere/x");
        waitTask(state->remoteOps().renameEntry(row("sub")));
        QCOMPARE(snacks.size(), 1);
        QVERIFY2(snacks[0].startsWith("Rename failed: ") && snacks[0].contains("(code "), qPrintable(snacks[0]));
    }

    void createFileAndFolder()
    {
        answerPrompt("notes.txt");
        waitTask(state->remoteOps().createFile());
        QVERIFY(QFileInfo(dir + "/notes.txt").isFile());
        QCOMPARE(QFileInfo(dir + "/notes.txt").size(), 0);
        QCOMPARE(snacks, QStringList{"Created: notes.txt"});
        QCOMPARE(names(), QStringList{"notes.txt"});

        // An existing file keeps its content; the server's refusal is reported.
        writeWholeFile(dir + "/notes.txt", "precious");
        waitTask(state->remoteOps().createFile());
        QCOMPARE(readWholeFile(dir + "/notes.txt"), QByteArray("precious"));
        QTRY_COMPARE(snacks.size(), 2);
        QVERIFY2(snacks.last().startsWith("File creation failed: ") && snacks.last().contains("(code "),
                 qPrintable(snacks.last()));

        answerPrompt("box");
        waitTask(state->remoteOps().createFolder());
        QVERIFY(QFileInfo(dir + "/box").isDir());
        waitTask(state->remoteOps().createFolder());
        QTRY_COMPARE(snacks.size(), 3);
        QVERIFY2(snacks.last().startsWith("Create failed: ") && snacks.last().endsWith("(code 4)"),
                 qPrintable(snacks.last()));

        // The dialog hands over the answer trimmed; an empty one ends silently.
        ui.promptAnswer = [](const QString &, const QString &) { return std::optional<QString>(""); };
        waitTask(state->remoteOps().createFolder());
        waitTask(state->remoteOps().createFile());
        QTest::qWait(20);
        QCOMPARE(snacks.size(), 3);
    }

    void notConnectedMessages()
    {
        waitTask(state->connection().disconnect());
        ui.asked.clear();
        answerPrompt("x");
        waitTask(state->remoteOps().createFile());
        QCOMPARE(snacks, QStringList{"Connect to the server first."});
        QVERIFY(ui.asked.isEmpty());  // no dialog
        waitTask(state->remoteOps().createFolder());
        QCOMPARE(ui.asked, QStringList{"prompt: New folder name"});
        QTRY_COMPARE(snacks.last(), QStringLiteral("Create failed: Exception: Not connected"));
    }
};

QTEST_GUILESS_MAIN(TestRemoteOps)
#include "tst_remote_ops.moc"
