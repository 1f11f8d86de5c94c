/*
 * Checks how remote paths are joined and normalized, how a remote listing is sorted, and what its
 * compact rows keep. The path tests hand table rows straight to the free functions and compare
 * strings. The sort tests convert a plain list of entries to RemoteEntries, wait for the sort
 * task, and compare the outcome with a written order or with a stable sort under remoteEntryLess.
 * The last test puts rows into RemoteEntries and reads them back whole and field by field. Each
 * test builds its own data, so they can run in any order.
 */
#include "base/sftp_names.h"
#include "fixtures/wait.h"
#include "session/remote_path.h"

#include <QTest>

#include <limits>

class TestRemotePath : public QObject {
    Q_OBJECT

private slots:
    void joinRemote_data();
    void joinRemote();
    void normalizeRemote_data();
    void normalizeRemote();
    void joinRemoteRaw_data();
    void joinRemoteRaw();
    void sortOrder_data();
    void sortOrder();
    void sortOfManyEntriesMatchesTheRule();
    void sortIsStableForEqualKeys();
    void compactRowsKeepEveryField();
};

void TestRemotePath::joinRemote_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("result");

    // clang-format off
    QTest::newRow("root child") << "/" << "etc" << "/etc";
    QTest::newRow("dir with slash") << "/srv/www/" << "a.txt" << "/srv/www/a.txt";
    // The name is resolved, not just appended, so ".." as a name leads to the parent.
    QTest::newRow("parent") << "/srv/www" << ".." << "/srv";
    QTest::newRow("parent to root") << "/srv" << ".." << "/";
    QTest::newRow("parent of root") << "/" << ".." << "/";
    QTest::newRow("dotdot inside name") << "/srv" << "a/../b" << "/srv/b";
    // A name that starts with a slash replaces the directory.
    QTest::newRow("absolute name") << "/srv" << "/tmp/x" << "/tmp/x";
    QTest::newRow("repeated slash and dot") << "/srv//x/." << "y" << "/srv/x/y";
    // An empty directory adds no slash, as "/a" would turn a relative path into an absolute one.
    QTest::newRow("empty dir") << "" << "a" << "a";
    QTest::newRow("empty name") << "/srv/" << "" << "/srv";
    QTest::newRow("both empty") << "" << "" << ".";
    // The first ".." cancels "home"; the second has nothing left to cancel and stays, because the
    // path is relative.
    QTest::newRow("relative dir") << "home" << "../.." << "..";
    // clang-format on
}

void TestRemotePath::joinRemote()
{
    QFETCH(QString, dir);
    QFETCH(QString, name);
    QFETCH(QString, result);
    // The leading :: is needed because the slot of the same name hides the free function inside
    // the class.
    QCOMPARE(::joinRemote(dir, name), result);
}

void TestRemotePath::normalizeRemote_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("result");

    // clang-format off
    QTest::newRow("relative leading dotdot") << "../../a/b/.." << "../../a";
    QTest::newRow("relative dot and slashes") << "a/./b//" << "a/b";
    QTest::newRow("empty") << "" << ".";
    QTest::newRow("only dot") << "./." << ".";
    QTest::newRow("root dotdot") << "/.." << "/";
    // The first ".." removes "a", the second is already at the root and is dropped, which leaves
    // "/b".
    QTest::newRow("dotdot beyond root") << "/a/../../b" << "/b";
    QTest::newRow("trailing slash") << "/srv/www/" << "/srv/www";
    QTest::newRow("many slashes") << "///" << "/";
    QTest::newRow("relative collapses") << "a/.." << ".";
    // Only components that are exactly "." or ".." are special; "...", "..b" and "b.." are
    // ordinary names.
    QTest::newRow("dotted names stay") << "/a/.../..b/b.." << "/a/.../..b/b..";
    // clang-format on
}

void TestRemotePath::normalizeRemote()
{
    QFETCH(QString, path);
    QFETCH(QString, result);
    QCOMPARE(::normalizeRemote(path), result);
}

void TestRemotePath::joinRemoteRaw_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("result");

    // clang-format off
    QTest::newRow("plain") << "/srv" << "a" << "/srv/a";
    // Unlike joinRemote(), the raw join resolves nothing, so "." and ".." remain in the result.
    QTest::newRow("keeps dots") << "/srv/./x" << ".." << "/srv/./x/..";
    // The directory already ends in a slash, so none is added, and its own double slash is not
    // folded.
    QTest::newRow("keeps double slash") << "/srv//" << "a" << "/srv//a";
    QTest::newRow("absolute name") << "/srv" << "/a" << "/a";
    // clang-format on
}

