// The one folder walk under delete, download and upload, over a source of folders made up here:
// its order, its depth cap, and what an unreadable or skipped folder does to it.
#include "base/errors.h"
#include "base/limits.h"
#include "fixtures/wait.h"
#include "session/folder_walk.h"

#include <QTest>

namespace {

// Folders by path: "name/" is a folder, "name@/" a link to one, anything else a file; a folder
// that is not listed cannot be read.
class MadeUpFolders : public FolderSource {
public:
    explicit MadeUpFolders(QHash<QString, QStringList> folders) : m_folders(std::move(folders)) {}

    QString join(const QString &folder, const QString &name) const override { return folder + u'/' + name; }
    // The folder is taken by value so that it lives in the coroutine frame. A throw in here
    // reaches the caller when it awaits the task.
    QCoro::Task<QList<WalkEntry>> list(QString folder) override
    {
        if (!m_folders.contains(folder))
            throw AppError(QStringLiteral("cannot read %1").arg(folder));
        QList<WalkEntry> entries;
        // Each name is a copy because the markers are cut off it. The slash has to go first: "l@/"
        // becomes "l@" with isDir set, then "l" with isLink set, while "a" keeps its name and is a
        // file.
        for (QString name : m_folders.value(folder)) {
            WalkEntry entry;
            entry.isDir = name.endsWith(u'/');
            name.chop(entry.isDir ? 1 : 0);
            entry.isLink = name.endsWith(u'@');
            name.chop(entry.isLink ? 1 : 0);
            entry.isFile = !entry.isDir;
            entry.name = name;
            entries.append(entry);
        }
        co_return entries;
    }

private:
    QHash<QString, QStringList> m_folders;
};

// A folder nested `levels` deep: "/r", "/r/d", "/r/d/d", …
QHash<QString, QStringList> chain(int levels)
{
    // The result has levels + 1 folders: for 2 they are "/r", "/r/d" and "/r/d/d", where the first
    // two each list "d/".
    QHash<QString, QStringList> folders;
    QString path = QStringLiteral("/r");
    for (int i = 0; i < levels; ++i) {
        folders.insert(path, {QStringLiteral("d/")});
        path += QStringLiteral("/d");
    }
    // The innermost folder needs an empty listing of its own; without one, list() would throw for
    // it.
    folders.insert(path, {});
    return folders;
}

// Gives the path of the folder that chain() puts at this depth: 0 is "/r" itself, 2 is "/r/d/d".
QString chainPath(int depth)
{
    return QStringLiteral("/r") + QStringLiteral("/d").repeated(depth);
}

}  // namespace

using Folders = QHash<QString, QStringList>;
// The alias is needed here because the comma in the full template type would split the macro's
// argument in two. The declaration lets the type be a test table column.
Q_DECLARE_METATYPE(Folders)

