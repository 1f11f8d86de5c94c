// Downloads from a hostile SFTP server behind the real sshd: its listings hold names that are paths
// or cut a local path short. Nothing may land outside the chosen folder, each bad name fails its
// entry visibly, and the good files still arrive. A broken server (endless listings, a folder
// inside itself, replies cut up or run together, reads never answered) cannot hang the program.
#include "fixtures/state_on_sshd.h"
#include "fixtures/test_data.h"
#include "fixtures/wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

QString withNul(const char *text, qsizetype size)
{
    return QString::fromUtf8(text, size);
}

const QString kEvil = withNul("evil\0name", 9);
const QString kEvilInFolder = withNul("b\0evil", 6);
const QString kBadFolder = withNul("bad\0dir", 7);

QString refusal(const QString &name)
{
    QString text = QStringLiteral("The server name \"%1\" cannot be a local file name")
                       .arg(QString(name).replace(QChar(0), QStringLiteral("\\0")));
#ifdef Q_OS_WIN
    if (!name.contains(QChar(0)))  // "..\\x", the one other name refused here
        text += QStringLiteral(": Windows does not allow \"\\\" in names");
#endif
    return text;
}

// What the server sends for a file: its base name repeated up to its size.
QByteArray served(const QString &name)
{
    const QByteArray pattern = name.toUtf8();
    QByteArray out(name == QLatin1String("good1") ? 150000 : 700, '\0');
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = pattern[i % pattern.size()];
    return out;
}

// Every path below root, relative to it, sorted.
QStringList tree(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Where a name that escaped would most likely land, and which of those exist now.
QStringList strays()
{
    QStringList out;
    for (const QString &dir :
         {QDir::currentPath(), QDir::tempPath(), QDir::homePath(), QStringLiteral("/srv"), QStringLiteral("/")})
        for (const char *name : {"x", "escape", "evil", "a", "b", "bad"})
            if (QFileInfo::exists(dir + u'/' + QLatin1String(name)))
                out << dir + u'/' + QLatin1String(name);
    return out;
}

}  // namespace

class TestHostileServer : public QObject, StateOnSshd {
    Q_OBJECT

    std::unique_ptr<SshdFixture> sshd;
    std::unique_ptr<QTemporaryDir> parent;  // holds outer/chosen and nothing else
    QString chosen;
    QString requestLog;   // every path the server was asked about
    QString writingMode;  // how the server writes its replies, read at each connection
    QStringList strayBefore;

    // How many levels below `path` the deepest request of any kind reached.
    int deepestRequestBelow(const QString &path) const
    {
        int deepest = -1;
        const QString text = QString::fromUtf8(readWholeFile(requestLog));
        for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
            const QString requested = line.section(u' ', 1);
            if (requested == path || requested.startsWith(path + u'/'))
                deepest = std::max(deepest, int(requested.mid(path.size()).count(u'/')));
        }
        return deepest;
    }

    // The server's log lines "OPEN path", "OPENDIR path", "STAT path", "REALPATH path"; a NUL shows as \0.
    QStringList requests(const QString &kind) const
    {
        QStringList out;
        const QString text = QString::fromUtf8(readWholeFile(requestLog));
        for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts))
            if (line.startsWith(kind + u' '))
                out << line.mid(kind.size() + 1);
        out.sort();
        return out;
    }
    void checkNoBadRequest()
    {
        const QString text = QString::fromUtf8(readWholeFile(requestLog));
        for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
            const QString path = line.section(u' ', 1);
            QVERIFY2(!path.contains(QLatin1String("\\0")) && !path.split(u'/').contains(QLatin1String("..")),
                     qPrintable(line));
        }
    }