void TestRemotePath::joinRemoteRaw()
{
    QFETCH(QString, dir);
    QFETCH(QString, name);
    QFETCH(QString, result);
    QCOMPARE(::joinRemoteRaw(dir, name), result);
}

// Size and time are left at their defaults, since the sort order depends only on the folder flag
// and the name.
static QList<RemoteEntry> entriesFrom(const QStringList &rows)
{
    // "name/" is a folder, "name" a file.
    QList<RemoteEntry> entries;
    for (const QString &row : rows) {
        RemoteEntry e;
        e.isDir = row.endsWith(u'/');
        e.name = e.isDir ? row.chopped(1) : row;
        entries.append(e);
    }
    return entries;
}

// The inverse of entriesFrom(), so that expected orders can be written in the same short form.
static QStringList rowsOf(const QList<RemoteEntry> &entries)
{
    QStringList out;
    for (const RemoteEntry &e : entries)
        out.append(e.isDir ? e.name + u'/' : e.name);
    return out;
}

void TestRemotePath::sortOrder_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("expected");

    // "Zeta/" comes first although z is the last letter here, because the folder flag outranks the
    // name. "A" counts as "a", a prefix of "a.txt", and the shorter one goes first.
    QTest::newRow("folders first, prefix first")
        << QStringList{"b.txt", "A", "a.txt", "Zeta/"} << QStringList{"Zeta/", "A", "a.txt", "b.txt"};
    // Lower-cased "é" and "ä" are code units above "z"; "Élan" lower-cases to a prefix of "élan2".
    QTest::newRow("unicode lower-casing") << QStringList{"élan2", "Zeta", "Élan", "Ärger", "apfel"}
                                          << QStringList{"apfel", "Zeta", "Ärger", "Élan", "élan2"};
    QTest::newRow("folders sorted among themselves")
        << QStringList{"b/", "file", "A/", "ab/"} << QStringList{"A/", "ab/", "b/", "file"};
    // The first name is one character outside the 16-bit range, stored as a surrogate pair. Its
    // leading unit is at most 0xDBFF, below 0xFF41, so it sorts first, while its code point is the
    // larger of the two.
    QTest::newRow("utf-16 code units, not code points")
        << QStringList{QString::fromUtf8("\xf0\x9f\x98\x80"), QString(QChar(0xff41))}
        << QStringList{QString::fromUtf8("\xf0\x9f\x98\x80"), QString(QChar(0xff41))};
    // The units rise from "." (0x2E) over "1" (0x31) and "9" (0x39) to "_" (0x5F). Digits are not
    // read as numbers, so "10" precedes "9".
    QTest::newRow("digits and punctuation by code unit")
        << QStringList{"_x", "10", "9", ".hidden"} << QStringList{".hidden", "10", "9", "_x"};
}

void TestRemotePath::sortOrder()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, expected);

    RemoteEntries entries = entriesFrom(input);
    waitTask(sortRemoteEntries(entries));
    QCOMPARE(rowsOf(entries.toList()), expected);

    // The comparison agrees with the sort for every pair.
    const QList<RemoteEntry> sorted = entriesFrom(expected);
    // Neighbours are compared both ways and must be strictly ordered, so a table row must not hold
    // two entries with equal keys.
    for (qsizetype i = 0; i + 1 < sorted.size(); ++i) {
        QVERIFY2(remoteEntryLess(sorted[i], sorted[i + 1]), qPrintable(expected[i]));
        QVERIFY(!remoteEntryLess(sorted[i + 1], sorted[i]));
    }
}

