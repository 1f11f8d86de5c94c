// Both panes, built alone with what they are given: the click rules, select-all, the local folder's rows and moves,
// drops, and moving through server folders.
#include "base/sftp_names.h"
#include "fixtures/connection_units.h"
#include "fixtures/peer_transports.h"
#include "fixtures/test_data.h"
#include "fixtures/wait.h"
#include "panes/panes.h"
#include "platform/local_paths.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using LocalEntry = LocalEntry;

// Drives the two pane controls directly, with no window. init() builds a fresh Panes for each test
// and cleanup() destroys it, so no selection, path or connection carries over. Tests put a pane
// into a known state through changeForTest, call one action, then read back path, selection and
// anchor. The local pane keeps its own selection, while the server pane's selection, anchor and
// rows live in the listing. Tests that move through server folders call connectPeer() first, which
// answers from a script, and use listed() to see which folders were requested.
class TestPanes : public QObject {
    Q_OBJECT

    // The panes, over the listing and the connection they are given.
    struct Panes : ConnectionUnits {
        LocalPaneControl localPane{services};
        ServerPaneControl serverPane{services, session, listing, connection};
        // The destructor body runs before any member or base is destroyed, so services.end() is
        // called while both panes and the connection units still exist. The panes then go before
        // the units they refer to, because those sit in the base class.
        ~Panes() { services.end(); }
    };
    std::unique_ptr<Panes> units;
    ScriptedPeer *peer = nullptr;  // owned by the session

    // The same rows in both panes: row n is "/d/rn" locally and "rn" on the server; "x" is a key
    // that is not among the rows (as after a drop).
    static QString key(bool local, const QString &token)
    {
        // Token "3" becomes "/d/r3" locally and "r3" on the server, while "x" becomes
        // "/elsewhere/x" or stays "x". One table of steps can therefore serve both panes.
        const QString name = token == "x" ? token : "r" + token;
        return local ? (token == "x" ? "/elsewhere/x" : "/d/" + name) : name;
    }
    static QList<LocalEntry> localRows(int count)
    {
        QList<LocalEntry> rows;
        // Paths come from key(), so what a click selects can be compared with key(true, token)
        // directly.
        for (int i = 0; i < count; ++i)
            rows.append({key(true, QString::number(i)), "r" + QString::number(i), false, 0});
        return rows;
    }
    static QList<RemoteEntry> remoteRows(const QStringList &names)  // "name/" is a folder
    {
        QList<RemoteEntry> rows;
        // The trailing slash is only a marker and is cut from the stored name: "etc/" becomes the
        // folder "etc", and "f.txt" stays as it is, a file.
        for (const QString &n : names)
            rows.append({n.endsWith('/') ? n.chopped(1) : n, n.endsWith('/'), 0, std::nullopt});
        return rows;
    }
    static OrderedTextSet setOf(const QStringList &keys)
    {
        OrderedTextSet s;
        for (const QString &k : keys)
            s.insert(k);
        return s;
    }
    static QStringList names(const QList<LocalEntry> &rows)
    {
        QStringList out;
        for (const LocalEntry &e : rows)
            out << e.name;
        return out;
    }

    // A connected session whose server lists every folder as empty.
    void connectPeer()
    {
        // The session takes ownership through the unique_ptr below, and the raw pointer stays
        // behind so that tests can read the recorded requests. The handler is installed before
        // connectOver, so it is in place for whatever the session sends while connecting.
        peer = new ScriptedPeer;
        peer->onRequest = [this](const ScriptedPeer::Request &req) {
            switch (req.type) {
            case sftp::FXP_STAT:
                // Mode 040755 is octal: the directory bit 040000 plus permissions 0755. Any path
                // asked about thus looks like a folder.
                peer->reply(ScriptedPeer::attrs(req.id, ScriptedPeer::attrRecord(4096, 040755)));
                break;
            case sftp::FXP_OPENDIR:
                peer->reply(ScriptedPeer::handle(req.id, "d"));
                break;
            case sftp::FXP_READDIR:
                // End-of-file on the first read means the folder has no entries, and the listing
                // finishes without a second round.
                peer->reply(ScriptedPeer::status(req.id, sftp::FX_EOF, "End of directory"));
                break;
            default:
                peer->reply(ScriptedPeer::status(req.id, sftp::FX_OK));
            }
        };
        waitTask(units->session.connectOver(std::unique_ptr<ByteTransport>(peer)));
        QVERIFY(units->session.isConnected());
    }
    // The folders listed so far, one per listing.
    QStringList listed() const
    {
        QStringList out;
        // Without connectPeer() there is no peer, and the answer is an empty list. Only the
        // request that opens a folder is counted, so the reads and the close that belong to the
        // same listing do not add entries.
        if (peer)
            for (const ScriptedPeer::Request &r : peer->requests)
                if (r.type == sftp::FXP_OPENDIR)
                    out << r.path();
        return out;
    }

private slots:
    void init()
    {
        // The previous peer died with the session that cleanup() destroyed, so the old pointer
        // must be dropped before listed() tests it.
        peer = nullptr;
        units = std::make_unique<Panes>();
    }
    void cleanup() { units.reset(); }

