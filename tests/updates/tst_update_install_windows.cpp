#include "fixtures/https_fixture.h"
#include "fixtures/recording_launcher.h"
#include "fixtures/test_installers.h"
#include "fixtures/unit_services.h"
#include "fixtures/wait.h"
#include "platform/code_signature_windows.h"
#include "platform/detached_launch.h"
#include "platform/https_client.h"
#include "updates/update_install.h"
#include "updates/updates.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

const char *const RecordSwitch = "--record-arguments";

// Installer arguments with blanks, quotes, backslashes and an empty one, each of which must
// arrive whole.
const QStringList TrickyArgs{QStringLiteral("/S"),
                             QStringLiteral("two  blanks "),
                             QStringLiteral("\"quoted\" 'too'"),
                             QStringLiteral("C:\\ends\\with\\"),
                             QStringLiteral("a\\\"b"),
                             QString(),
                             QStringLiteral("/D=C:\\Program Files\\Quelm File")};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// The update on Windows: the installer over HTTPS through Schannel, WinVerifyTrust on what came,
// and the detached start without a runner. WinVerifyTrust under Wine trusts any CA, so which
// publisher is trusted is tested on Linux only.
class UpdateInstallWindowsTest : public QObject {
    Q_OBJECT

    HttpsServerFixture m_server;
    TestInstallers m_installers;
    QTemporaryDir m_tmp;

private slots:
    void initTestCase()
    {
        QUELM_START_HTTPS(m_server);
        QUELM_MAKE_INSTALLERS(m_installers);
        for (auto kind : {TestInstallers::Signed, TestInstallers::Unsigned, TestInstallers::Tampered})
            m_server.serve(QStringLiteral("/dl/") + TestInstallers::fileName(kind), m_installers.bytes(kind));
        QVERIFY(m_tmp.isValid());
        qputenv("TMP", QFile::encodeName(QDir::toNativeSeparators(m_tmp.path())));
        QCOMPARE(QDir::tempPath(), m_tmp.path());
    }

    // The adapter alone: what it refuses, and the signed installer it lets through.
    void signatureCheck_data()
    {
        QTest::addColumn<int>("file");  // a TestInstallers::Kind; -1 and -2 for files written here
        QTest::addColumn<QString>("failure");
        QTest::newRow("signed") << int(TestInstallers::Signed) << "";
        QTest::newRow("unsigned") << int(TestInstallers::Unsigned) << "The installer is not signed";
        QTest::newRow("changed after signing")
            << int(TestInstallers::Tampered) << "The installer was changed after it was signed";
        QTest::newRow("text") << -1 << "The installer is not a Windows program";
        QTest::newRow("DOS header only") << -2 << "The installer is not a Windows program";
    }
    void signatureCheck()
    {
        QFETCH(int, file);
        QFETCH(QString, failure);
        QString path = m_installers.file(TestInstallers::Kind(std::max(file, 0)));
        if (file < 0) {
            path = m_tmp.path() + QStringLiteral("/notes.exe");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file == -1 ? QByteArray("notes\n") : "MZ but not really a program\n" + QByteArray(100, '\0'));
        }
        WinVerifyTrustCheck check;
        const QString result = failureOf(check.verify(path));
        if (failure.isEmpty())
            QCOMPARE(result, QStringLiteral("<no error>"));
        else
            QVERIFY2(result.startsWith(failure), qPrintable(result));
    }

    // The install with its update check: downloaded into a new folder, checked, and started only
    // when the check passes.
    void attempts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("failure");
        QTest::newRow("signed: started") << int(TestInstallers::Signed) << "";
        QTest::newRow("unsigned") << int(TestInstallers::Unsigned) << "Update failed: The installer is not signed";
        QTest::newRow("changed after signing")
            << int(TestInstallers::Tampered) << "Update failed: The installer was changed after it was signed";
    }
    void attempts()
    {
        QFETCH(int, kind);
        QFETCH(QString, failure);
        NetworkHttpsClient client(m_server.authority(), 10000);
        WinVerifyTrustCheck signatureCheck;
        RecordingLauncher launcher;
        UnitServices units;
        units.services.setSnackDuration(0);
        UpdateCheck check(units.services, client, m_server.url(QStringLiteral("/manifest.json")), [] {});
        UpdateInstall install(
            units.services, check, [] { return false; }, signatureCheck, launcher);
        const auto closeWindow = qScopeGuard([&] { units.services.end(); });  // before the install goes
        const QString url =
            m_server.url(QStringLiteral("/dl/") + TestInstallers::fileName(TestInstallers::Kind(kind))).toString();
        check.changeForTest([&](auto f) {
            f._updateAvailable = true;
            f._updateUrl = url;
            f._updateArgs = TrickyArgs;
        });
        waitTask(install.downloadAndInstall());

        const QString installer = install.lastInstallerPath();
        QVERIFY2(installer.startsWith(m_tmp.path() + u'/' + UpdateInstall::FolderPrefix), qPrintable(installer));
        QVERIFY2(readAll(installer) == m_installers.bytes(TestInstallers::Kind(kind)),
                 qPrintable(units.snacks.join(u'|')));
        if (failure.isEmpty()) {
            QCOMPARE(launcher.started, QList<QStringList>{QStringList{installer} + TrickyArgs});
            QCOMPARE(units.ui.endedWith, std::optional<int>(0));
        } else {
            QTRY_COMPARE(units.snacks.last(), failure);
            QVERIFY(launcher.started.isEmpty());
            QCOMPARE(units.ui.endedWith, std::nullopt);
        }
    }

    // The real launcher starts a program by itself, each argument arriving whole; a program that
    // is not there fails with the reason.
    void systemLauncher()
    {
        const QString record = m_tmp.path() + QStringLiteral("/arguments");
        SystemLauncher launcher;
        QVERIFY(!launcher.unavailableReason());
        launcher.startDetached(QCoreApplication::applicationFilePath(),
                               QStringList{QLatin1String(RecordSwitch), record} + TrickyArgs);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
        QStringList arrived = QString::fromUtf8(readAll(record)).split(QChar(0));
        arrived.removeLast();
        QCOMPARE(arrived, TrickyArgs);

        const QString missing = failureOf([&]() -> QCoro::Task<void> {
            launcher.startDetached(m_tmp.path() + QStringLiteral("/no-such-setup.exe"), {});
            co_return;
        }());
        QVERIFY2(missing.startsWith(QStringLiteral("The installer could not be started: ")), qPrintable(missing));
    }
};

// Started by systemLauncher() with RecordSwitch: writes the arguments after the file's name,
// each ended by a NUL, and ends.
int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], RecordSwitch) == 0) {
        QCoreApplication app(argc, argv);
        const QStringList arguments = QCoreApplication::arguments();
        QByteArray out;
        for (const QString &argument : arguments.mid(3))
            out += argument.toUtf8() + '\0';
        QSaveFile file(arguments.at(2));
        return file.open(QIODevice::WriteOnly) && file.write(out) == out.size() && file.commit() ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    UpdateInstallWindowsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_update_install_windows.moc"