void TestRemotePath::sortOfManyEntriesMatchesTheRule()
{
    // Enough entries for several merge passes, with names that collide after lower-casing.
    QList<RemoteEntry> entries;
    // A fixed start value makes the names the same on every run; the unsigned arithmetic wraps at
    // 32 bits by definition.
    quint32 x = 12345;
    for (int i = 0; i < 5000; ++i) {
        x = x * 1103515245u + 12345u;
        RemoteEntry e;
        // The seven letters fall to four when lower-cased (a, b, é, z), so that "A12" and "a12"
        // have equal keys and their order rests on stability alone.
        e.name = QStringLiteral("%1%2").arg(QChar(u"aAbBéÉz"[(x >> 8) % 7])).arg((x >> 12) % 900);
        e.isDir = (x >> 20) % 5 == 0;
        e.size = i;  // the original position, to check stability
        entries.append(e);
    }
    // The reference order comes from the standard stable sort under the same comparison, on a copy
    // taken before anything is sorted.
    QList<RemoteEntry> expected = entries;
    std::stable_sort(expected.begin(), expected.end(), remoteEntryLess);
    RemoteEntries sorted = entries;
    waitTask(sortRemoteEntries(sorted));
    QCOMPARE(sorted.size(), expected.size());
    // The name alone would not tell two identical names apart; the size holds the original index
    // and shows whether they were swapped.
    for (qsizetype i = 0; i < sorted.size(); ++i)
        QVERIFY2(sorted[i].name == expected[i].name && sorted[i].size == expected[i].size,
                 qPrintable(QString::number(i)));
}

void TestRemotePath::sortIsStableForEqualKeys()
{
    QList<RemoteEntry> list = entriesFrom({"README", "b", "readme", "ReadMe", "a/"});
    list[1].size = 7;  // the sort moves whole entries, not just names
    RemoteEntries entries = list;
    waitTask(sortRemoteEntries(entries));
    // The last three names are equal when lower-cased and keep their input order.
    QCOMPARE(rowsOf(entries.toList()), (QStringList{"a/", "b", "README", "readme", "ReadMe"}));
    // "b" is at index 1 again: "a/" has moved in front of it and "README" behind it. Its size must
    // have come along.
    QCOMPARE(entries[1].size, std::optional<qint64>(7));
}

// What a row holds comes back as it went in: names that are not UTF-8 or not ASCII, sizes from
// none to the largest, times from none to the last second a listing can carry.
void TestRemotePath::compactRowsKeepEveryField()
{
    // A lone 0xE9 at the end is not valid UTF-8. The decoded name has to keep it in a form that
    // encode() turns back into the same byte, as checked below.
    const QString raw = sftpnames::decode(QByteArray("caf\xe9"));
    // The rows set close values apart: size 0 and size -1 are both different from no size, and
    // second 0 is different from no time. 4294967295 is the largest unsigned 32-bit number.
    const QList<RemoteEntry> rows{
        {QStringLiteral("a"), false, 0, QDateTime::fromSecsSinceEpoch(0)},
        {raw, false, std::nullopt, std::nullopt},
        {QStringLiteral("Ärger/ünter"), true, std::nullopt, QDateTime::fromSecsSinceEpoch(4294967295LL)},
        {QString(200, u'x'), false, std::numeric_limits<qint64>::max(), QDateTime::fromSecsSinceEpoch(1700000000)},
        {QStringLiteral("neg"), false, qint64(-1), std::nullopt},
    };
    RemoteEntries entries = rows;
    QCOMPARE(entries.size(), rows.size());
    // Every row is read twice, as a whole entry through at() and by the single-field accessors,
    // since the two ways must agree.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const RemoteEntry e = entries.at(i);
        QCOMPARE(e.name, rows[i].name);
        QCOMPARE(entries.nameAt(i), rows[i].name);
        QCOMPARE(e.isDir, rows[i].isDir);
        QCOMPARE(entries.isDirAt(i), rows[i].isDir);
        QCOMPARE(e.size, rows[i].size);
        QCOMPARE(entries.sizeAt(i), rows[i].size);
        QCOMPARE(e.modified, rows[i].modified);
    }
    QCOMPARE(sftpnames::encode(entries.nameAt(1)), QByteArray("caf\xe9"));
    RemoteEntries copy = entries;
    QVERIFY(copy == entries);
    copy.append({QStringLiteral("b"), false, 1, std::nullopt});
    QVERIFY(copy != entries);
    QCOMPARE(entries.size(), rows.size());  // the copy's append left the original alone
    // Equality goes by content: rows packed a second time equal the first, and the pair below
    // differs in nothing but the size.
    QVERIFY(RemoteEntries(rows) == entries);
    QVERIFY(RemoteEntries({{QStringLiteral("a"), false, 1, std::nullopt}})
            != RemoteEntries({{QStringLiteral("a"), false, 2, std::nullopt}}));
}

QTEST_GUILESS_MAIN(TestRemotePath)
#include "tst_remote_path.moc"