    void clicks_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<QStringList>("before");  // selected keys, no anchor
        // "[C][S]n = keys @anchor": a click on row n with Ctrl and/or Shift held, then the
        // selection in insertion order and the anchor; "rows n = ..." keeps only the first n rows.
        QTest::addColumn<QStringList>("steps");
        // A Shift-click covers the rows from the anchor to the clicked one, both included. If all
        // of them are selected they are removed, otherwise the unselected ones are added, and the
        // clicked row becomes the anchor. In the first case S5 from anchor 2 adds 3, 4 and 5. S3
        // from anchor 5 then finds 3 to 5 all selected and removes them, which leaves 2 with the
        // anchor at 3.
        const QList<std::tuple<const char *, QStringList, QStringList>> cases = {
            {"range, then a range inside it trims", {}, {"2 = 2 @2", "S5 = 2 3 4 5 @5", "S3 = 2 @3"}},
            {"range from a Ctrl anchor adds", {}, {"1 = 1 @1", "C4 = 1 4 @4", "S6 = 1 4 5 6 @6"}},
            {"part-selected range adds the rest", {}, {"1 = 1 @1", "C3 = 1 3 @3", "S1 = 1 3 2 @1"}},
            {"Shift again toggles from the new anchor",
             {},
             {"2 = 2 @2", "S4 = 2 3 4 @4", "S4 = 2 3 @4", "S4 = 2 3 4 @4"}},
            {"first Shift-click is a plain click", {}, {"S3 = 3 @3", "S5 = 3 4 5 @5"}},
            {"Shift without anchor replaces a dropped selection", {"x"}, {"S3 = 3 @3"}},
            {"Ctrl+Shift without anchor toggles", {"x"}, {"CS3 = x 3 @3"}},
            {"Ctrl+Shift with anchor applies the range", {}, {"1 = 1 @1", "CS3 = 1 2 3 @3"}},
            {"Ctrl on the only selected row empties it, anchor stays", {}, {"4 = 4 @4", "C4 = @4"}},
            {"ranges never touch keys outside them", {"x"}, {"C2 = x 2 @2", "S4 = x 2 3 4 @4", "S2 = x @2"}},
            {"anchor past the rows changes nothing", {}, {"6 = 6 @6", "rows 4 = 6 @6", "S1 = 6 @6", "2 = 2 @2"}},
            {"a click past the rows changes nothing", {}, {"2 = 2 @2", "9 = 2 @2", "S9 = 2 @2", "C-1 = 2 @2"}},
        };
        // The 12 cases run once per pane, giving 24 rows, so a click rule changed in one pane
        // alone shows up as a failure.
        for (bool local : {true, false})
            for (const auto &[name, before, steps] : cases)
                QTest::addRow("%s: %s", local ? "local" : "server", name) << local << before << steps;
    }
    void clicks()
    {
        QFETCH(bool, local);
        QFETCH(QStringList, before);
        QFETCH(QStringList, steps);
        int rowCount = 8;
        // Keys are inserted straight into the selection without setting an anchor, which is the
        // state the "without anchor" cases start from.
        for (const QString &k : before) {
            if (local)
                units->localPane.changeForTest([&](auto f) { f.selection.insert(key(local, k)); });
            else
                units->listing.changeForTest([&](auto f) { f.selection.insert(key(local, k)); });
        }
        FocusHandle *focus = local ? units->localPane._localFocus() : units->serverPane._remoteFocus();
        FocusHandle *other = local ? units->serverPane._remoteFocus() : units->localPane._localFocus();
        QSignalSpy focused(focus, &FocusHandle::focusRequested);
        QSignalSpy otherFocused(other, &FocusHandle::focusRequested);
        int clicks = 0;
        for (const QString &step : steps) {
            const QString action = step.section(" = ", 0, 0);
            // The last word is the anchor and the words before it are the keys: "1 4 @4" means
            // keys 1 and 4 with anchor 4. "@4" alone means an empty selection whose anchor is
            // still 4.
            const QStringList expected = step.section(" = ", 1).split(' ', Qt::SkipEmptyParts);
            if (action.startsWith("rows ")) {
                rowCount = action.mid(5).toInt();
            } else {
                const bool ctrl = action.contains('C');
                const bool shift = action.contains('S');
                // With the modifier letters removed, the rest is the row number. "CS3" gives 3 and
                // "C-1" gives -1, a row before the first.
                const int index = QString(action).remove('C').remove('S').toInt();
                if (local) {
                    units->localPane.clickRow(index, localRows(rowCount), shift, ctrl);
                } else {
                    // The local pane is handed its rows with the click, but the server pane reads
                    // them from the listing, so they are put there first. After "rows 4" only r0
                    // to r3 remain, and an anchor at 6 points past the end.
                    units->listing.changeForTest([&](auto f) {
                        f._remoteEntries =
                            remoteRows({"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"}).mid(0, rowCount);
                    });
                    units->serverPane.clickRow(index, shift, ctrl);
                }
                ++clicks;
            }
            QStringList keys;
            for (const QString &t : expected.mid(0, expected.size() - 1))
                keys << key(local, t);
            const OrderedTextSet &selected = local ? units->localPane._selLocal() : units->listing._selRemote();
            const std::optional<int> anchor = local ? units->localPane._localAnchor() : units->listing._remoteAnchor();
            // The comparison includes order: after anchor 1 and C3, S1 must give 1 3 2, because
            // row 2 is appended last.
            QVERIFY2(selected.items() == keys, qPrintable(step + " gave " + selected.items().join(' ')));
            QCOMPARE(anchor, std::optional<int>(expected.last().mid(1).toInt()));
        }
        // A click asks for focus once, even when its row is out of range and the selection stays
        // as it was. The other pane must not ask at all.
        QCOMPARE(focused.size(), clicks);
        QCOMPARE(otherFocused.size(), 0);
    }

    void selectAll()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("A"));
        // Opening for writing creates an empty file, and the temporary QFile closes it at the end
        // of the statement.
        for (const char *f : {"b", ".h"})
            QVERIFY(QFile(dir.filePath(f)).open(QIODevice::WriteOnly));
        const QString sep = QDir::separator();

        // Local: none does nothing; a folder gives all its rows, replacing; a vanished one gives none.
        units->localPane.changeForTest([&](auto f) { f.selection.setKeys(setOf({"/elsewhere/x"})); });
        units->localPane.changeForTest([&](auto f) { f.selection.setAnchor(5); });
        units->localPane.selectAll();
        QCOMPARE(units->localPane._selLocal().items(), QStringList{"/elsewhere/x"});
        units->localPane.changeForTest([&](auto f) { f._localPath = dir.path(); });
        units->localPane.selectAll();
        QCOMPARE(units->localPane._selLocal().items(),
                 (QStringList{dir.path() + sep + "A", dir.path() + sep + ".h", dir.path() + sep + "b"}));
        // The path stays set while the folder disappears from the disk. An empty result here shows
        // that select-all reads the folder again instead of reusing earlier rows.
        QVERIFY(dir.remove());
        units->localPane.selectAll();
        QVERIFY(units->localPane._selLocal().isEmpty());
        QCOMPARE(units->localPane._localAnchor(), std::optional<int>(5));

        // Server: every name in display order, replacing; twice is the same.
        units->listing.changeForTest([&](auto f) { f._remoteEntries = remoteRows({"z/", "a", "B"}); });
        units->listing.changeForTest([&](auto f) { f.selection.setKeys(setOf({"gone"})); });
        units->listing.changeForTest([&](auto f) { f.selection.setAnchor(1); });
        // The second pass starts with all rows selected and must not toggle them off, unlike a
        // Shift-click over a fully selected range.
        for (int i = 0; i < 2; ++i) {
            units->serverPane.selectAll();
            QCOMPARE(units->listing._selRemote().items(), (QStringList{"z", "a", "B"}));
            QCOMPARE(units->listing._remoteAnchor(), std::optional<int>(1));
        }
    }

    void localListing()
    {
        QTemporaryDir dir;
        const QDir d(dir.path());
        QVERIFY(d.mkdir("A"));
        QVERIFY(d.mkdir("zdir"));
        for (const char *f : {"b.txt", "a.txt", ".hidden", "B2"})
            writeWholeFile(d.filePath(f), "12345");
        // One link leads to a folder and the other to nothing. The first must sort and count as a
        // folder, and the second must still be listed, as a non-folder.
        QVERIFY(QFile::link(d.filePath("zdir"), d.filePath("link-to-dir")));
        QVERIFY(QFile::link(d.filePath("missing"), d.filePath("broken")));

        const QList<LocalEntry> rows = listLocal(dir.path());
        // Folders come first, then the rest, each group ordered without regard to case. By
        // character code "B2" would stand before "a.txt". Here it follows "b.txt", since '.' sorts
        // before '2', and precedes "broken", since '2' sorts before 'r'.
        QCOMPARE(names(rows), (QStringList{"A", "link-to-dir", "zdir", ".hidden", "a.txt", "b.txt", "B2", "broken"}));
        for (const LocalEntry &e : rows)
            QCOMPARE(e.path, dir.path() + QDir::separator() + e.name);
        QVERIFY(rows[1].isDir && !rows[7].isDir);
        // Row 4 is a.txt, written above with the five bytes "12345".
        QCOMPARE(rows[4].size, 5);

        // A missing folder, a plain file and an empty path all give an empty list rather than an
        // error, so callers cannot tell them from an empty folder by the result alone.
        QVERIFY(listLocal(d.filePath("nope")).isEmpty());
        QVERIFY(listLocal(d.filePath("a.txt")).isEmpty());
        QVERIFY(listLocal(QString()).isEmpty());
        // A root ends with its separator already.
        for (const LocalEntry &e : listLocal("/"))
            QCOMPARE(e.path, "/" + e.name);
    }

    // A name that is not UTF-8 is listed as the name it is on the disk: its path leads back to the
    // same bytes, so everything done with the row reaches that entry.
    void localListingKeepsRawNames()
    {
        QTemporaryDir dir;
        // The names below are built as bytes and passed to the system calls directly, so that the
        // lone byte E9, which is not valid UTF-8, reaches the disk unchanged. A hex escape in a
        // literal takes in every hex digit that follows, so the next character must not be one;
        // 'p', '.' and '/' are not.
        const QByteArray base = QFile::encodeName(dir.path());
        // QTemporaryDir cannot remove names that are not UTF-8.
        const auto removeRaw = qScopeGuard([&] { removeTreeByBytes(QFile::encodeName(dir.path())); });
        QCOMPARE(::mkdir(QByteArray(base + "/d\xE9p").constData(), 0755), 0);
        const int fd = ::open(QByteArray(base + "/d\xE9p/caf\xE9.txt").constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "abc", 3), 3);
        ::close(fd);

        const QList<LocalEntry> top = listLocal(dir.path());
        QCOMPARE(top.size(), 1);
        // This is the round trip the test is about: encoding the listed path must give back the
        // exact bytes used in mkdir. Listing that path again then proves it opens the same folder.
        QCOMPARE(localpaths::encode(top[0].path), base + "/d\xE9p");
        QVERIFY(top[0].isDir);
        const QList<LocalEntry> inner = listLocal(top[0].path);
        QCOMPARE(inner.size(), 1);
        // The display form spells the odd byte out as the four characters \xE9. It is for reading
        // only, while the row's path goes on carrying the raw name.
        QCOMPARE(sftpnames::display(inner[0].name), "caf\\xE9.txt");
        QCOMPARE(inner[0].size, 3);
        const localpaths::Status st = localpaths::status(inner[0].path);
        QVERIFY(st.exists && st.isFile && !st.isDir && !st.isLink);
        QCOMPARE(st.size, 3);
        // A file manager drags it as file:///…/d%E9p/caf%E9.txt.
        QCOMPARE(localpaths::fromFileUrl(QUrl::fromEncoded("file://" + base + "/d%E9p/caf%E9.txt")), inner[0].path);
        // Downloads make folders by the same bytes.
        QVERIFY(localpaths::makePath(localpaths::join(top[0].path, sftpnames::decode("sub\xFF/deeper"))));
        // The path is put together by plain concatenation here and by join above, so both ways
        // must lead to the same folder. The check on "deeper" also shows that makePath created the
        // missing parent on the way.
        QVERIFY(localpaths::status(top[0].path + sftpnames::decode("/sub\xFF/deeper")).isDir);
    }

    void localGoUp_data()
    {
        QTest::addColumn<std::optional<QString>>("path");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("none") << std::optional<QString>() << std::optional<QString>();
        QTest::newRow("root") << std::optional<QString>("/") << std::optional<QString>("/");
        QTest::newRow("folder") << std::optional<QString>("/srv/www") << std::optional<QString>("/srv");
        // The separator at the end must not count as a level: "/srv/www/" goes to "/srv", not to
        // "/srv/www".
        QTest::newRow("trailing separator") << std::optional<QString>("/srv/www/") << std::optional<QString>("/srv");
        QTest::newRow("to the root") << std::optional<QString>("/srv") << std::optional<QString>("/");
    }
    void localGoUp()
    {
        QFETCH(std::optional<QString>, path);
        QFETCH(std::optional<QString>, expected);
        units->localPane.changeForTest([&](auto f) { f._localPath = path; });
        units->localPane.changeForTest([&](auto f) { f.selection.setKeys(setOf({"/srv/www/a"})); });
        units->localPane.changeForTest([&](auto f) { f.selection.setAnchor(0); });
        units->localPane.goUp();
        QCOMPARE(units->localPane._localPath(), expected);
        // Only a real change of folder clears the selection and the anchor. With no path, or at
        // "/", path equals expected and both must survive.
        const bool moved = path != expected;
        QCOMPARE(units->localPane._selLocal().isEmpty(), moved);
        QCOMPARE(units->localPane._localAnchor().has_value(), !moved);
    }

    void chooseAndOpenLocalFolders()
    {
        // No folder is created on disk for this test. The paths are only compared as text, and the
        // file or folder flag in the row decides what openRow does.
        units->localPane.changeForTest([&](auto f) { f._localPath = "/start"; });
        units->localPane.changeForTest([&](auto f) { f.selection.setKeys(setOf({"/start/a"})); });
        units->localPane.changeForTest([&](auto f) { f.selection.setAnchor(0); });
        waitTask(units->localPane.choorLocalFolder());                                         // cancelled
        QCOMPARE(units->ui.asked, QStringList{"pick folder: Select local folder at /start"});  // opens where we are
        QCOMPARE(units->localPane._localPath(), std::optional<QString>("/start"));
        QCOMPARE(units->localPane._selLocal().items(), QStringList{"/start/a"});

        // The spy counts both openRow calls below: opening a file changes neither path nor
        // selection, yet it asks for focus just as opening a folder does.
        QSignalSpy focused(units->localPane._localFocus(), &FocusHandle::focusRequested);
        units->localPane.openRow({"/start/a", "a", false, 3});  // a file
        QCOMPARE(units->localPane._localPath(), std::optional<QString>("/start"));
        QCOMPARE(units->localPane._selLocal().items(), QStringList{"/start/a"});
        QCOMPARE(units->localPane._localAnchor(), std::optional<int>(0));
        units->localPane.openRow({"/start/sub", "sub", true, 0});
        QCOMPARE(units->localPane._localPath(), std::optional<QString>("/start/sub"));
        QVERIFY(units->localPane._selLocal().isEmpty() && !units->localPane._localAnchor());
        QCOMPARE(focused.size(), 2);

        // Opening the folder cleared the selection and the anchor, so they are set again.
        // Otherwise the check after picking a folder would hold even if picking cleared nothing.
        units->localPane.changeForTest([&](auto f) { f.selection.setKeys(setOf({"/start/sub/b"})); });
        units->localPane.changeForTest([&](auto f) { f.selection.setAnchor(1); });
        units->ui.folderAnswer = [](const QString &) { return std::optional<QString>("/picked"); };
        waitTask(units->localPane.choorLocalFolder());
        QCOMPARE(units->localPane._localPath(), std::optional<QString>("/picked"));
        QVERIFY(units->localPane._selLocal().isEmpty() && !units->localPane._localAnchor());
    }

    void drop_data()
    {
        // "$T" is a scratch folder holding the file f.
        QTest::addColumn<std::optional<QString>>("path");
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<std::optional<QString>>("expectedPath");
        QTest::addColumn<QStringList>("expectedSelection");  // empty: the old one stays
        QTest::addColumn<QString>("snack");
        const std::optional<QString> shown("/home/u/Desktop");
        // With a folder already shown, files from elsewhere are selected by their full paths and
        // the shown folder stays. Only when no folder is set does the drop move the pane, to the
        // folder of the dropped file.
        QTest::newRow("two files from elsewhere")
            << shown << QStringList{"/other/a.bin", "/other/b.bin"} << shown
            << QStringList{"/other/a.bin", "/other/b.bin"} << "U shtuan 2 element(e) (Local).";
        QTest::newRow("no folder yet: the file's folder")
            << std::optional<QString>() << QStringList{"$T/f"} << std::optional<QString>("$T") << QStringList{"$T/f"}
            << "U shtuan 1 element(e) (Local).";
        QTest::newRow("empty paths left out") << shown << QStringList{"", "/other/a.bin", ""} << shown
                                              << QStringList{"/other/a.bin"} << "U shtuan 1 element(e) (Local).";
        QTest::newRow("nothing usable") << shown << QStringList{""} << shown << QStringList{} << "";
        QTest::newRow("nothing at all") << std::optional<QString>() << QStringList{} << std::optional<QString>()
                                        << QStringList{} << "";
    }
    void drop()
    {
        QFETCH(std::optional<QString>, path);
        QFETCH(QStringList, dropped);
        QFETCH(std::optional<QString>, expectedPath);
        QFETCH(QStringList, expectedSelection);
        QFETCH(QString, snack);
        QTemporaryDir dir;
        QVERIFY(QFile(dir.filePath("f")).open(QIODevice::WriteOnly));
        // The data function runs before this scratch folder exists, so its rows carry "$T" and the
        // real path is filled in here, in the input and in both expectations.
        dropped.replaceInStrings("$T", dir.path());
        expectedSelection.replaceInStrings("$T", dir.path());
        if (expectedPath)
            expectedPath->replace("$T", dir.path());

        units->localPane.changeForTest([&](auto f) { f._localPath = path; });
        units->localPane.changeForTest([&](auto f) { f.selection.setKeys(setOf({"/old"})); });
        units->localPane.changeForTest([&](auto f) { f.selection.setAnchor(2); });
        units->localPane.setDragOver(true);
        units->localPane.drop(dropped);
        // The drag mark must go whether or not the drop held anything usable.
        QVERIFY(!units->localPane._dragLocal());
        QCOMPARE(units->localPane._localPath(), expectedPath);
        QCOMPARE(units->localPane._selLocal().items(),
                 expectedSelection.isEmpty() ? QStringList{"/old"} : expectedSelection);
        // The anchor 2 belonged to the old selection, so it goes when the drop replaces that
        // selection and stays when nothing was taken.
        QCOMPARE(units->localPane._localAnchor().has_value(), expectedSelection.isEmpty());
        // An empty expected text stands for no message, because value_or turns a missing one into
        // "".
        QCOMPARE(units->services.currentSnack().value_or(""), snack);
        // A dropped file in the shown folder is a selected row.
        if (units->localPane._localPath() == dir.path())
            QVERIFY(units->localPane._selLocal().contains(listLocal(dir.path()).value(0).path));
    }

    void goUpToTheRoot()
    {
        units->listing.changeForTest([&](auto f) { f._remotePath = "/srv/www/docs"; });
        // Without a connection the parent could not be listed, so the path must stay instead of
        // moving to a folder whose rows are unknown.
        units->serverPane.goUp();  // not connected
        QCOMPARE(units->listing._remotePath(), "/srv/www/docs");

        connectPeer();
        QStringList expected;
        // Starting from /srv/www/docs, three steps reach the root and the fourth tries to go above
        // it. The first comparison also requires that connecting leaves the remote path alone.
        for (const QString parent : {"/srv/www", "/srv", "/", "/"}) {
            units->listing.changeForTest([&](auto f) { f._remoteEntries = remoteRows({"a", "b"}); });
            units->listing.changeForTest([&](auto f) { f.selection.setKeys(setOf({"a"})); });
            units->listing.changeForTest([&](auto f) { f.selection.setAnchor(0); });
            const bool atRoot = units->listing._remotePath() == "/";
            // This counts requests of any type, so at "/" even a stat without a listing would be
            // noticed.
            const qsizetype sent = peer->requests.size();
            units->serverPane.goUp();
            QCOMPARE(units->listing._remotePath(), parent);
            if (atRoot) {
                QCOMPARE(units->listing._selRemote().items(), QStringList{"a"});  // nothing happens at "/"
                QCOMPARE(peer->requests.size(), sent);
            } else {
                // Path, selection and anchor are checked before waiting for the listing, so they
                // must change within goUp() itself. Keys of the old folder must not stay selected
                // while the new one loads.
                QVERIFY(units->listing._selRemote().isEmpty() && !units->listing._remoteAnchor());
                expected << parent;
                QTRY_VERIFY(!units->listing._loading());
                QCOMPARE(units->listing._remotePath(), parent);  // listed there, no fallback
            }
            // The list grows by one folder per real move and stays at three in the last round. As
            // it starts empty, connecting must not open a folder by itself.
            QCOMPARE(listed(), expected);
        }
    }

    void openRemoteRow_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");  // empty: nothing changes
        QTest::newRow("a file") << "/" << 1 << "";
        QTest::newRow("a folder in the root") << "/" << 0 << "/etc";
        // Joining must neither double nor lose the slash: "/" and "etc" give "/etc", and
        // "/srv/www/" and "etc" give "/srv/www/etc".
        QTest::newRow("a folder under a trailing slash") << "/srv/www/" << 0 << "/srv/www/etc";
        // The test sets two rows, 0 and 1, so index 2 is the first one past the end.
        QTest::newRow("past the rows") << "/srv" << 2 << "";
    }
    void openRemoteRow()
    {
        QFETCH(QString, path);
        QFETCH(int, index);
        QFETCH(QString, expected);
        connectPeer();
        units->listing.changeForTest([&](auto f) { f._remotePath = path; });
        units->listing.changeForTest([&](auto f) { f._remoteEntries = remoteRows({"etc/", "f.txt"}); });
        units->listing.changeForTest([&](auto f) { f.selection.setKeys(setOf({"f.txt"})); });
        units->listing.changeForTest([&](auto f) { f.selection.setAnchor(1); });
        QSignalSpy focused(units->serverPane._remoteFocus(), &FocusHandle::focusRequested);
        units->serverPane.openRow(index);
        // Focus is requested in all four cases, including the row that does not exist.
        QCOMPARE(focused.size(), 1);
        if (expected.isEmpty()) {
            QCOMPARE(units->listing._remotePath(), path);
            QCOMPARE(units->listing._selRemote().items(), QStringList{"f.txt"});
            QCOMPARE(units->listing._remoteAnchor(), std::optional<int>(1));
            QVERIFY(listed().isEmpty());
        } else {
            QCOMPARE(units->listing._remotePath(), expected);
            QVERIFY(units->listing._selRemote().isEmpty() && !units->listing._remoteAnchor());
            QTRY_VERIFY(!units->listing._loading());
            // The full path must be asked for exactly once, so a repeated listing would fail here
            // too.
            QCOMPARE(listed(), QStringList{expected});
        }
    }
};

// Supplies main() with the application object that the event-driven waits need. The .moc include
// has to follow the class, because a Q_OBJECT class declared in a .cpp file needs its generated
// code in the same file.
QTEST_MAIN(TestPanes)
#include "tst_panes.moc"
