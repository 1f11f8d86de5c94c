// Editing a server file in a scripted stand-in for the desktop editor, against a real OpenSSH
// server: every save reaches the server file (checked in the server's own folder), none is lost.
// On the composed window state: an edit joins the connection, the listing and the queue.
#include "base/sftp_names.h"
#include "fixtures/state_on_sshd.h"
#include "fixtures/test_data.h"
#include "fixtures/wait.h"
#include "platform/local_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

// By the path's bytes, which QFile cannot reach when they are not UTF-8.
QByteArray readBytes(const QString &path)
{
    std::ifstream in(localpaths::encode(path).toStdString(), std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(in), {}};
    return QByteArray::fromStdString(data);
}

// One scripted editor: the command that makes it the next edit's editor, and its control folder.
class ScriptedEditor {
public:
    ScriptedEditor() { QVERIFY(m_control.isValid()); }

    // The editor of the edits started from now on. One that hands off starts another process on
    // the file and exits at once.
    void use(bool handOff = false) const
    {
        qputenv("QUELMFILE_EDITOR",
                QStringLiteral("sh \"%1\" %2\"%3\"")
                    .arg(QUELM_SCRIPTED_EDITOR, handOff ? QStringLiteral("--hand-off ") : QString(), m_control.path())
                    .toUtf8());
    }
    bool started() const
    {
        const bool yes = QFileInfo::exists(m_control.filePath("started"));
        if (yes && !m_since.isValid())
            m_since.start();
        return yes;
    }
    QString copy() const { return localpaths::decode(readWholeFile(m_control.filePath("started"))); }
    QString folder() const { return QFileInfo(copy()).path(); }
    // An editor that exits sooner after its start counts as having handed the file on.
    void waitPastHandOff() const
    {
        QVERIFY(m_since.isValid());
        QTest::qWait(int(std::max<qint64>(0, PlainTextEditor::HandOffMs + 300 - m_since.elapsed())));
    }

    // Runs these steps ("write", data), ("sleep", "0.3"), ("exit", {}) ...; returns the command's number.
    int send(const QList<QPair<QString, QByteArray>> &steps)
    {
        const int n = m_next++;
        QByteArray script;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const auto &[verb, arg] = steps[i];
            QByteArray line = verb.toUtf8();
            if (verb == QLatin1String("write") || verb == QLatin1String("rename")) {
                const QString data = m_control.filePath(QStringLiteral("data-%1-%2").arg(n).arg(i));
                writeWholeFile(data, arg);
                line += ' ' + QFile::encodeName(data);
            } else if (!arg.isEmpty()) {
                line += ' ' + arg;
            }
            script += line + '\n';
        }
        const QString path = m_control.filePath(QString::number(n));
        writeWholeFile(path + ".part", script);
        QFile::rename(path + ".part", path);
        return n;
    }
    bool done(int n) const { return QFileInfo::exists(m_control.filePath(QStringLiteral("%1.done").arg(n))); }

private:
    QTemporaryDir m_control;
    int m_next = 1;
    mutable QElapsedTimer m_since;  // from when the test saw it start
};

using Steps = QList<QPair<QString, QByteArray>>;

QStringList editFolders()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("quelm_file_edit_np_*")}, QDir::Dirs);
}

}  // namespace

class TestRemoteEdit : public QObject, StateOnSshd {
    Q_OBJECT

    std::unique_ptr<SshdFixture> sshd;
    std::unique_ptr<SshdFixture> otherSshd;  // the same files behind another port
    QString dir;
    QByteArray oldEditor;

    void serverFile(const QString &name, const QByteArray &data)
    {
        writeWholeFile(dir + "/" + name, data);
        sshd->chownToTestUser(dir + "/" + name);
    }
    QByteArray onServer(const QString &name) const { return readBytes(dir + "/" + name); }
    QList<std::shared_ptr<TransferItem>> uploads() const
    {
        QList<std::shared_ptr<TransferItem>> out;
        std::copy_if(seen.cbegin(), seen.cend(), std::back_inserter(out),
                     [](const auto &t) { return t->direction() == TransferItem::Up; });
        return out;
    }
    qsizetype snackCount(const QString &text) const { return snacks.count(text); }

