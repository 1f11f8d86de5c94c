// Server names that are not UTF-8 (and names with control characters): every operation sends the
// server's own bytes back. Files are made and checked through raw byte paths on the server's disk.
// On the composed window state: each case crosses the listing, the panes, the queue and the server
// operations.
#include "base/sftp_names.h"
#include "fixtures/state_on_sshd.h"
#include "fixtures/test_data.h"
#include "fixtures/wait.h"
#include "platform/local_paths.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool exists(const QByteArray &path)
{
    // The path goes to lstat as raw bytes, with no QString between that could change them. A
    // symbolic link counts by itself, even when its target is gone, and any lstat error reads as
    // "does not exist".
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// The server's account must own what the test makes, or it could not rename or delete it.
void giveToOwnerOf(const QByteArray &dir, const QByteArray &path)
{
    // Owner and group are copied from dir, which has to exist already. The checks return from this
    // helper only, so after a failure the calling test still runs on. lchown changes a link
    // itself, not its target.
    struct stat st;
    QCOMPARE(::stat(dir.constData(), &st), 0);
    QCOMPARE(::lchown(path.constData(), st.st_uid, st.st_gid), 0);
}

void writeRaw(const QByteArray &path, const QByteArray &data)
{
    // An existing file is emptied first, so the result holds exactly data. A short write fails the
    // comparison below.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
    ::close(fd);
}

QByteArray readRaw(const QByteArray &path)
{
    // The file is opened by descriptor because a name such as "caf\xE9.txt" may not survive the
    // trip through a QString. AutoCloseHandle hands the descriptor to f, which closes it on
    // return. The "<missing>" text keeps a file that cannot be opened apart from an empty one.
    QFile f;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle))
        return "<missing>";
    return f.readAll();
}

}  // namespace

// Each case creates its files with raw system calls, starts the window state, points the panes at
// the folders, runs one operation and then checks the disk by bytes again. The state sees names
// only in the form sftpnames::decode gives them, so a wrong byte on the way back shows up as a
// missing file. The sshd is shared by all cases, while the state is started in each test body and
// stopped in cleanup().
class TestRawNames : public QObject, StateOnSshd {
    Q_OBJECT

    std::unique_ptr<SshdFixture> sshd;

private slots:
    void initTestCase()
    {
        sshd = std::make_unique<SshdFixture>();
        QUELM_START_SSHD(*sshd);
    }
    void cleanup() { stopState(); }

