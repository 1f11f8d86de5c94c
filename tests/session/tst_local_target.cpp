// The local side of a download: the target is the old file until the commit, and the new file's
// data is made durable before its rename only where the rename replaces something. The local side
// of an upload: a regular file or nothing, never a wait for a FIFO's writer.
#include "fixtures/test_data.h"
#include "fixtures/wait.h"
#include "session/local_source.h"
#include "session/local_target.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#ifdef Q_OS_WIN
#include "platform/windows/system_error.h"

#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

}  // namespace
#endif

class TestLocalTarget : public QObject {
    Q_OBJECT

    const QByteArray oldData = QByteArray("old content ").repeated(100);
    const QByteArray newData = testBytes(300000, 3);

private slots:
    void initTestCase()
    {
#ifndef Q_OS_WIN
        ::umask(022);
#endif
    }

    void commit_data()
    {
        QTest::addColumn<QString>("before");  // what is at the target when the copy starts
        QTest::addColumn<bool>("appears");    // a file takes the name while the copy runs
        QTest::addColumn<bool>("waits");
        QTest::addColumn<int>("mode");
        QTest::newRow("new file") << "nothing" << false << false << 0644;
        QTest::newRow("replaced file") << "file" << false << true << 0640;
#ifndef Q_OS_WIN  // QFile::link makes a shortcut there, which is a file
        QTest::newRow("replaced link") << "link" << false << true << 0644;
#endif
        QTest::newRow("name taken during the copy") << "nothing" << true << true << 0600;
    }
    void commit()
    {
        QFETCH(QString, before);
        QFETCH(bool, appears);
        QFETCH(bool, waits);
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString target = dir.path() + QStringLiteral("/target.bin");
        const QString pointee = dir.path() + QStringLiteral("/pointee");
        if (before == "file") {
            writeWholeFile(target, oldData);
            QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        } else if (before == "link") {
            writeWholeFile(pointee, oldData);
            QVERIFY(QFile::link(pointee, target));
        }

        LocalTarget local(target);
        local.open();
        local.write(newData.constData(), newData.size());
        if (appears) {
            writeWholeFile(target, oldData);
            QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
        }
        const bool hadOld = before != "nothing" || appears;
        if (hadOld)
            QCOMPARE(readWholeFile(target), oldData);

        // While the commit waits for the disk, the window goes on and sees the old file or the
        // whole new one, never a part.
        QStringList seen;
        QTimer look;
        look.setInterval(0);
        QObject::connect(&look, &QTimer::timeout, [&] {
            const QByteArray now = readWholeFile(target);
            if (now != newData && now != oldData)
                seen.append(QStringLiteral("%1 bytes").arg(now.size()));
        });
        look.start();
        waitTask(local.commit());
        look.stop();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(u',')));

        QCOMPARE(local.waitedForDisk(), waits);
        QVERIFY(readWholeFile(target) == newData);
#ifdef Q_OS_WIN
        Q_UNUSED(mode);  // a file there has what its folder passes on
        QVERIFY(QFileInfo(target).isFile());
#else
        QCOMPARE(int(modeOf(target) & 07777), mode);
        QVERIFY(S_ISREG(modeOf(target)));
#endif
        if (before == "link")
            QCOMPARE(readWholeFile(pointee), oldData);  // replaced, not followed
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        const QStringList expected =
            before == "link" ? QStringList{"pointee", "target.bin"} : QStringList{"target.bin"};
        QCOMPARE(left, expected);
    }

    // A copy that fails or is cancelled leaves the old file and no temporary one.
    void discardKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString target = dir.path() + QStringLiteral("/target.bin");
        writeWholeFile(target, oldData);
        {
            LocalTarget local(target);
            local.open();
            local.write(newData.constData(), newData.size());
            QVERIFY(QFile::exists(local.tempPath()));
        }
        QCOMPARE(readWholeFile(target), oldData);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"target.bin"});
    }

    void source_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("error");  // after the path and ": "
        QTest::newRow("file") << "file" << QString();
#ifdef Q_OS_WIN
        QTest::newRow("nothing") << "nothing" << systemErrorText(ERROR_FILE_NOT_FOUND);
        QTest::newRow("folder") << "folder" << systemErrorText(ERROR_ACCESS_DENIED);
#else
        QTest::newRow("link to a file") << "link" << QString();
        QTest::newRow("nothing") << "nothing"
                                 << "No such file or directory";
        QTest::newRow("folder") << "folder"
                                << "Is a directory";
        QTest::newRow("FIFO without a writer") << "fifo"
                                               << "Invalid argument";
#endif
    }
    void source()
    {
        QFETCH(QString, what);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/source");
        const QString pointee = dir.path() + QStringLiteral("/pointee");
        if (what == "file")
            writeWholeFile(path, newData);
        else if (what == "link") {
            writeWholeFile(pointee, newData);
            QVERIFY(QFile::link(pointee, path));
        } else if (what == "folder")
            QVERIFY(QDir().mkdir(path));
#ifndef Q_OS_WIN
        else if (what == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif

        LocalSource source(path);
        try {
            source.open();
        } catch (const AppError &e) {
            QCOMPARE(e.text(), path + QStringLiteral(": ") + error);
            return;
        }
        QVERIFY2(error.isEmpty(), "opened");
        QCOMPARE(source.size(), newData.size());
        QByteArray read(newData.size() + 1, '\0');
        qint64 got = 0;
        while (const qint64 n = source.read(read.data() + got, read.size() - got))
            got += n;
        QCOMPARE(read.left(got), newData);
    }
};

QTEST_GUILESS_MAIN(TestLocalTarget)
#include "tst_local_target.moc"