private slots:
    void initTestCase()
    {
        sshd = std::make_unique<SshdFixture>();
        QUELM_REQUIRE_SSHD();
        const QString logDir = sshd->serverDir(QStringLiteral("hostile"));
        QVERIFY(!logDir.isEmpty());
        requestLog = logDir + QStringLiteral("/requests.log");
        writingMode = logDir + QStringLiteral("/writing");
        sshd->setSftpSubsystem(QStringLiteral(QUELM_HOSTILE_SFTP_SERVER), {requestLog, writingMode});
        QUELM_START_SSHD(*sshd);
    }
    void init()
    {
        QFile::remove(requestLog);
        writeWholeFile(writingMode, QByteArray());
        strayBefore = strays();
        QVERIFY2(startState(*sshd), qPrintable(sshd->logText().right(2000)));
        parent = std::make_unique<QTemporaryDir>();
        chosen = parent->filePath(QStringLiteral("outer/chosen"));
        QVERIFY(QDir().mkpath(chosen));
        state->localPane().changeForTest([&](auto f) { f._localPath = chosen; });
        state->remoteListing().changeForTest([&](auto f) { f._remotePath = QStringLiteral("/srv"); });
        waitTask(state->connection().refreshRemote());
    }
    void cleanup()
    {
        stopState();
        parent.reset();
        QCOMPARE(strays(), strayBefore);
    }

    void downloadAllKeepsBadNamesOut()
    {
        // "../x", "a/b", "", ".." and "." never become rows; "..\x" is one plain name on Linux and
        // a path that Windows refuses.
        QCOMPARE(names(), (QStringList{"sub", "..\\x", kEvil, "good1", "good2"}));
#ifdef Q_OS_WIN
        const QStringList refused{kEvil, "..\\x"};
        const QStringList kept{"good1", "good2", "sub/inner"};
        const QStringList opened{"/srv/good1", "/srv/good2", "/srv/sub/inner"};
#else
        const QStringList refused{kEvil};
        const QStringList kept{"..\\x", "good1", "good2", "sub/inner"};
        const QStringList opened{"/srv/..\\x", "/srv/good1", "/srv/good2", "/srv/sub/inner"};
#endif

        state->serverPane().selectAll();
        waitTask(state->downloads().downloadSelected());
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 60000);

        QCOMPARE(seenNames(), (QStringList{"inner", "..\\x", kEvil, "good1", "good2"}));
        for (const auto &t : std::as_const(seen)) {
            if (refused.contains(t->fileName())) {
                QCOMPARE(t->status(), TransferItem::Failed);
                QCOMPARE(t->error(), refusal(t->fileName()));
            } else {
                QVERIFY2(t->status() == TransferItem::Done,
                         qPrintable(t->fileName() + u' ' + statusText(t->status()) + u' ' + t->error()));
            }
        }
        QStringList expectedTree{"outer", "outer/chosen", "outer/chosen/sub"};
        for (const QString &name : kept)
            expectedTree << "outer/chosen/" + name;
        expectedTree.sort();
        QCOMPARE(tree(parent->path()), expectedTree);
        for (const QString &name : kept)
            QVERIFY2(readWholeFile(chosen + u'/' + name) == served(QFileInfo(name).fileName()), qPrintable(name));

        // The hostile server would have answered any of them: the client asked only for good paths.
        QCOMPARE(requests("OPEN"), opened);
        checkNoBadRequest();
    }

    void singleRowsWithBadNames()
    {
        // A file row whose name a NUL would cut short.
        waitTask(state->downloads().downloadEntry(row(kEvil)));
        QCOMPARE(seenNames(), QStringList{kEvil});
        QCOMPARE(seen[0]->status(), TransferItem::Failed);
        QCOMPARE(seen[0]->error(), refusal(kEvil));

        // Inside a folder: the first file arrives, the bad one fails, the folder download stops.
        state->remoteListing().changeForTest([&](auto f) { f._remotePath = QStringLiteral("/deep"); });
        waitTask(state->connection().refreshRemote());
        QCOMPARE(names(), (QStringList{kBadFolder, "trap"}));
        waitTask(state->downloads().downloadEntry(row("trap")));
        QCOMPARE(seenNames(), (QStringList{kEvil, "a1", kEvilInFolder}));
        QCOMPARE(seen[1]->status(), TransferItem::Done);
        QCOMPARE(seen[2]->status(), TransferItem::Failed);
        QCOMPARE(seen[2]->error(), refusal(kEvilInFolder));

        // A folder with such a name: a failed entry, no folder.
        waitTask(state->downloads().downloadEntry(row(kBadFolder)));
        QCOMPARE(seenNames(), (QStringList{kEvil, "a1", kEvilInFolder, kBadFolder}));
        QCOMPARE(seen[3]->status(), TransferItem::Failed);
        QCOMPARE(seen[3]->error(), refusal(kBadFolder));

        QTRY_VERIFY(idle());
        QCOMPARE(tree(parent->path()),
                 (QStringList{"outer", "outer/chosen", "outer/chosen/trap", "outer/chosen/trap/a1"}));
        QVERIFY(readWholeFile(chosen + QStringLiteral("/trap/a1")) == served("a1"));
        QCOMPARE(requests("OPEN"), QStringList{"/deep/trap/a1"});
        checkNoBadRequest();
    }

    // A broken server: every case ends, with its result or a clear error, and leaves no temporary
    // file behind. Listings are capped at 1000 names here.
    void brokenServer_data()
    {
        QTest::addColumn<QString>("writing");    // how the server writes replies: "", "bytes", "batch20"
        QTest::addColumn<QString>("operation");  // "list", "delete", "download" or "cancel stalled"
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");  // the names listed, the entry's status, or the error
        QTest::addColumn<int>("deepest");       // levels below path the server was asked about; -1: not checked

        // clang-format off
        QTest::newRow("empty NAME replies forever") << "" << "list" << "/endless/empty" << "a b" << -1;
        QTest::newRow("NAME replies forever")
            << "" << "list" << "/endless/names"
            << "Exception: The folder \"/endless/names\" holds more than 1000 entries" << -1;
        QTest::newRow("folder inside itself, delete")
            << "" << "delete" << "/loop"
            << QStringLiteral("Exception: Folders nested deeper than 64 levels at \"/loop%1\"")
                   .arg(QStringLiteral("/loop").repeated(65))
            << 64;
        QTest::newRow("folder inside itself, download")
            << "" << "download folder" << "/loop"
            << QStringLiteral("Exception: Folders nested deeper than 64 levels at \"/loop%1\"")
                   .arg(QStringLiteral("/loop").repeated(65))
            << 64;
        QTest::newRow("single bytes, list") << "bytes" << "list" << "/srv/sub" << "inner" << -1;
        QTest::newRow("single bytes, download") << "bytes" << "download" << "/srv/good2" << "Done" << -1;
        QTest::newRow("twenty to a write, list") << "batch20" << "list" << "/srv/sub" << "inner" << -1;
        QTest::newRow("twenty to a write, download") << "batch20" << "download" << "/srv/good1" << "Done" << -1;
        QTest::newRow("reads never answered, cancel") << "" << "cancel stalled" << "/stall/big" << "Cancelled" << -1;
        // clang-format on
    }
    void brokenServer()
    {
        QFETCH(QString, writing);
        QFETCH(QString, operation);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QFETCH(int, deepest);
        if (!writing.isEmpty()) {
            writeWholeFile(writingMode, writing.toUtf8());
            waitTask(state->connection().connect());
            QVERIFY(state->_session().isConnected());
        }
        SftpSession &session = state->_session();
        session.setMaxListingEntries(1000);
        const QString name = QFileInfo(path).fileName();

        QString outcome;
        try {
            if (operation == "list") {
                QStringList listed;
                for (const RemoteEntry &e : waitTask(session.list(path), 30000))
                    listed << e.name;
                outcome = listed.join(u' ');
            } else if (operation == "delete") {
                waitTask(session.removeTree(path), 30000);
                outcome = "<no error>";
            } else if (operation == "download folder") {
                outcome = failureOf(state->downloads().downloadDir(path, chosen + u'/' + name), 60000);
                // The folder that was refused has a failed entry that says why.
                QCOMPARE(seen.size(), 1);
                QCOMPARE(seen[0]->status(), TransferItem::Failed);
                QCOMPARE(seen[0]->error(), outcome);
            } else {
                // The queue's entry is the copy's record: the row's Cancel reaches the copy.
                const auto item = state->queue().add(TransferItem::Down, name, 0);
                auto copy = session.downloadFile(path, chosen + u'/' + name, item);
                if (operation == "cancel stalled") {
                    QTRY_COMPARE(item->doneBytes(), qint64(131072));
                    QTest::qWait(200);  // the next reads are out and never answered
                    QCOMPARE(item->status(), TransferItem::Running);
                    state->queue().cancel(*item);
                }
                waitTask(std::move(copy), 30000);
                outcome = statusText(item->status());
                if (item->status() == TransferItem::Done)
                    QVERIFY(readWholeFile(chosen + u'/' + name) == served(name));
            }
        } catch (const std::exception &e) {
            outcome = errorText(e);
        }
        QCOMPARE(outcome, expected);
        if (deepest >= 0)
            QCOMPARE(deepestRequestBelow(path), deepest);
        // Nothing but a finished copy lands in the folder, and the connection still answers.
        QStringList landed{"outer", "outer/chosen"};
        if (expected == "Done")
            landed << "outer/chosen/" + name;
        if (operation == "download folder")  // the folders it walked, empty, and nothing more
            for (int depth = 0; depth <= deepest; ++depth)
                landed << "outer/chosen" + QStringLiteral("/loop").repeated(depth + 1);
        landed.sort();
        QCOMPARE(tree(parent->path()), landed);
        QCOMPARE(waitTask(session.list(QStringLiteral("/srv/sub")), 30000).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestHostileServer)
#include "tst_hostile_server.moc"
