// Delete, rename and create on a real OpenSSH server, through the server operations built over the
// connection's units, with scripted answers.
#include "fixtures/connection_units.h"
#include "fixtures/sshd_fixture.h"
#include "fixtures/test_data.h"
#include "fixtures/wait.h"
#include "remote_ops/remote_ops.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

// The operations are built over the units of the base, which are complete by then. The
// destructor's body runs before any member goes, so services.end() is called while ops and the
// units still exist.
struct OpsUnits : ConnectionUnits {
    RemoteOps ops{services, session, listing, connection};
    ~OpsUnits() { services.end(); }
};

// One server serves all tests, while init makes and connects new units for each and cleanup
// destroys them. Files are put into the server's folder directly, behind the client's back, so a
// test has to call refreshRemote before it can ask for their rows.
class TestRemoteOps : public QObject {
    Q_OBJECT

    std::unique_ptr<SshdFixture> sshd;
    std::unique_ptr<OpsUnits> units;
    QString dir;

    // Looks only at the listing the client holds now and ends the whole program if the name is not
    // there. The entry is returned as a copy, so it outlives the listing that an operation
    // replaces.
    RemoteEntry row(const QString &name) const
    {
        for (const RemoteEntry &e : units->listing._remoteEntries())
            if (e.name == name)
                return e;
        qFatal("no row %s", qPrintable(name));
    }
    QStringList names() const
    {
        QStringList out;
        for (const RemoteEntry &e : units->listing._remoteEntries())
            out << e.name;
        return out;
    }

    // The answer is copied into the function and serves every later prompt until another one is
    // set.
    void answerPrompt(const QString &answer)
    {
        units->ui.promptAnswer = [answer](const QString &, const QString &) { return std::optional<QString>(answer); };
    }

private slots:
    void initTestCase()
    {
        sshd = std::make_unique<SshdFixture>();
        QUELM_START_SSHD(*sshd);
    }
    void init()
    {
        units = std::make_unique<OpsUnits>();
        // Confirms everything unless a test sets another answer, as the declined delete does.
        units->ui.confirmAnswer = [](const QString &) { return true; };
        units->fields._hostInput()->setText(sshd->host());
        units->fields._portInput()->setText(QString::number(sshd->port()));
        units->fields._userInput()->setText(sshd->user());
        units->fields._passInput()->setText(sshd->password());
        waitTask(units->connection.connect());
        QVERIFY(units->session.isConnected());
        // Drops whatever was asked while connecting, so that asked holds only the dialogs of the
        // test itself.
        units->ui.asked.clear();
        dir = sshd->serverDir("ops");
        units->listing.changeForTest([&](auto f) { f._remotePath = dir; });
    }
    void cleanup()
    {
        // The units go first, so that objects they leave to deleteLater are deleted by the flush
        // and not during the next test.
        units.reset();
        flushDeferredDeletes();
    }

    void deleteFolderAndFile()
    {
        QDir(dir).mkpath("F/S");
        writeWholeFile(dir + "/F/S/s1", "1");
        writeWholeFile(dir + "/F/G", "2");
        writeWholeFile(dir + "/plain", "3");
        // The files belong to the user the test runs as; without the change of owner the server's
        // user could not delete them.
        sshd->chownToTestUser(dir);
        waitTask(units->connection.refreshRemote());
        waitTask(units->ops.deleteEntry(row("F")));
        waitTask(units->ops.deleteEntry(row("plain")));
        // One question for each call: what lies inside the folder is deleted without asking again.
        QCOMPARE(units->ui.asked, (QStringList{"confirm: Delete folder \"F\"?", "confirm: Delete file \"plain\"?"}));
        QVERIFY(!QFileInfo::exists(dir + "/F") && !QFileInfo::exists(dir + "/plain"));
        // The test does not refresh here, so the empty listing shows that the delete itself
        // fetched a new one.
        QVERIFY(units->listing._remoteEntries().isEmpty());
        QVERIFY(units->snacks.isEmpty());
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
        // Taking a file away needs write permission on its folder, so it is enough to give
        // "locked" to root, and "stuck" itself can keep its owner. The test needs the right to
        // change owners, or it fails here.
        QVERIFY(::chown(QFile::encodeName(dir + "/F/locked").constData(), 0, 0) == 0);
        waitTask(units->connection.refreshRemote());
        const QStringList before = names();
        waitTask(units->ops.deleteEntry(row("F")));
        QCOMPARE(units->snacks.size(), 1);
        QVERIFY2(units->snacks[0].startsWith("Delete failed: ") && units->snacks[0].endsWith("(code 3)"),
                 qPrintable(units->snacks[0]));
        QVERIFY(!QFileInfo::exists(dir + "/F/a"));  // removed before the refusal
        QVERIFY(QFileInfo::exists(dir + "/F/locked/stuck"));
        QVERIFY(QFileInfo::exists(dir + "/F/z"));  // never reached
        QCOMPARE(names(), before);                 // no new listing
        // Removed by the test process, as the server's user has just been shown to be unable to.
        QDir(dir + "/F/locked").removeRecursively();
    }

