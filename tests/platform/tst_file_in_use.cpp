#include "fixtures/test_data.h"
#include "platform/file_in_use.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Whether a file is still open somewhere: what a remote edit asks of its copy when the editor's
// process exited early.
class FileInUseTest : public QObject {
    Q_OBJECT
private slots:
    void openClosedAndMissing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("copy.txt"));
        writeWholeFile(path, "text\n");
#ifdef Q_OS_WIN
        const FileUse nobody = FileUse::Unknown;  // Notepad holds no handle either
#else
        const FileUse nobody = FileUse::Closed;
#endif
        QCOMPARE(fileUse(path), nobody);
        QCOMPARE(fileUse(dir.filePath(QStringLiteral("missing.txt"))), FileUse::Unknown);
        QFile own(path);
        QVERIFY(own.open(QIODevice::ReadOnly));
#ifdef Q_OS_WIN
        // Any handle on it refuses the exclusive opening, this process's too.
        QCOMPARE(fileUse(path), FileUse::Open);
#else
        QCOMPARE(fileUse(path), FileUse::Closed);  // only other processes count
        QProcess holder;
        holder.start(QStringLiteral("sh"),
                     {QStringLiteral("-c"), QStringLiteral("exec 3<\"$1\"; echo ready; exec sleep 60"),
                      QStringLiteral("sh"), path});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(fileUse(path), FileUse::Open);
        holder.kill();
        QVERIFY(holder.waitForFinished(10000));
#endif
        own.close();
        QCOMPARE(fileUse(path), nobody);
    }
};

QTEST_GUILESS_MAIN(FileInUseTest)
#include "tst_file_in_use.moc"