    // Opens the file in a new scripted editor and waits until the editor has it.
    void edit(ScriptedEditor &editor, const QString &name, bool handOff = false)
    {
        editor.use(handOff);
        waitTask(state->edits().editRemoteInNotepad(row(name)));
        QTRY_VERIFY2_WITH_TIMEOUT(editor.started(), qPrintable(snacks.join(" | ")), 30000);
        QCOMPARE(readBytes(editor.copy()), onServer(name));
    }
    void closeEditor(ScriptedEditor &editor)
    {
        editor.waitPastHandOff();
        editor.send({{"exit", {}}});
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(editor.folder()), 30000);
    }

private slots:
    void initTestCase()
    {
        oldEditor = qgetenv("QUELMFILE_EDITOR");
        sshd = std::make_unique<SshdFixture>();
        QUELM_START_SSHD(*sshd);
    }
    void cleanupTestCase() { qputenv("QUELMFILE_EDITOR", oldEditor); }
    void init()
    {
        QVERIFY(startState(*sshd));
        dir = sshd->serverDir("edit");
        state->remoteListing().changeForTest([&](auto f) { f._remotePath = dir; });
    }
    void cleanup()
    {
        if (state)
            QTRY_COMPARE_WITH_TIMEOUT(state->edits().running(), 0, 30000);
        stopState();
    }

    // Each way an editor saves is seen and uploaded; the queue, the notification and the listing
    // follow; closing the editor removes the copy.
    void savesAreUploaded_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("in place") << "write" << QByteArray("a longer, edited text\n");
        QTest::newRow("new file renamed over the copy") << "rename" << QByteArray("saved beside, then renamed\n");
        QTest::newRow("same size, later time") << "write" << QByteArray("the Original text\n");
    }
    void savesAreUploaded()
    {
        QFETCH(QString, how);
        QFETCH(QByteArray, saved);
        serverFile("notes.txt", "the original text\n");
        waitTask(state->connection().refreshRemote());
        const QStringList foldersBefore = editFolders();
        ScriptedEditor editor;
        edit(editor, "notes.txt");
        QCOMPARE(snacks, QStringList{"Notepad opened. Every time you press Save → automatic upload."});
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0]->direction(), TransferItem::Down);
        QCOMPARE(seen[0]->status(), TransferItem::Done);
        QVERIFY(QFileInfo(editor.copy()).fileName() == "notes.txt");
        QVERIFY(QFileInfo(editor.folder()).fileName().startsWith("quelm_file_edit_np_"));
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFileInfo(editor.folder()).permissions() & others, QFile::Permissions());
        QCOMPARE(editFolders().size(), foldersBefore.size() + 1);

        editor.send({{how, saved}});
        QTRY_COMPARE_WITH_TIMEOUT(snackCount("Saved → Uploaded: notes.txt"), 1, 30000);
        QCOMPARE(onServer("notes.txt"), saved);
        QCOMPARE(uploads().size(), 1);
        QCOMPARE(uploads()[0]->fileName(), QStringLiteral("notes.txt"));
        QCOMPARE(uploads()[0]->totalBytes(), saved.size());
        QCOMPARE(uploads()[0]->status(), TransferItem::Done);
        QTRY_VERIFY(state->queue()._transfers().isEmpty());
        QTRY_COMPARE(row("notes.txt").size, std::optional<quint64>(saved.size()));  // listed again

        closeEditor(editor);
        QCOMPARE(uploads().size(), 1);
        QCOMPARE(editFolders(), foldersBefore);
    }

    // Nothing to upload: the editor closed at once, or after a save that changed neither the size
    // nor the time. The copy goes, the server file stays as it was.
    void nothingSavedNothingUploaded_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::newRow("closed") << Steps{{"exit", {}}};
        QTest::newRow("unchanged save") << Steps{{"unchanged", {}}, {"sleep", "1.8"}, {"exit", {}}};
    }
    void nothingSavedNothingUploaded()
    {
        QFETCH(Steps, steps);
        serverFile("same.txt", "stays\n");
        waitTask(state->connection().refreshRemote());
        ScriptedEditor editor;
        edit(editor, "same.txt");
        editor.waitPastHandOff();
        editor.send(steps);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(editor.folder()), 30000);
        QVERIFY(uploads().isEmpty());
        QCOMPARE(onServer("same.txt"), QByteArray("stays\n"));
    }

    // Two saves 300 ms apart settle into one upload of the second.
    void burstIsOneUpload()
    {
        serverFile("burst.txt", "0\n");
        waitTask(state->connection().refreshRemote());
        ScriptedEditor editor;
        edit(editor, "burst.txt");
        editor.send({{"write", "first save\n"}, {"sleep", "0.3"}, {"write", "second save, longer\n"}});
        QTRY_COMPARE_WITH_TIMEOUT(onServer("burst.txt"), QByteArray("second save, longer\n"), 30000);
        QTRY_VERIFY(idle());
        closeEditor(editor);
        QCOMPARE(uploads().size(), 1);
    }

    // A save that no poll has seen when the editor exits still reaches the server, before the
    // copy is removed.
    void saveJustBeforeExit()
    {
        serverFile("last.txt", "before\n");
        waitTask(state->connection().refreshRemote());
        ScriptedEditor editor;
        edit(editor, "last.txt");
        editor.waitPastHandOff();
        editor.send({{"write", "the very last save\n"}, {"exit", {}}});
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(editor.folder()), 30000);
        QCOMPARE(onServer("last.txt"), QByteArray("the very last save\n"));
        QCOMPARE(uploads().size(), 1);
        QCOMPARE(uploads()[0]->status(), TransferItem::Done);
    }

    // A save made while the previous one is being uploaded, and whose settle time runs out
    // meanwhile, is uploaded after it.
    void saveDuringUpload()
    {
        serverFile("slow.txt", "small\n");
        waitTask(state->connection().refreshRemote());
        ScriptedEditor editor;
        edit(editor, "slow.txt");
        // The server stops answering as the first upload begins.
        QObject::connect(state.get(), &QuelmFileHomeState::transferAdded, [this](const auto &item) {
            if (item->direction() == TransferItem::Up && uploads().size() == 1)
                sshd->stopConnections();
        });
        editor.send({{"write", "first save\n"}});
        QTRY_COMPARE_WITH_TIMEOUT(uploads().size(), 1, 30000);
        const int during = editor.send({{"rename", "second save, while the first is on its way\n"}});
        QTRY_VERIFY(editor.done(during));
        QTest::qWait(RemoteEdits::PollMs + RemoteEdits::SettleMs + 800);  // seen and settled
        QCOMPARE(uploads().size(), 1);
        sshd->continueConnections();
        QTRY_COMPARE_WITH_TIMEOUT(onServer("slow.txt"), QByteArray("second save, while the first is on its way\n"),
                                  30000);
        QTRY_VERIFY(idle());
        QCOMPARE(uploads().size(), 2);
        // The second notification comes from the edit once its upload has ended, after the queue is idle.
        QTRY_COMPARE(snackCount("Saved → Uploaded: slow.txt"), 2);
        closeEditor(editor);
        QCOMPARE(uploads().size(), 2);
    }

    // Refused before any editor starts; a failed download leaves its entry and no copy.
    void refusedWithoutEditor_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("editorCommand");  // "" is the scripted editor, "<none>" none at all
        QTest::addColumn<bool>("disconnect");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<QList<TransferItem::Status>>("downloads");
        using S = QList<TransferItem::Status>;
        // clang-format off
        QTest::newRow("not connected") << "f.txt" << "" << true << "Connect to the server first." << S{};
        QTest::newRow("a folder") << "sub" << "" << false << "Folders cannot be edited. Select a file." << S{};
        QTest::newRow("unreadable") << "locked.txt" << "" << false
                                    << "Edit (Notepad) failed: Permission denied (code 3)" << S{TransferItem::Failed};
        QTest::newRow("no editor installed") << "f.txt" << "<none>" << false
                                             << "Edit (Notepad) failed: Exception: No plain-text editor found: "
                                                "install mousepad, gedit, kate, l3afpad, or set QUELMFILE_EDITOR"
                                             << S{};
        QTest::newRow("editor cannot start") << "f.txt" << "/nonexistent/editor --flag" << false
                                             << "Edit (Notepad) failed: Exception: Could not start the editor "
                                                "\"/nonexistent/editor\": execvp: No such file or directory"
                                             << S{TransferItem::Done};
        // clang-format on
    }
    void refusedWithoutEditor()
    {
        QFETCH(QString, file);
        QFETCH(QString, editorCommand);
        QFETCH(bool, disconnect);
        QFETCH(QString, snack);
        QFETCH(QList<TransferItem::Status>, downloads);
        serverFile("f.txt", "text\n");
        serverFile("locked.txt", "secret\n");
        QFile::setPermissions(dir + "/locked.txt", {});
        QDir(dir).mkdir("sub");
        waitTask(state->connection().refreshRemote());
        const RemoteEntry entry = row(file);
        if (disconnect)
            waitTask(state->connection().disconnect());
        const QStringList foldersBefore = editFolders();
        ScriptedEditor editor;
        editor.use();
        const QByteArray path = qgetenv("PATH");
        if (editorCommand == "<none>") {
            qunsetenv("QUELMFILE_EDITOR");
            qputenv("PATH", "/nonexistent");
        } else if (!editorCommand.isEmpty()) {
            qputenv("QUELMFILE_EDITOR", editorCommand.toUtf8());
        }
        waitTask(state->edits().editRemoteInNotepad(entry));
        qputenv("PATH", path);
        QCOMPARE(snacks, QStringList{snack});
        QList<TransferItem::Status> statuses;
        for (const auto &t : std::as_const(seen))
            statuses << t->status();
        QCOMPARE(statuses, downloads);
        QVERIFY(!editor.started());
        QCOMPARE(editFolders(), foldersBefore);
        QCOMPARE(state->edits().running(), 0);
        QCOMPARE(onServer("locked.txt"), QByteArray("secret\n"));
    }

    // After a disconnect a save fails and the watch goes on; after a new connect the next save
    // uploads to the same server file.
    void saveWhileDisconnected()
    {
        serverFile("away.txt", "start\n");
        waitTask(state->connection().refreshRemote());
        ScriptedEditor editor;
        edit(editor, "away.txt");
        waitTask(state->connection().disconnect());
        editor.send({{"write", "saved while away\n"}});
        QTRY_COMPARE_WITH_TIMEOUT(snackCount("Upload failed: Exception: Not connected"), 1, 30000);
        QCOMPARE(uploads().size(), 1);
        QCOMPARE(uploads()[0]->status(), TransferItem::Failed);
        QCOMPARE(onServer("away.txt"), QByteArray("start\n"));

        waitTask(state->connection().connect());
        QVERIFY(state->_session().isConnected());
        editor.send({{"write", "saved after the connect\n"}});
        QTRY_COMPARE_WITH_TIMEOUT(snackCount("Saved → Uploaded: away.txt"), 1, 30000);
        QCOMPARE(onServer("away.txt"), QByteArray("saved after the connect\n"));
        closeEditor(editor);
    }

    // A failed upload may have changed the server file too (uploads write in place): the pane is
    // listed again, so it shows the size the server has now.
    void failedUploadListsAgain()
    {
        serverFile("shared.txt", "one\n");
        waitTask(state->connection().refreshRemote());
        ScriptedEditor editor;
        edit(editor, "shared.txt");
        const QByteArray changed("changed on the server meanwhile\n");
        serverFile("shared.txt", changed);
        QVERIFY(QFile::setPermissions(dir + "/shared.txt", QFile::ReadOwner | QFile::ReadOther));
        editor.send({{"write", "the user's save\n"}});
        QTRY_COMPARE_WITH_TIMEOUT(uploads().size(), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(uploads()[0]->status(), TransferItem::Failed, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(row("shared.txt").size, std::optional<quint64>(changed.size()), 30000);
        QCOMPARE(snackCount("Saved → Uploaded: shared.txt"), 0);

        QVERIFY(QFile::setPermissions(dir + "/shared.txt", QFile::ReadOwner | QFile::WriteOwner));
        editor.send({{"write", "the user's next save\n"}});
        QTRY_COMPARE_WITH_TIMEOUT(snackCount("Saved → Uploaded: shared.txt"), 1, 30000);
        QCOMPARE(onServer("shared.txt"), QByteArray("the user's next save\n"));
        closeEditor(editor);
    }

    // The editor exits after a save that could not be uploaded: the copy is all there is, so it
    // stays where the user is told.
    void unsentSaveIsKept()
    {
        serverFile("kept.txt", "server\n");
        waitTask(state->connection().refreshRemote());
        ScriptedEditor editor;
        edit(editor, "kept.txt");
        waitTask(state->connection().disconnect());
        editor.waitPastHandOff();
        editor.send({{"write", "only here\n"}, {"exit", {}}});
        const QString kept =
            QStringLiteral("The last save of kept.txt did not reach the server; it is kept in %1").arg(editor.copy());
        QTRY_COMPARE_WITH_TIMEOUT(snackCount(kept), 1, 30000);
        QCOMPARE(snackCount("Upload failed: Exception: Not connected"), 1);
        QCOMPARE(readBytes(editor.copy()), QByteArray("only here\n"));
        QCOMPARE(onServer("kept.txt"), QByteArray("server\n"));
        QCOMPARE(state->edits().running(), 0);
        QDir(editor.folder()).removeRecursively();
    }

    // While the window is connected elsewhere, a save is refused instead of being written to that
    // server under the same path; back on the file's own server, saves upload again.
    void saveWhileConnectedElsewhere_data()
    {
        QTest::addColumn<bool>("otherPort");
        QTest::newRow("another port") << true;
        QTest::newRow("another host name") << false;
    }
    void saveWhileConnectedElsewhere()
    {
        QFETCH(bool, otherPort);
        if (otherPort && !otherSshd) {
            otherSshd = std::make_unique<SshdFixture>();
            QUELM_START_SSHD(*otherSshd);
        }
        serverFile("mine.txt", "mine\n");
        waitTask(state->connection().refreshRemote());
        ScriptedEditor editor;
        edit(editor, "mine.txt");

        if (otherPort)
            state->fields()._portInput()->setText(QString::number(otherSshd->port()));
        else
            state->fields()._hostInput()->setText("localhost");
        waitTask(state->connection().connect());
        QVERIFY(state->_session().isConnected());
        editor.send({{"write", "meant for the first server\n"}});
        const QString refused = QStringLiteral("Upload failed: Exception: Connected to another server: this file "
                                               "belongs to %1@127.0.0.1 port %2")
                                    .arg(sshd->user())
                                    .arg(sshd->port());
        QTRY_COMPARE_WITH_TIMEOUT(snackCount(refused), 1, 30000);
        QTRY_VERIFY(idle());
        QCOMPARE(uploads().size(), 1);
        QCOMPARE(uploads()[0]->status(), TransferItem::Failed);
        QCOMPARE(onServer("mine.txt"), QByteArray("mine\n"));

        state->fields()._hostInput()->setText(sshd->host());
        state->fields()._portInput()->setText(QString::number(sshd->port()));
        waitTask(state->connection().connect());
        editor.send({{"write", "now on its own server\n"}});
        QTRY_COMPARE_WITH_TIMEOUT(snackCount("Saved → Uploaded: mine.txt"), 1, 30000);
        QCOMPARE(onServer("mine.txt"), QByteArray("now on its own server\n"));
        closeEditor(editor);
    }

    // A server name that is not UTF-8: the copy, the editor's file, the watch, the uploads and the
    // removal all use its bytes. Each "Uploaded" comes with that save on the server, byte for byte.
    void rawByteNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("Latin-1") << QByteArray("caf\xE9.txt");
        QTest::newRow("0xFF") << QByteArray("\xFF\xFF-x\xFF");
    }
    void rawByteNames()
    {
        QFETCH(QByteArray, name);
        const QString serverName = sftpnames::decode(name);
        // Made under a plain name, so the test account owns it, then given its bytes.
        serverFile("plain", "the server's text\n");
        QCOMPARE(
            ::rename(QFile::encodeName(dir + "/plain").constData(), (QFile::encodeName(dir) + "/" + name).constData()),
            0);
        waitTask(state->connection().refreshRemote());
        ScriptedEditor editor;
        edit(editor, serverName);
        QCOMPARE(localpaths::encode(editor.copy()), QFile::encodeName(editor.folder()) + "/" + name);

        const QString uploaded = "Saved → Uploaded: " + serverName;
        const QByteArray first = "first save \xE9\n", second = QByteArrayLiteral("second, longer save \xFF\x00 end\n");
        editor.send({{"write", first}});
        QTRY_COMPARE_WITH_TIMEOUT(snackCount(uploaded), 1, 30000);
        QCOMPARE(onServer(serverName), first);
        editor.send({{"rename", second}});
        QTRY_COMPARE_WITH_TIMEOUT(snackCount(uploaded), 2, 30000);
        QCOMPARE(onServer(serverName), second);
        closeEditor(editor);  // the folder is gone, the copy with it
        QCOMPARE(onServer(serverName), second);
        QCOMPARE(uploads().size(), 2);
        QCOMPARE(snackCount(uploaded), 2);
        QCOMPARE(localpaths::children(dir)->size(), 1);  // nothing written under another name
    }

    // An editor that hands the file to another process and exits at once does not end the edit:
    // the user is told once, and saves are uploaded until the window closes, which keeps the copy.
    void editorThatHandsOff()
    {
        serverFile("handed.txt", "before\n");
        waitTask(state->connection().refreshRemote());
        ScriptedEditor editor;
        edit(editor, "handed.txt", true);
        const QString told =
            "The editor handed the file to another window; saves are uploaded until Quelm File closes.";
        QTRY_COMPARE_WITH_TIMEOUT(snackCount(told), 1, 30000);
        editor.send({{"write", "typed in the other window\n"}});
        QTRY_COMPARE_WITH_TIMEOUT(snackCount("Saved → Uploaded: handed.txt"), 1, 30000);
        QCOMPARE(onServer("handed.txt"), QByteArray("typed in the other window\n"));
        const int closed = editor.send({{"write", "saved as it closes\n"}, {"exit", {}}});
        QTRY_VERIFY(editor.done(closed));
        QTRY_COMPARE_WITH_TIMEOUT(snackCount("Saved → Uploaded: handed.txt"), 2, 30000);
        QCOMPARE(onServer("handed.txt"), QByteArray("saved as it closes\n"));
        QCOMPARE(state->edits().running(), 1);
        QCOMPARE(snackCount(told), 1);
        const QString copy = editor.copy();
        stopState();
        QCOMPARE(readBytes(copy), QByteArray("saved as it closes\n"));
        QDir(QFileInfo(copy).path()).removeRecursively();
    }

    // An editor closed within the hand-off time, with no process left holding the copy, was simply
    // closed: a last save goes up, the copy goes, and nothing speaks of a hand-off.
    void editorClosedQuickly_data()
    {
        QTest::addColumn<bool>("saves");
        QTest::newRow("saves, then closes") << true;
        QTest::newRow("closes without saving") << false;
    }

    void editorClosedQuickly()
    {
        QFETCH(bool, saves);
        serverFile("quick.txt", "before\n");
        waitTask(state->connection().refreshRemote());
        ScriptedEditor editor;
        edit(editor, "quick.txt");
        QElapsedTimer since;
        since.start();
        Steps steps;
        if (saves)
            steps << qMakePair(QStringLiteral("write"), QByteArray("saved at once\n"));
        steps << qMakePair(QStringLiteral("exit"), QByteArray());
        const int closed = editor.send(steps);
        QTRY_VERIFY_WITH_TIMEOUT(editor.done(closed), 30000);
        QVERIFY2(since.elapsed() < PlainTextEditor::HandOffMs, "the editor must close within the hand-off time");
        QTRY_COMPARE_WITH_TIMEOUT(state->edits().running(), 0, 30000);
        QVERIFY(!QFileInfo::exists(editor.folder()));
        QCOMPARE(onServer("quick.txt"), saves ? QByteArray("saved at once\n") : QByteArray("before\n"));
        QCOMPARE(uploads().size(), saves ? 1 : 0);
        QCOMPARE(snacks.filter(QStringLiteral("handed")), QStringList());
    }

    // An editor that fails at once (here: exit code 3) ends the edit and says so.
    void editorThatFailsAtOnce()
    {
        serverFile("fails.txt", "text\n");
        waitTask(state->connection().refreshRemote());
        const QStringList foldersBefore = editFolders();
        qputenv("QUELMFILE_EDITOR", "sh -c \"exit 3\"");
        waitTask(state->edits().editRemoteInNotepad(row("fails.txt")));
        QTRY_COMPARE_WITH_TIMEOUT(snacks.size(), 2, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(state->edits().running(), 0, 30000);
        QCOMPARE(snacks.join(" | "),
                 QStringLiteral("Notepad opened. Every time you press Save → automatic upload. | "
                                "Edit (Notepad) failed: The editor ended at once with exit code 3"));
        QCOMPARE(editFolders(), foldersBefore);
        QVERIFY(uploads().isEmpty());
    }

    // Two files edited side by side: two editors, two copies, each save to its own file.
    void twoFilesAtOnce()
    {
        serverFile("a.txt", "a\n");
        serverFile("b.txt", "b\n");
        waitTask(state->connection().refreshRemote());
        ScriptedEditor first, second;
        QSignalSpy editsChanged(&state->edits(), &RemoteEdits::changed);
        edit(first, "a.txt");
        edit(second, "b.txt");
        QVERIFY(first.folder() != second.folder());
        QCOMPARE(state->edits().running(), 2);
        first.send({{"write", "edited a\n"}});
        second.send({{"rename", "edited b\n"}});
        QTRY_COMPARE_WITH_TIMEOUT(onServer("a.txt"), QByteArray("edited a\n"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(onServer("b.txt"), QByteArray("edited b\n"), 30000);
        closeEditor(first);
        QVERIFY(QFileInfo::exists(second.copy()));
        QCOMPARE(state->edits().running(), 1);
        QCOMPARE(editsChanged.size(), 3);  // two starts, one end
        closeEditor(second);
        QCOMPARE(uploads().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestRemoteEdit)
#include "tst_remote_edit.moc"