    void declinedDeleteSendsNothing()
    {
        writeWholeFile(dir + "/keep", "k");
        sshd->chownToTestUser(dir);
        waitTask(units->connection.refreshRemote());
        units->ui.confirmAnswer = [](const QString &) { return false; };
        waitTask(units->ops.deleteEntry(row("keep")));
        QVERIFY(QFileInfo::exists(dir + "/keep"));
    }

    void renameAndMove()
    {
        QDir(dir).mkdir("sub");
        writeWholeFile(dir + "/a.txt", "a");
        sshd->chownToTestUser(dir);
        waitTask(units->connection.refreshRemote());
        // Three answers that must change nothing: the old name, a null string and an empty one.
        for (const QString &same : {QString("a.txt"), QString(), QString("")}) {
            answerPrompt(same);
            waitTask(units->ops.renameEntry(row("a.txt")));
        }
        QVERIFY(QFileInfo::exists(dir + "/a.txt"));
        QCOMPARE(units->ui.asked.first(), QStringLiteral("prompt: Rename \"a.txt\" to:"));

        // The answer is taken as a path from the current folder, so one with a slash moves the
        // file. The listing then shows "sub" alone, without a refresh by the test.
        answerPrompt("sub/a.txt");
        waitTask(units->ops.renameEntry(row("a.txt")));
        QVERIFY(QFileInfo::exists(dir + "/sub/a.txt") && !QFileInfo::exists(dir + "/a.txt"));
        QCOMPARE(names(), QStringList{"sub"});

        answerPrompt("nowhere/x");
        waitTask(units->ops.renameEntry(row("sub")));
        // The only message so far: neither the answers without effect nor the move gave one.
        QCOMPARE(units->snacks.size(), 1);
        QVERIFY2(units->snacks[0].startsWith("Rename failed: ") && units->snacks[0].contains("(code "),
                 qPrintable(units->snacks[0]));
    }

    void createFileAndFolder()
    {
        answerPrompt("notes.txt");
        waitTask(units->ops.createFile());
        QVERIFY(QFileInfo(dir + "/notes.txt").isFile());
        QCOMPARE(QFileInfo(dir + "/notes.txt").size(), 0);
        QCOMPARE(units->snacks, QStringList{"Created: notes.txt"});
        QCOMPARE(names(), QStringList{"notes.txt"});

        // An existing file keeps its content; the server's refusal is reported.
        writeWholeFile(dir + "/notes.txt", "precious");
        // The prompt still answers "notes.txt", so this tries to create a file that is already
        // there.
        waitTask(units->ops.createFile());
        QCOMPARE(readWholeFile(dir + "/notes.txt"), QByteArray("precious"));
        // The message may come only after the task has ended, so it is waited for instead of
        // compared at once.
        QTRY_COMPARE(units->snacks.size(), 2);
        QVERIFY2(units->snacks.last().startsWith("File creation failed: ") && units->snacks.last().contains("(code "),
                 qPrintable(units->snacks.last()));

        answerPrompt("box");
        waitTask(units->ops.createFolder());
        QVERIFY(QFileInfo(dir + "/box").isDir());
        // The first call made the folder without a message, so the third message belongs to this
        // refused one.
        waitTask(units->ops.createFolder());
        QTRY_COMPARE(units->snacks.size(), 3);
        QVERIFY2(units->snacks.last().startsWith("Create failed: ") && units->snacks.last().endsWith("(code 4)"),
                 qPrintable(units->snacks.last()));

        // The dialog hands over the answer trimmed; an empty one ends silently.
        units->ui.promptAnswer = [](const QString &, const QString &) { return std::optional<QString>(""); };
        waitTask(units->ops.createFolder());
        waitTask(units->ops.createFile());
        // Gives a late message time to arrive; without the wait the unchanged count would prove
        // little.
        QTest::qWait(20);
        QCOMPARE(units->snacks.size(), 3);
    }

    void notConnectedMessages()
    {
        waitTask(units->connection.disconnect());
        units->ui.asked.clear();
        answerPrompt("x");
        waitTask(units->ops.createFile());
        QCOMPARE(units->snacks, QStringList{"Connect to the server first."});
        QVERIFY(units->ui.asked.isEmpty());  // no dialog
        // Unlike createFile, this asks for the name first and fails only afterwards, so the prompt
        // is expected here.
        waitTask(units->ops.createFolder());
        QCOMPARE(units->ui.asked, QStringList{"prompt: New folder name"});
        QTRY_COMPARE(units->snacks.last(), QStringLiteral("Create failed: Exception: Not connected"));
    }
};

QTEST_GUILESS_MAIN(TestRemoteOps)
#include "tst_remote_ops.moc"