    void operations_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("operation");
        // A \x escape takes in every hex digit that follows, so these names work only because ".",
        // "p" and "t" are not hex digits. 0xE9 opens a three-byte sequence in UTF-8, and no
        // continuation byte follows it here.
        const QByteArray latin1 = "caf\xE9.txt", folder = "d\xE9p\xF4t";
        for (const char *op : {"download", "rename", "delete"}) {
            QTest::addRow("latin-1 file, %s", op) << latin1 << false << QString::fromLatin1(op);
            QTest::addRow("latin-1 folder, %s", op) << folder << true << QString::fromLatin1(op);
        }
        QTest::newRow("latin-1 folder, enter") << folder << true << "enter";
        // The local side: names that are not UTF-8 on this disk, and a local folder named so.
        QTest::newRow("local latin-1 file, upload") << latin1 << false << "upload";
        QTest::newRow("local latin-1 folder, upload") << folder << true << "upload";
        // operations() tests for this exact text to create the local folder, then relies on its
        // "download" prefix to share the branch of the plain downloads.
        QTest::newRow("latin-1 file, download into a latin-1 folder")
            << latin1 << false << "download into a latin-1 folder";
        QTest::newRow("latin-1 folder, download into a latin-1 folder")
            << folder << true << "download into a latin-1 folder";
        QTest::newRow("tab, download") << QByteArray("tab\there.txt") << false << "download";
        QTest::newRow("line feed, rename") << QByteArray("line\nfeed.txt") << false << "rename";
    }
    void operations()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, folder);
        QFETCH(QString, operation);
        const QByteArray dir = QFile::encodeName(sshd->serverDir("raw"));
        const QByteArray path = dir + '/' + name;
        const QByteArray content = "bytes of " + name;
        const bool upload = operation == "upload";
        // Builds the row's file, or a folder with one file inside, at a server or a local path.
        // Only server items change owner; those to be uploaded stay with the account running the
        // test.
        auto make = [&](const QByteArray &at) {
            if (folder) {
                QCOMPARE(::mkdir(at.constData(), 0755), 0);
                writeRaw(at + "/inner\xFF.txt", content);
                if (!upload)
                    giveToOwnerOf(dir, at + "/inner\xFF.txt");
            } else {
                writeRaw(at, content);
            }
            if (!upload)
                giveToOwnerOf(dir, at);
        };
        // Declared before the guard below, so it is destroyed after it: the raw names are removed
        // while the root still exists.
        QTemporaryDir localRoot;
        // QTemporaryDir cannot remove names that are not UTF-8.
        const auto removeRaw = qScopeGuard([&] { removeTreeByBytes(QFile::encodeName(localRoot.path())); });
        QByteArray localDir = QFile::encodeName(localRoot.path());
        if (operation == "download into a latin-1 folder") {
            localDir += "/l\xE9";
            QCOMPARE(::mkdir(localDir.constData(), 0755), 0);
        }
        if (upload)
            make(localDir + '/' + name);
        else
            make(path);
        QVERIFY(startState(*sshd));
        state->remoteListing().changeForTest([&](auto f) { f._remotePath = sftpnames::decode(dir); });
        waitTask(state->connection().refreshRemote());
        const QString decoded = sftpnames::decode(name);
        // An upload must start from an empty server folder, so the name listed after it can only
        // come from the upload. The other operations must find exactly the one item made above.
        QCOMPARE(names(), upload ? QStringList{} : QStringList{decoded});
        state->localPane().changeForTest([&](auto f) { f._localPath = sftpnames::decode(localDir); });

        if (upload) {
            const QList<LocalEntry> rows = listLocal(*state->localPane()._localPath());
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows[0].name, decoded);
            state->localPane().changeForTest([&](auto f) { f.selection.insert(rows[0].path); });
            waitTask(state->uploads().uploadSelectedLocal());
            // The wait also asks for a seen entry, since seen.last() below needs one.
            QTRY_VERIFY_WITH_TIMEOUT(idle() && !seen.isEmpty(), 20000);
            QCOMPARE(seen.last()->status(), TransferItem::Done);
            QCOMPARE(readRaw(folder ? path + "/inner\xFF.txt" : path), content);
            QCOMPARE(names(), QStringList{decoded});
        } else if (operation.startsWith("download")) {
            waitTask(state->downloads().downloadEntry(row(decoded)));
            QTRY_VERIFY_WITH_TIMEOUT(idle() && !seen.isEmpty(), 20000);
            QCOMPARE(seen.last()->status(), TransferItem::Done);
            // Only the server's name is converted for the local disk; localDir keeps its raw
            // bytes, such as "l\xE9". For a folder the file inside is checked against a literal:
            // "inner\xFF.txt" must arrive as "inner%FF.txt".
            const QByteArray localPath = localDir + '/' + QFile::encodeName(localpaths::fromServerName(decoded));
            QCOMPARE(readRaw(folder ? localPath + "/inner%FF.txt" : localPath), content);
        } else if (operation == "rename") {
            // The answer has to be in place before renameEntry asks for the new name.
            ui.promptAnswer = [](const QString &, const QString &) { return std::optional<QString>("renamed"); };
            waitTask(state->remoteOps().renameEntry(row(decoded)));
            QVERIFY2(snacks.isEmpty(), qPrintable(snacks.join('|')));
            QVERIFY(!exists(path));
            QVERIFY(exists(dir + "/renamed"));
            QCOMPARE(names(), QStringList{"renamed"});
            // The question showed the name as a person reads it.
            QVERIFY2(ui.asked.last().contains(sftpnames::display(decoded)), qPrintable(ui.asked.last()));
        } else if (operation == "delete") {
            ui.confirmAnswer = [](const QString &) { return true; };
            waitTask(state->remoteOps().deleteEntry(row(decoded)));
            QVERIFY2(snacks.isEmpty(), qPrintable(snacks.join('|')));
            QVERIFY(!exists(path));
            QVERIFY(names().isEmpty());
        } else if (operation == "enter") {
            // Row 0 is the folder, the only item listed. openRow gives nothing to wait on here, so
            // the new listing is polled for.
            state->serverPane().openRow(0);
            QTRY_COMPARE_WITH_TIMEOUT(names(), QStringList{sftpnames::decode("inner\xFF.txt")}, 20000);
            // Encoding the pane's path must give back the very bytes the folder was made with.
            QCOMPARE(sftpnames::encode(state->remoteListing()._remotePath()), path);
        }
    }

    // "x\xE9.txt" would be saved as "x%E9.txt", the name of its neighbour: it takes another name
    // instead of replacing the neighbour's file, in a folder download and in a selection.
    void derivedNameNeverReplacesANeighbour_data()
    {
        QTest::addColumn<bool>("inFolder");
        QTest::newRow("folder") << true;
        QTest::newRow("selection") << false;
    }
    void derivedNameNeverReplacesANeighbour()
    {
        QFETCH(bool, inFolder);
        const QByteArray dir = QFile::encodeName(sshd->serverDir("clash"));
        const QByteArray files = inFolder ? dir + "/f" : dir;
        if (inFolder) {
            QCOMPARE(::mkdir(files.constData(), 0755), 0);
            giveToOwnerOf(dir, files);
        }
        // The first name holds the single byte 0xE9, the second the three plain characters "%E9".
        // Each file's content names its source, so the checks at the end can tell which one landed
        // where.
        for (const QByteArray name : {QByteArray("x\xE9.txt"), QByteArray("x%E9.txt")}) {
            writeRaw(files + '/' + name, "bytes of " + name);
            giveToOwnerOf(dir, files + '/' + name);
        }
        QTemporaryDir local;
        QVERIFY(startState(*sshd));
        state->remoteListing().changeForTest([&](auto f) { f._remotePath = sftpnames::decode(dir); });
        waitTask(state->connection().refreshRemote());
        state->localPane().changeForTest([&](auto f) { f._localPath = local.path(); });
        if (inFolder) {
            waitTask(state->downloads().downloadEntry(row(QStringLiteral("f"))));
        } else {
            // Remote rows are selected by name, while the local pane in operations() selects by
            // path.
            for (const QString &name : names())
                state->remoteListing().changeForTest([&](auto f) { f.selection.insert(name); });
            waitTask(state->downloads().downloadSelected());
        }
        // Both files need their own entry; one alone, or a third, runs into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(idle() && seen.size() == 2, 20000);
        for (const auto &item : std::as_const(seen))
            QCOMPARE(item->status(), TransferItem::Done);
        const QString into = inFolder ? local.path() + QStringLiteral("/f") : local.path();
        // The neighbour keeps its literal name, and the file with the raw byte gets " (2)" before
        // the extension. Had one replaced the other, a read here would give "<missing>" or the
        // wrong content.
        QCOMPARE(readRaw(QFile::encodeName(into + QStringLiteral("/x%E9.txt"))), QByteArray("bytes of x%E9.txt"));
        QCOMPARE(readRaw(QFile::encodeName(into + QStringLiteral("/x%E9 (2).txt"))), QByteArray("bytes of x\xE9.txt"));
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestRawNames)
#include "tst_raw_names.moc"