class TestFolderWalk : public QObject {
    Q_OBJECT

private slots:
    void walk_data()
    {
        QTest::addColumn<Folders>("folders");
        QTest::addColumn<QString>("skipped");  // enter() answers false for it
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("error");

        // "/r/l" has no listing on purpose: a walk that followed the link would fail with "cannot
        // read /r/l" instead of passing by. The names are out of alphabetical order so that a
        // sorting walk would show too.
        const Folders tree{
            {"/r", {"b/", "a", "l@/", "c/", "z"}}, {"/r/b", {"x", "y/"}}, {"/r/b/y", {}}, {"/r/c", {"w"}}};
        QTest::newRow("depth first in listing order, links not walked into")
            << tree << QString()
            << QStringList{"enter /r 0", "enter /r/b 1", "entry /r/b/x", "enter /r/b/y 2", "leave /r/b/y",
                           "leave /r/b", "entry /r/a",   "entry /r/l",   "enter /r/c 1",   "entry /r/c/w",
                           "leave /r/c", "entry /r/z",   "leave /r"}
            << QString();
        // Answering false for "/r/b" drops its whole subtree and its leave step, but the walk goes
        // on with the next entry of "/r".
        QTest::newRow("a folder not entered is neither read nor left")
            << tree << "/r/b" << QStringList{"enter /r 0",   "enter /r/b 1", "entry /r/a", "entry /r/l", "enter /r/c 1",
                                             "entry /r/c/w", "leave /r/c",   "entry /r/z", "leave /r"}
            << QString();
        QTest::newRow("a start not entered ends the walk") << tree << "/r" << QStringList{"enter /r 0"} << QString();

        // "/r/b" still names "y/", so the walk enters that folder and only then finds that it
        // cannot be read. No ancestor gets a leave step, and the error reaches the caller.
        Folders unreadable = tree;
        unreadable.remove("/r/b/y");
        QTest::newRow("an unreadable folder stops the walk")
            << unreadable << QString()
            << QStringList{"enter /r 0", "enter /r/b 1", "entry /r/b/x", "enter /r/b/y 2", "failed /r/b/y"}
            << "cannot read /r/b/y";

        QStringList deepest;
        // The start counts as depth 0, so the loop includes the cap itself and yields
        // MaxFolderDepth + 1 enter lines.
        for (int depth = 0; depth <= limits::MaxFolderDepth; ++depth)
            deepest << QStringLiteral("enter %1 %2").arg(chainPath(depth)).arg(depth);
        QStringList atCap = deepest;
        // Folders are left innermost first, hence the count downwards.
        for (int depth = limits::MaxFolderDepth; depth >= 0; --depth)
            atCap << QStringLiteral("leave %1").arg(chainPath(depth));
        QTest::newRow("as deep as the cap") << chain(limits::MaxFolderDepth) << QString() << atCap << QString();
        // The folder beyond the cap gets a failed step but no enter step, unlike an unreadable
        // one, and none of the folders above it is left.
        QTest::newRow("one level deeper than the cap")
            << chain(limits::MaxFolderDepth + 1) << QString()
            << deepest + QStringList{QStringLiteral("failed %1").arg(chainPath(limits::MaxFolderDepth + 1))}
            << limits::tooDeep(chainPath(limits::MaxFolderDepth + 1)).text();
    }
    void walk()
    {
        QFETCH(Folders, folders);
        QFETCH(QString, skipped);
        QFETCH(QStringList, steps);
        QFETCH(QString, error);

        MadeUpFolders source(folders);
        QStringList seen;
        WalkSteps walk;
        // The steps write to locals through references, so the walk has to be over before this
        // function returns; failureOf() below waits for its outcome.
        walk.enter = [&](const WalkFolder &folder) -> QCoro::Task<bool> {
            seen << QStringLiteral("enter %1 %2").arg(folder.path).arg(folder.depth);
            co_return folder.path != skipped;
        };
        walk.entry = [&](const WalkFolder &, const WalkEntry &, QString path) -> QCoro::Task<void> {
            seen << QStringLiteral("entry ") + path;
            co_return;
        };
        walk.leave = [&](const WalkFolder &folder) -> QCoro::Task<void> {
            seen << QStringLiteral("leave ") + folder.path;
            co_return;
        };
        // This step is a plain function, not a coroutine. It ignores the exception because the
        // text is compared through failureOf().
        walk.failed = [&](const WalkFolder &folder, std::exception_ptr) {
            seen << QStringLiteral("failed ") + folder.path;
        };
        const QString failure = failureOf(walkFolders(source, WalkFolder{QStringLiteral("/r")}, walk));
        QCOMPARE(seen, steps);
        // failureOf() reports success as "<no error>", so an empty error column is mapped to that.
        QCOMPARE(failure, error.isEmpty() ? QStringLiteral("<no error>") : error);
    }

    // Each folder's target comes from its parent's, through names the caller gives once the
    // parent is read; a walk whose owner is gone stops after the step it was in, without an error.
    void targetsAndStop()
    {
        MadeUpFolders source({{"/r", {"a/", "f", "g"}}, {"/r/a", {"f"}}});
        QStringList seen;
        bool owner = true;
        WalkSteps walk;
        // Runs once the entries are read and before descend or entry look up a name, so both find
        // targetNames filled.
        walk.listed = [](WalkFolder &folder) {
            for (const WalkEntry &entry : std::as_const(folder.entries))
                folder.targetNames.insert(entry.name, entry.name.toUpper());
        };
        // The returned string becomes the child's target: for "a" in "/r" it is "/T" + "/" + "A".
        walk.descend = [](const WalkFolder &parent, const WalkEntry &entry) {
            return parent.target + u'/' + parent.targetNames.value(entry.name);
        };
        walk.entry = [&](const WalkFolder &folder, const WalkEntry &entry, QString) -> QCoro::Task<void> {
            seen << folder.target + u'/' + folder.targetNames.value(entry.name);
            // Turns false at the second file. The first is "/r/a/f", as folder "a" is listed
            // before "f"; the second is "/r/f", and "g" must then never be seen.
            owner = seen.size() < 2;
            co_return;
        };
        walk.goOn = [&owner] { return owner; };
        // The start gets its target here, since no parent exists to derive it from.
        QCOMPARE(failureOf(walkFolders(source, WalkFolder{QStringLiteral("/r"), QStringLiteral("/T")}, walk)),
                 QStringLiteral("<no error>"));
        QCOMPARE(seen, (QStringList{"/T/A/F", "/T/F"}));
    }
};

QTEST_GUILESS_MAIN(TestFolderWalk)
#include "tst_folder_walk.moc"
