// Local names on Windows are UTF-16 as the file system keeps them, also where they are not valid
// UTF-16 (a lone surrogate, which NTFS takes): listed, looked at, written, read and removed by that
// very name. A
// server name that is not UTF-8 is saved under its derived name, and names Windows cannot hold
// are refused.
#include "base/sftp_names.h"
#include "platform/local_files.h"
#include "platform/local_paths.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

// Two of the tests make real folders and files and remove them again with removeTree; the other
// two only ask for names and the reasons against them, without touching the disk.
class TestLocalNamesWindows : public QObject {
    Q_OBJECT

private slots:
    void namesSurvive_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("non-ASCII, a surrogate pair") << QStringLiteral("ключ 配置") << QStringLiteral("café 🔑.txt");
        // Both kinds of lone surrogate: 0xDC01 is a second half with no first before it, 0xD800 a
        // first half followed by a dot. They are put together from QChar values because neither is
        // a character by itself.
        QTest::newRow("lone surrogates") << QStringLiteral("d") + QChar(0xDC01)
                                         << QStringLiteral("caf") + QChar(0xD800) + QStringLiteral(".txt");
    }
    void namesSurvive()
    {
        QFETCH(QString, folderName);
        QFETCH(QString, fileName);
        QTemporaryDir dir;
        const QString root = QDir::toNativeSeparators(dir.path());
        const QString folder = localpaths::join(root, folderName);
        // The probe is made by Win32 directly, not by the functions under test, so a skip means
        // that the file system refused the name and cannot hide a failure of makePath. It is
        // removed at once, since the root must list exactly one child below.
        const QString probe = localpaths::join(root, QStringLiteral("probe-") + folderName);
        if (!::CreateDirectoryW(reinterpret_cast<const wchar_t *>(probe.utf16()), nullptr))
            QSKIP("this file system takes no such name (Wine's takes no name that is not valid UTF-16)");
        ::RemoveDirectoryW(reinterpret_cast<const wchar_t *>(probe.utf16()));
        QVERIFY(localpaths::makePath(folder));
        {
            // The block ends the file object before the folder is listed and later removed.
            localfiles::File file = localfiles::Folder::open(folder).createPrivate(fileName);
            file.write("abc", 3);
            file.close();
        }
        const std::optional<QList<localpaths::Child>> top = localpaths::children(root);
        QVERIFY(top && top->size() == 1);
        // QString compares the UTF-16 units, so a surrogate replaced on the way, for instance by
        // U+FFFD, would be noticed.
        QCOMPARE(top->first().name, folderName);
        QVERIFY(top->first().status.isDir);
        const std::optional<QList<localpaths::Child>> inner = localpaths::children(folder);
        QVERIFY(inner && inner->size() == 1);
        QCOMPARE(inner->first().name, fileName);
        QCOMPARE(inner->first().status.size, 3);

        const QString path = localpaths::join(folder, fileName);
        QVERIFY(localpaths::status(path).isFile);
        {
            localfiles::File file = localfiles::File::openForReading(path);
            char data[8];
            // The buffer takes 8 bytes and the file has 3: the read returns the shorter count.
            QCOMPARE(file.read(data, sizeof data), 3);
            QCOMPARE(QByteArray(data, 3), QByteArray("abc"));
        }
        QVERIFY(localpaths::removeTree(folder));
        QVERIFY(!localpaths::status(folder).exists);
    }

    void serverNamesGetNamesWindowsTakes()
    {
        // The byte E9 would have to be followed by continuation bytes in UTF-8, and a dot is none,
        // so the name is not valid UTF-8. The derived name writes that byte as "%E9".
        const QString notUtf8 = sftpnames::decode("caf\xE9.txt");
        QCOMPARE(localpaths::forProgram(notUtf8), QStringLiteral("caf%E9.txt"));
        QVERIFY(!localpaths::nameProblem(localpaths::fromServerName(notUtf8)));
        // Near misses that must pass: CONSOLE only begins like CON, COM10 has two digits, LPT has
        // none, and the last one ends in U+00B4, an accent and not a superscript digit.
        for (const char *taken : {"CONSOLE", "a.b.c", "new file", "COM10", "LPT", "COM\xC2\xB4"})
            QVERIFY2(!localpaths::nameProblem(QString::fromUtf8(taken)), taken);
    }

    // A name Windows cannot hold is refused with the reason.
    void refusedNamesSayWhy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("why");
        // The reason quotes the part before the extension, in the letters given: "nul.txt" is
        // refused for "nul", not for "NUL" or the whole name.
        const QString device = QStringLiteral("\"%1\" names a device on Windows");
        // clang-format off
        QTest::newRow("CON") << "CON" << device.arg("CON");
        QTest::newRow("nul.txt") << "nul.txt" << device.arg("nul");
        QTest::newRow("COM1.log") << "COM1.log" << device.arg("COM1");
        QTest::newRow("COM0") << "COM0" << device.arg("COM0");
        QTest::newRow("lpt0.txt") << "lpt0.txt" << device.arg("lpt0");
        // C2 B9 is U+00B9 in UTF-8, the superscript one, which counts as a digit after COM or LPT
        // just as 1 does.
        QTest::newRow("COM superscript 1") << QString::fromUtf8("COM\xC2\xB9") << device.arg(QString::fromUtf8("COM\xC2\xB9"));
        QTest::newRow("COM superscript 2, extension") << QString::fromUtf8("COM\xC2\xB2.txt") << device.arg(QString::fromUtf8("COM\xC2\xB2"));
        QTest::newRow("LPT superscript 3") << QString::fromUtf8("lpt\xC2\xB3") << device.arg(QString::fromUtf8("lpt\xC2\xB3"));
        QTest::newRow("colon") << "a:b" << "Windows does not allow \":\" in names";
        QTest::newRow("question mark") << "what?" << "Windows does not allow \"?\" in names";
        QTest::newRow("backslash") << "..\\x" << "Windows does not allow \"\\\" in names";
        QTest::newRow("slash") << "a/b" << "Windows does not allow \"/\" in names";
        // An empty reason stands for a message that ends after the general sentence, without a
        // colon.
        QTest::newRow("NUL") << QString(QChar(0)) << "";
        // The literal is split because "\x01b" would be read as one escape, the character 0x1B,
        // instead of U+0001 and a "b".
        QTest::newRow("control character") << "a\x01" "b" << "Windows does not allow the control character U+0001 in names";
        QTest::newRow("trailing dot") << "trailing." << "Windows does not allow a name that ends with a dot";
        QTest::newRow("trailing blank") << "trailing " << "Windows does not allow a name that ends with a blank";
        // clang-format on
    }
    void refusedNamesSayWhy()
    {
        QFETCH(QString, name);
        QFETCH(QString, why);
        const std::optional<QString> problem = localpaths::nameProblem(name);
        QVERIFY(problem);
        // The message shows a zero character as a backslash and "0", so the expected text needs
        // the same replacement.
        const QString shown = QString(name).replace(QChar(0), QStringLiteral("\\0"));
        const QString refused = QStringLiteral("The server name \"%1\" cannot be a local file name").arg(shown);
        // For "a:b" this gives: The server name "a:b" cannot be a local file name: Windows does
        // not allow ":" in names.
        QCOMPARE(*problem, why.isEmpty() ? refused : refused + QStringLiteral(": ") + why);
    }

    // A path past MAX_PATH: folders made, a file written, listed, read and removed by it.
    void pathsPastMaxPath()
    {
        QTemporaryDir dir;
        QString deep = QDir::toNativeSeparators(dir.path());
        // Each turn adds 26 characters, a separator and a name of 25, so the path ends up with 400
        // to 425. That is well past the 260 of MAX_PATH, while each single name stays short.
        while (deep.size() < 400)
            deep = localpaths::join(deep, QStringLiteral("a-rather-long-folder-name"));
        QVERIFY(localpaths::makePath(deep));
        QVERIFY(localpaths::status(deep).isDir);
        {
            localfiles::File file = localfiles::Folder::open(deep).createPrivate(QStringLiteral("f.txt"));
            file.write("abc", 3);
            file.close();
        }
        const QString path = localpaths::join(deep, QStringLiteral("f.txt"));
        QCOMPARE(localpaths::status(path).size, 3);
        const std::optional<QList<localpaths::Child>> listed = localpaths::children(deep);
        QVERIFY(listed && listed->size() == 1);
        QCOMPARE(listed->first().name, QStringLiteral("f.txt"));
        {
            localfiles::File file = localfiles::File::openForReading(path);
            char data[8];
            QCOMPARE(file.read(data, sizeof data), 3);
        }
        // The topmost of the nested folders: removing it has to go down the whole chain, through
        // paths that are too long themselves.
        const QString first =
            localpaths::join(QDir::toNativeSeparators(dir.path()), QStringLiteral("a-rather-long-folder-name"));
        QVERIFY(localpaths::removeTree(first));
        QVERIFY(!localpaths::status(first).exists);
    }
};

QTEST_GUILESS_MAIN(TestLocalNamesWindows)
#include "tst_local_names_windows.moc"
