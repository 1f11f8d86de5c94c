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

class TestLocalNamesWindows : public QObject {
    Q_OBJECT

private slots:
    void namesSurvive_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("non-ASCII, a surrogate pair") << QStringLiteral("ключ 配置") << QStringLiteral("café 🔑.txt");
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
        const QString probe = localpaths::join(root, QStringLiteral("probe-") + folderName);
        if (!::CreateDirectoryW(reinterpret_cast<const wchar_t *>(probe.utf16()), nullptr))
            QSKIP("this file system takes no such name (Wine's takes no name that is not valid UTF-16)");
        ::RemoveDirectoryW(reinterpret_cast<const wchar_t *>(probe.utf16()));
        QVERIFY(localpaths::makePath(folder));
        {
            localfiles::File file = localfiles::Folder::open(folder).createPrivate(fileName);
            file.write("abc", 3);
            file.close();
        }
        const std::optional<QList<localpaths::Child>> top = localpaths::children(root);
        QVERIFY(top && top->size() == 1);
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
            QCOMPARE(file.read(data, sizeof data), 3);
            QCOMPARE(QByteArray(data, 3), QByteArray("abc"));
        }
        QVERIFY(localpaths::removeTree(folder));
        QVERIFY(!localpaths::status(folder).exists);
    }

    void serverNamesGetNamesWindowsTakes()
    {
        const QString notUtf8 = sftpnames::decode("caf\xE9.txt");
        QCOMPARE(localpaths::forProgram(notUtf8), QStringLiteral("caf%E9.txt"));
        QVERIFY(!localpaths::nameProblem(localpaths::fromServerName(notUtf8)));
        for (const char *refused : {"CON", "nul.txt", "COM1.log", "a:b", "what?", "trailing.", "trailing ", "..\\x"})
            QVERIFY2(localpaths::nameProblem(QString::fromLatin1(refused)), refused);
        for (const char *taken : {"CONSOLE", "a.b.c", "new file"})
            QVERIFY2(!localpaths::nameProblem(QString::fromLatin1(taken)), taken);
    }
};

QTEST_GUILESS_MAIN(TestLocalNamesWindows)
#include "tst_local_names_windows.moc"
