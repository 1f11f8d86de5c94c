// Server names as bytes: decoded losslessly, encoded back to the same bytes, shown recognisably.
#include "base/sftp_names.h"
#include "platform/local_paths.h"
#include "platform/long_path.h"

#include <QTest>

// Runs server names, given as raw bytes, through sftpnames and localpaths and compares what comes
// out with tables of expected text. Qt Test calls the slot ending in _data first and then the slot
// of the same name once per row, which reads the columns by their names. A name goes from bytes to
// a decoded QString, and from that one string back to bytes, to display text and to a local file
// name, so the string has to carry bytes that are not UTF-8 as well. The slots share no state and
// can run alone or in any order.
class TestSftpNames : public QObject {
    Q_OBJECT

private slots:
    void names_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("local");
        // clang-format off
        QTest::newRow("ascii") << QByteArray("notes.txt") << "notes.txt" << "notes.txt";
        QTest::newRow("utf-8 stays") << QByteArray("caf\xC3\xA9 \xF0\x9F\x98\x80.txt") << QString::fromUtf8("café 😀.txt") << QString::fromUtf8("café 😀.txt");
        // E9 would open a three-byte UTF-8 sequence, but a full stop follows instead of a
        // continuation byte. The byte stands alone: \xE9 on screen, %E9 in the local name.
        QTest::newRow("latin-1") << QByteArray("caf\xE9.txt") << "caf\\xE9.txt" << "caf%E9.txt";
        QTest::newRow("cut utf-8 sequence") << QByteArray("a\xC3") << "a\\xC3" << "a%C3";
        // A lax decoder would turn C0 AF into 0x2F, the slash, and so make a path separator out of
        // a name. UTF-8 forbids the longer spelling, so both bytes are escaped one by one.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << "\\xC0\\xAF" << "%C0%AF";
        // These bytes spell U+DC80, a lone low surrogate. Taken as text, it could not be written
        // back to the same three bytes by a normal UTF-8 encoder.
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xB2\x80") << "\\xED\\xB2\\x80" << "%ED%B2%80";
        // F4 90 80 80 works out to 0x110000, one past the last code point.
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << "\\xF4\\x90\\x80\\x80" << "%F4%90%80%80";
        QTest::newRow("tab and line feed") << QByteArray("a\tb\nc") << "a\\tb\\nc" << "a\tb\nc";
        QTest::newRow("escape and delete") << QByteArray("x\x1B\x7Fy") << "x\\x1B\\x7Fy" << "x\x1B\x7Fy";
        // E2 80 AE is U+202E, which makes the text after it run right to left, so the name would
        // look like "evilexe.txt". The display form spells it out, while the local name keeps the
        // character.
        QTest::newRow("right-to-left override") << QByteArray("evil\xE2\x80\xAEtxt.exe") << "evil\\u202Etxt.exe" << QString::fromUtf8("evil\u202Etxt.exe");
        QTest::newRow("embeddings and isolates") << QByteArray("\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9") << "\\u202A\\u2066\\u2069" << QString::fromUtf8("\u202A\u2066\u2069");
        // U+2065 sits directly below the isolates that start at U+2066, so this row also holds the
        // lower edge of the escaped range.
        QTest::newRow("marks and Arabic stay") << QByteArray("\xE2\x80\x8F\xD8\xA7\xE2\x81\xA5") << QString::fromUtf8("\u200F\u0627\u2065") << QString::fromUtf8("\u200F\u0627\u2065");
        // clang-format on
    }
    void names()
    {
        QFETCH(QByteArray, bytes);
        const QString name = sftpnames::decode(bytes);
        QCOMPARE(sftpnames::encode(name), bytes);
        QTEST(sftpnames::display(name), "shown");
        // Both forms are made from the decoded string, not from the bytes, so this also checks
        // that decode() kept enough to tell a stray byte from text.
        QTEST(localpaths::fromServerName(name), "local");
    }

    // One folder's local names never clash: a derived name yields to an entry's own name, and the
    // first of two that are one name keeps it. Where the file system is blind to case (Windows),
    // names that differ only in case are one name too; "blind" is left empty where it changes nothing.
    void localNamesOfAFolder_data()
    {
        QTest::addColumn<QList<QByteArray>>("server");
        // The lists run in parallel: the entry at one index of "server" gets the local name at the
        // same index here.
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QStringList>("blind");
        // clang-format off
        QTest::newRow("no clash") << QList<QByteArray>{"x\xE9.txt", "y.txt"} << QStringList{"x%E9.txt", "y.txt"} << QStringList{};
        QTest::newRow("own name wins") << QList<QByteArray>{"x%E9.txt", "x\xE9.txt"} << QStringList{"x%E9.txt", "x%E9 (2).txt"} << QStringList{};
        // The same pair as above in the other order. The first entry still has to give way, so own
        // names must be known before a derived name is settled.
        QTest::newRow("own name listed later") << QList<QByteArray>{"x\xE9.txt", "x%E9.txt"} << QStringList{"x%E9 (2).txt", "x%E9.txt"} << QStringList{};
        QTest::newRow("suffix taken too") << QList<QByteArray>{"x\xE9.txt", "x%E9.txt", "x%E9 (2).txt"} << QStringList{"x%E9 (3).txt", "x%E9.txt", "x%E9 (2).txt"} << QStringList{};
        // The third entry derives "x%E9 (2).txt" without a clash and keeps it. The first must
        // therefore test its numbered candidates against other entries' derived names too, and
        // ends at (3).
        QTest::newRow("suffix is another's derived name") << QList<QByteArray>{"x\xE9.txt", "x%E9.txt", "x\xE9 (2).txt"} << QStringList{"x%E9 (3).txt", "x%E9.txt", "x%E9 (2).txt"} << QStringList{};
        QTest::newRow("two derive alike") << QList<QByteArray>{"a\xE9%E9", "a%E9\xE9"} << QStringList{"a%E9%E9", "a%E9%E9 (2)"} << QStringList{};
        // The leading dot does not start an extension, so the number goes to the end of the name
        // instead of before ".rc".
        QTest::newRow("no extension, leading dot") << QList<QByteArray>{".rc\xFF", ".rc%FF"} << QStringList{".rc%FF (2)", ".rc%FF"} << QStringList{};
        QTest::newRow("case") << QList<QByteArray>{"A.txt", "a.txt"} << QStringList{"A.txt", "a.txt"} << QStringList{"A.txt", "a (2).txt"};
        // "DIR (2)" would equal "dir (2)" once case is ignored, so the third folder moves on to
        // (3).
        QTest::newRow("case, folders") << QList<QByteArray>{"Dir", "dir", "DIR"} << QStringList{"Dir", "dir", "DIR"} << QStringList{"Dir", "dir (2)", "DIR (3)"};
        QTest::newRow("case beyond ASCII") << QList<QByteArray>{"\xC3\x84.txt", "\xC3\xA4.txt"} << QStringList{"\u00C4.txt", "\u00E4.txt"} << QStringList{"\u00C4.txt", "\u00E4 (2).txt"};
        QTest::newRow("case of a derived name") << QList<QByteArray>{"caf\xE9.txt", "caf%e9.txt"} << QStringList{"caf%E9.txt", "caf%e9.txt"} << QStringList{"caf%E9 (2).txt", "caf%e9.txt"};
        // The result is keyed by name, so a name listed twice has one local name and does not
        // clash with itself.
        QTest::newRow("listed twice") << QList<QByteArray>{"A.txt", "x\xE9", "A.txt", "x%E9"} << QStringList{"A.txt", "x%E9 (2)", "A.txt", "x%E9"} << QStringList{};
        QTest::newRow("case of a suffix") << QList<QByteArray>{"a.txt", "A.txt", "A (2).txt"} << QStringList{"a.txt", "A.txt", "A (2).txt"} << QStringList{"a.txt", "A (3).txt", "A (2).txt"};
        // clang-format on
    }
    void localNamesOfAFolder()
    {
        QFETCH(QList<QByteArray>, server);
        QFETCH(QStringList, local);
        QFETCH(QStringList, blind);
        QStringList names;
        for (const QByteArray &bytes : server)
            names.append(sftpnames::decode(bytes));
        for (const auto nameCase : {localpaths::NameCase::Sensitive, localpaths::NameCase::Blind}) {
            const QHash<QString, QString> chosen = localpaths::fromServerNames(names, nameCase);
            QStringList got;
            // A name absent from the hash gives an empty string here, so a gap shows as a mismatch
            // in the comparison.
            for (const QString &name : names)
                got.append(chosen.value(name));
            QCOMPARE(got, nameCase == localpaths::NameCase::Blind && !blind.isEmpty() ? blind : local);
        }
    }

    // The long form of a path for Windows' wide calls: absolute paths of 248 characters or more only.
    void longPathForms_data()
    {
        const QString deep = QStringLiteral("folder\\").repeated(40) + QStringLiteral("file.txt");  // 288
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("form");
        // clang-format off
        QTest::newRow("drive") << "C:\\" + deep << "\\\\?\\C:\\" + deep;
        QTest::newRow("slashes, dots, doubled separators") << "C:/x/./y/../" + QString(deep).replace('\\', '/') + "//" << "\\\\?\\C:\\x\\" + deep;
        QTest::newRow("share") << "\\\\server\\share\\" + deep << "\\\\?\\UNC\\server\\share\\" + deep;
        // The server and share form the root, so ".." right after them has nothing to climb to and
        // is dropped.
        QTest::newRow("share keeps its name") << "\\\\server\\share\\..\\" + deep << "\\\\?\\UNC\\server\\share\\" + deep;
        QTest::newRow("already long") << "\\\\?\\C:\\" + deep << "\\\\?\\C:\\" + deep;
        QTest::newRow("relative") << deep << deep;
        // "C:folder" without a backslash depends on the current folder of drive C, so it is not
        // absolute and stays as it is.
        QTest::newRow("drive-relative") << "C:" + deep << "C:" + deep;
        QTest::newRow("device namespace") << "\\\\.\\pipe\\" + deep << "\\\\.\\pipe\\" + deep;
        QTest::newRow("short") << "C:\\folder\\file.txt" << "C:\\folder\\file.txt";
        QTest::newRow("one under the limit") << "C:\\" + QString(244, 'x') << "C:\\" + QString(244, 'x');
        // Three characters for "C:\" plus 245 make 248, the first length that gets the prefix; the
        // row above stops at 247.
        QTest::newRow("at the limit") << "C:\\" + QString(245, 'x') << "\\\\?\\C:\\" + QString(245, 'x');
        // clang-format on
    }
    void longPathForms()
    {
        QFETCH(QString, path);
        QTEST(localpaths::longPathForm(path), "form");
    }

    // Every byte string survives the trip, and text that was valid UTF-8 is what Qt reads too.
    void everyByteRoundTrips()
    {
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; b += 7) {
                // E2 82 at the end is a three-byte sequence cut short. The count constructor keeps
                // a zero byte as data, so a = 0 is covered too; with b in steps of 7 this makes
                // 256 x 37 strings.
                const QByteArray bytes = QByteArray(1, char(a)) + char(b) + "\xE2\x82";
                QCOMPARE(sftpnames::encode(sftpnames::decode(bytes)), bytes);
            }
        const QString text = QString::fromUtf8("Grüße/日本/😀");
        QCOMPARE(sftpnames::decode(text.toUtf8()), text);
        QCOMPARE(sftpnames::encode(text), text.toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestSftpNames)
#include "tst_sftp_names.moc"
