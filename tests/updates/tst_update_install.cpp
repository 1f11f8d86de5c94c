#include "fixtures/fake_platform.h"
#include "fixtures/https_fixture.h"
#include "fixtures/recording_launcher.h"
#include "fixtures/scripted_ui.h"
#include "fixtures/state_on_sshd.h"
#include "fixtures/test_data.h"
#include "fixtures/test_installers.h"
#include "fixtures/unit_services.h"
#include "fixtures/wait.h"
#include "home/quelm_file_home_state.h"
#include "platform/code_signature.h"
#include "platform/detached_launch.h"
#include "platform/https_client.h"
#include "platform/known_hosts.h"
#include "updates/update_install.h"
#include "updates/updates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString Downloading = QStringLiteral("Downloading update…");
const QString Launching = QStringLiteral("Launching installer…");
const QString Waiting = QStringLiteral("Waiting for uploads to finish…");

// Installer arguments with blanks, quotes and a backslash, each of which must arrive whole.
const QStringList BlankArgs{QStringLiteral("/S"), QStringLiteral("/D=C:\\Program Files\\Quelm File"),
                            QStringLiteral("two  blanks "), QStringLiteral("\"quoted\" 'too'"), QString()};

QStringList nulSeparated(const QByteArray &bytes)
{
    QStringList out;
    for (const QByteArray &part : bytes.split('\0'))
        out << QString::fromUtf8(part);
    out.removeLast();  // after the last terminator
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Whether the process runs: a process that has ended, reaped or not, does not.
bool processRuns(const QByteArray &pid)
{
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid.trimmed())));
    const qsizetype end = stat.lastIndexOf(')');
    return end > 0 && stat.size() > end + 2 && stat[end + 2] != 'Z' && stat[end + 2] != 'X';
}

}  // namespace

// Taking the new version: the installer from the local HTTPS server into a new private folder, its
// signature checked by osslsigncode against a test CA, its start, and the program's end; every
// failure leaves the program running and its folder in place. The install is built alone with its
// update check; the upload that holds the launch back on a real server joins the queue and the
// install on the window state.
class UpdateInstallTest : public QObject, StateOnSshd {
    Q_OBJECT

    HttpsServerFixture m_server;
    TestInstallers m_installers;
    QTemporaryDir m_tmp;  // the system temporary folder of this test

    // The update check and the install, with what the window state gives them; uploads run while
    // `uploading` says so.
    struct Attempt : UnitServices {
        std::unique_ptr<NetworkHttpsClient> client;
        std::unique_ptr<CodeSignatureCheck> signatureCheck;
        RecordingLauncher launcher;
        bool uploading = false;
        std::unique_ptr<UpdateCheck> check;
        std::unique_ptr<UpdateInstall> install;
        ~Attempt() { services.end(); }
    };
    // An attempt whose update offers `url` (none: no address at all) with `args`; HTTPS and the
    // signature trust only the test CAs.
    // A launcher or checker given here takes the place of the recording launcher or the test CA's
    // check.
    std::unique_ptr<Attempt> attempt(std::optional<QString> url, QStringList args = {},
                                     DetachedLauncher *launcher = nullptr,
                                     std::unique_ptr<CodeSignatureCheck> signatureCheck = nullptr)
    {
        auto a = std::make_unique<Attempt>();
        a->services.setSnackDuration(0);
        a->client = std::make_unique<NetworkHttpsClient>(m_server.authority(), 10000);
        a->signatureCheck = signatureCheck ? std::move(signatureCheck)
                                           : std::make_unique<OsslsigncodeCheck>(m_installers.authorityFile());
        Attempt *raw = a.get();
        a->check =
            std::make_unique<UpdateCheck>(a->services, *a->client, m_server.url(QStringLiteral("/manifest.json")),
                                          [raw] { raw->services.start(raw->install->downloadAndInstall()); });
        a->install = std::make_unique<UpdateInstall>(
            a->services, *a->check, [raw] { return raw->uploading; }, *a->signatureCheck,
            launcher ? *launcher : a->launcher);
        a->check->changeForTest([&](auto f) {
            f._updateAvailable = true;
            f._updateUrl = url;
            f._updateArgs = args;
        });
        return a;
    }

    // Runs one attempt and waits until its notifications have been shown.
    static void run(Attempt &a)
    {
        waitTask(a.install->downloadAndInstall());
        if (!a.services.ended())
            QTRY_VERIFY(!a.services.currentSnack());
    }

    QStringList updateFolders() const
    {
        return QDir(m_tmp.path()).entryList({UpdateInstall::FolderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QString base() const { return m_server.url(QString()).toString(); }

private slots:
    void initTestCase()
    {
        QUELM_START_HTTPS(m_server);
        QUELM_MAKE_INSTALLERS(m_installers);
        for (auto kind :
             {TestInstallers::Signed, TestInstallers::Unsigned, TestInstallers::Tampered, TestInstallers::Foreign})
            m_server.serve(QStringLiteral("/dl/") + QFileInfo(m_installers.file(kind)).fileName(),
                           m_installers.bytes(kind));
        QVERIFY(m_tmp.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        QCOMPARE(QDir::tempPath(), m_tmp.path());
    }

    void cleanupTestCase() { qunsetenv("TMPDIR"); }

    // One attempt each: what the user is shown, what is left on disk, what was started.
    void attempts_data()
    {
        QTest::addColumn<std::optional<QString>>("url");  // "%1" is the server's https://host:port
        QTest::addColumn<bool>("tempBroken");             // the system temporary folder is a file
        QTest::addColumn<QStringList>("snacks");
        QTest::addColumn<bool>("folder");      // one new folder was made
        QTest::addColumn<QByteArray>("file");  // what it holds; "-" for no file
        QTest::addColumn<bool>("launched");
        const QString failed = failurePrefix(Operation::Update);
        const QByteArray none("-");
        const QByteArray good = m_installers.bytes(TestInstallers::Signed);
        const QStringList noSnacks;
        // clang-format off
        QTest::newRow("no address") << std::optional<QString>() << false << QStringList{UpdateInstall::MissingUrl} << false << none << false;
        QTest::newRow("empty address") << std::optional<QString>(QString()) << false << QStringList{UpdateInstall::MissingUrl} << false << none << false;
        QTest::newRow("temporary folder cannot be made") << std::optional<QString>("%1/dl/signed.exe") << true
            << QStringList{failed + "Could not create a temporary folder: "} << false << none << false;
        QTest::newRow("404") << std::optional<QString>("%1/dl/missing.exe") << false
            << QStringList{Downloading, failed + "HTTP 404"} << true << none << false;
        QTest::newRow("not HTTPS") << std::optional<QString>("http://127.0.0.1:1/dl/signed.exe") << false
            << QStringList{Downloading, failed + "Exception: Not an HTTPS address: http://127.0.0.1:1/dl/signed.exe"} << true << none << false;
        QTest::newRow("body sent gzip-encoded") << std::optional<QString>("%1/gzip/dl/signed.exe") << false
            << QStringList{Downloading, failed + "The server sent the body encoded (gzip)"} << true << none << false;
        QTest::newRow("body cut off midway") << std::optional<QString>("%1/cut/dl/signed.exe") << false
            << QStringList{Downloading, failed + "The download broke off: "} << true << good.left(good.size() / 2) << false;
        QTest::newRow("unsigned") << std::optional<QString>("%1/dl/unsigned.exe") << false
            << QStringList{Downloading, failed + "The installer is not signed"} << true << m_installers.bytes(TestInstallers::Unsigned) << false;
        QTest::newRow("changed after signing") << std::optional<QString>("%1/dl/tampered.exe") << false
            << QStringList{Downloading, failed + "The installer was changed after it was signed"} << true << m_installers.bytes(TestInstallers::Tampered) << false;
        QTest::newRow("signed under another CA") << std::optional<QString>("%1/dl/foreign.exe") << false
            << QStringList{Downloading, failed + "The installer's signature is not from a trusted publisher"} << true << m_installers.bytes(TestInstallers::Foreign) << false;
        QTest::newRow("signed: started, and the program ends") << std::optional<QString>("%1/dl/signed.exe") << false
            << QStringList{Downloading, Launching} << true << good << true;
        // clang-format on
    }
    void attempts()
    {
        QFETCH(std::optional<QString>, url);
        QFETCH(bool, tempBroken);
        QFETCH(QStringList, snacks);
        QFETCH(bool, folder);
        QFETCH(QByteArray, file);
        QFETCH(bool, launched);
        if (url && url->contains(QStringLiteral("%1")))
            url = url->arg(base());
        const QString brokenTemp = m_tmp.path() + QStringLiteral("/a-file");
        if (tempBroken) {
            QFile f(brokenTemp);
            QVERIFY(f.open(QIODevice::WriteOnly));
            qputenv("TMPDIR", QFile::encodeName(brokenTemp));
        }
        const QStringList foldersBefore = updateFolders();
        const qsizetype requestsBefore = m_server.requests().size();

        auto a = attempt(url, BlankArgs);
        run(*a);
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));

        QCOMPARE(a->snacks.size(), snacks.size());
        for (qsizetype i = 0; i < snacks.size(); ++i)
            QVERIFY2(a->snacks[i].startsWith(snacks[i]), qPrintable(a->snacks[i]));
        if (!a->snacks.isEmpty())
            qInfo("%s", qPrintable(a->snacks.last()));

        // One new private folder per attempt that got that far, never removed.
        QStringList made = updateFolders();
        for (const QString &old : foldersBefore)
            made.removeOne(old);
        QCOMPARE(made.size(), folder ? 1 : 0);
        if (!folder) {
            QVERIFY(a->install->lastInstallerPath().isEmpty());
            QCOMPARE(m_server.requests().size(), requestsBefore);  // no request sent
        } else {
            const QString dir = m_tmp.path() + u'/' + made.first();
            QCOMPARE(QFileInfo(dir).permissions()
                         & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                            | QFile::WriteOther | QFile::ExeOther),
                     QFile::Permissions());
            const QString installer = dir + u'/' + UpdateInstall::InstallerName;
            QCOMPARE(a->install->lastInstallerPath(), installer);
            QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), file == "-" ? 0 : 1);
            if (file != "-")
                QVERIFY(readAll(installer) == file);
            if (launched)
                QCOMPARE(a->launcher.started, QList<QStringList>{QStringList{installer} + BlankArgs});
        }
        if (!launched)
            QVERIFY(a->launcher.started.isEmpty());
        // On success the program ends with 0, the window closed first; otherwise it goes on.
        QCOMPARE(a->ui.endedWith, launched ? std::optional<int>(0) : std::nullopt);
        QCOMPARE(a->services.ended(), launched);
    }

    // The body is taken from the network only as fast as it is written out: after a pause, the
    // next piece is no larger than the client's read buffer, however much the server has sent.
    void bodyIsNotHeldInMemory()
    {
        const qsizetype size = 8 * 1024 * 1024;
        m_server.serve(QStringLiteral("/dl/large.bin"), QByteArray(size, 'x'));
        NetworkHttpsClient client(m_server.authority(), 10000);
        std::unique_ptr<HttpsResponse> response = waitTask(client.get(m_server.url(QStringLiteral("/dl/large.bin"))));
        QCOMPARE(response->status(), 200);
        qsizetype total = 0;
        qsizetype largest = 0;
        while (std::optional<QByteArray> piece = waitTask(response->read())) {
            if (total == 0)
                QTest::qWait(300);  // the server goes on sending meanwhile
            total += piece->size();
            largest = std::max(largest, piece->size());
        }
        QCOMPARE(total, size);
        QVERIFY2(largest <= NetworkHttpsClient::ReadBufferBytes, qPrintable(QString::number(largest)));
    }

    // A launcher that fails: the reason is shown, the verified file stays, the program goes on.
    void launchFails()
    {
        auto a = attempt(base() + QStringLiteral("/dl/signed.exe"));
        a->launcher.failure = QStringLiteral("The installer could not be started: no such program");
        run(*a);
        QCOMPARE(a->snacks,
                 (QStringList{Downloading, Launching,
                              QStringLiteral("Update failed: The installer could not be started: no such program")}));
        QVERIFY(readAll(a->install->lastInstallerPath()) == m_installers.bytes(TestInstallers::Signed));
        QVERIFY(!a->services.ended());
        QCOMPARE(a->ui.endedWith, std::nullopt);
    }

    // The footer follows a large download as it goes, and shows nothing once it has ended.
    void progressIsShownWhileDownloading()
    {
        const qsizetype size = 8 * 1000 * 1000;
        m_server.serve(QStringLiteral("/dl/progress.bin"), QByteArray(size, 'x'));
        auto a = attempt(base() + QStringLiteral("/dl/progress.bin"));
        QStringList shown;
        Attempt *raw = a.get();
        QObject::connect(a->install.get(), &UpdateInstall::changed, a->install.get(), [raw, &shown] {
            const std::optional<QString> text = raw->install->downloadText();
            if (text && (shown.isEmpty() || shown.last() != *text))
                shown << *text;
        });
        run(*a);
        QVERIFY2(shown.size() >= 2, qPrintable(shown.join(" | ")));
        const QRegularExpression form(QStringLiteral("^Downloading update… \\d+\\.\\d MB of 8\\.0 MB \\((\\d+)%\\)$"));
        int before = -1;
        for (const QString &text : std::as_const(shown)) {
            const QRegularExpressionMatch m = form.match(text);
            QVERIFY2(m.hasMatch(), qPrintable(text));
            QVERIFY2(m.captured(1).toInt() >= before, qPrintable(shown.join(" | ")));
            before = m.captured(1).toInt();
        }
        QCOMPARE(a->install->downloadText(), std::nullopt);
        QVERIFY(readAll(a->install->lastInstallerPath()).size() == size);
    }

    // Where no installer can be started (no runner command here), nothing is fetched.
    void noRunnerFailsBeforeTheDownload()
    {
        SystemLauncher none{QStringList()};
        auto a = attempt(base() + QStringLiteral("/dl/signed.exe"), {}, &none);
        const qsizetype folders = updateFolders().size();
        const qsizetype requests = m_server.requests().size();
        run(*a);
        QCOMPARE(a->snacks,
                 QStringList{failurePrefix(Operation::Update)
                             + QStringLiteral("Exception: A Windows installer cannot run on this system "
                                              "without a runner command (QUELMFILE_UPDATE_RUNNER)")});
        QCOMPARE(updateFolders().size(), folders);
        QCOMPARE(m_server.requests().size(), requests);
        QVERIFY(!a->services.ended());
    }

    // A body over the cap (shortened here) fails, whether its length was declared or not, and
    // what came of it is not kept.
    void installerSizeCap_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QString>("failure");
        const qint64 size = m_installers.bytes(TestInstallers::Signed).size();
        // clang-format off
        QTest::newRow("declared length one byte over") << "/dl/signed.exe" << size - 1 << QStringLiteral("The installer is larger than %1 bytes").arg(size - 1);
        QTest::newRow("no length, no end") << "/endless" << qint64(1024 * 1024) << "The installer is larger than 1 MiB";
        // clang-format on
    }
    void installerSizeCap()
    {
        QFETCH(QString, path);
        QFETCH(qint64, cap);
        QFETCH(QString, failure);
        auto a = attempt(base() + path);
        UpdateInstall &install = *a->install;
        install.setMaxInstallerBytes(cap);
        waitTask(install.downloadAndInstall());
        QTRY_VERIFY(!a->services.currentSnack());
        QCOMPARE(a->snacks, (QStringList{Downloading, failurePrefix(Operation::Update) + failure}));
        QVERIFY(!QFile::exists(install.lastInstallerPath()));
        QVERIFY(a->launcher.started.isEmpty());
    }

    // While an upload runs, the launch waits behind "Waiting for uploads to finish…"; once the queue
    // says that no upload runs any more, the installer starts.
    void uploadsHoldTheLaunch()
    {
        auto a = attempt(base() + QStringLiteral("/dl/signed.exe"));
        a->uploading = true;
        a->services.start(a->install->downloadAndInstall());
        QTRY_COMPARE_WITH_TIMEOUT(a->snacks, (QStringList{Downloading, Waiting}), 30000);
        QTest::qWait(300);
        QVERIFY(a->launcher.started.isEmpty());
        QVERIFY(!a->services.ended());
        a->uploading = false;  // the queue says so once the upload has gone
        a->install->uploadsIdle();
        QTRY_COMPARE(a->launcher.started.size(), 1);
        QCOMPARE(a->snacks.last(), Launching);
        QCOMPARE(a->ui.endedWith, std::optional<int>(0));
    }

    // An upload under way to a real server that pauses: the update waits for it, then starts the
    // installer; the server's file is whole.
    void runningUploadHoldsTheLaunch()
    {
        SshdFixture sshd;
        QUELM_START_SSHD(sshd);
        NetworkHttpsClient client(m_server.authority(), 10000);
        OsslsigncodeCheck signatureCheck(m_installers.authorityFile());
        RecordingLauncher launcher;
        Platform platform;
        platform.updateClient = &client;
        platform.manifestUrl = m_server.url(QStringLiteral("/manifest.json"));
        platform.signatureCheck = &signatureCheck;
        platform.launcher = &launcher;
        QVERIFY(startState(sshd, platform));
        const auto stop = qScopeGuard([this] { stopState(); });
        const QString dir = sshd.serverDir(QStringLiteral("update"));
        QTemporaryDir local;
        const QByteArray data = testBytes(24 << 20, 7);
        const QString file = local.path() + QStringLiteral("/big.bin");
        writeWholeFile(file, data);
        state->remoteListing().changeForTest([&](auto f) { f._remotePath = dir; });
        state->updates().changeForTest([&](auto f) {
            f._updateAvailable = true;
            f._updateUrl = base() + QStringLiteral("/dl/signed.exe");
        });
        // The server stops at the first progress, with the upload under way.
        bool paused = false;
        QObject::connect(state.get(), &QuelmFileHomeState::changed, state.get(), [&] {
            if (!paused && !seen.isEmpty() && seen.first()->doneBytes() > 0) {
                paused = true;
                sshd.stopConnections();
            }
        });
        state->services().start(state->uploads().uploadPaths({file}));
        QTRY_VERIFY_WITH_TIMEOUT(paused, 30000);
        state->services().start(state->install().downloadAndInstall());
        QTRY_VERIFY_WITH_TIMEOUT(snacks.contains(Waiting), 30000);
        QTest::qWait(500);
        QVERIFY(launcher.started.isEmpty());
        QVERIFY(seen.first()->isActive());
        sshd.continueConnections();
        QTRY_COMPARE_WITH_TIMEOUT(launcher.started.size(), 1, 60000);
        QCOMPARE(seen.first()->status(), TransferItem::Done);
        QCOMPARE(ui.endedWith, std::optional<int>(0));
        QVERIFY(readWholeFile(dir + QStringLiteral("/big.bin")) == data);
    }

    // Closing the window (the install goes) during the signature check ends the checking program.
    void closingEndsTheSignatureCheck()
    {
        const QString checker = m_tmp.path() + QStringLiteral("/slow-checker.sh");
        const QString pidFile = m_tmp.path() + QStringLiteral("/slow-checker.pid");
        QFile script(checker);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho $$ > \"$0.pid.tmp\" && mv \"$0.pid.tmp\" \"" + QFile::encodeName(pidFile)
                     + "\"\nexec sleep 300\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        auto a = attempt(base() + QStringLiteral("/dl/signed.exe"), {}, nullptr,
                         std::make_unique<OsslsigncodeCheck>(m_installers.authorityFile(), checker));
        a->services.start(a->install->downloadAndInstall());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 30000);
        const QByteArray pid = readAll(pidFile);
        QVERIFY(processRuns(pid));
        a->services.end();  // the window closed, and the install went with it
        a->install.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(pid), 10000);
        QVERIFY(a->launcher.started.isEmpty());
    }

    // The "New update" dialog: "Update now" starts the download, "Later" does nothing; the dialog
    // shows the notes, or without them the sentence with the version.
    void dialogAnswers_data()
    {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<bool>("updateNow");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QStringList>("snacks");
        // clang-format off
        QTest::newRow("Update now, no address") << QByteArray("{\"latest\":\"4.0.1\",\"download_url\":\"\"}") << true
            << "update: A new update is available (4.0.1)." << QStringList{UpdateInstall::MissingUrl};
        QTest::newRow("Later") << QByteArray("{\"latest\":\"4.0.1\",\"download_url\":\"%1/dl/signed.exe\",\"notes\":\" a \\n b \"}") << false
            << "update: a\nb" << QStringList{};
        QTest::newRow("Update now, 404") << QByteArray("{\"latest\":\"4.0.1\",\"download_url\":\"%1/dl/gone.exe\",\"changelog_en\":[\"x\"]}") << true
            << "update: x" << QStringList{Downloading, "Update failed: HTTP 404"};
        // clang-format on
    }
    void dialogAnswers()
    {
        QFETCH(QByteArray, manifest);
        QFETCH(bool, updateNow);
        m_server.serve(QStringLiteral("/manifest.json"), manifest.replace("%1", base().toUtf8()));
        const QStringList foldersBefore = updateFolders();
        auto a = attempt(std::nullopt);
        a->ui.updateNow = updateNow;
        waitTask(a->check->checkForUpdates(false));
        QVERIFY(a->check->_updateAvailable());
        QFETCH(QString, asked);
        QCOMPARE(a->ui.asked, QStringList{asked});
        QFETCH(QStringList, snacks);
        QTRY_COMPARE(a->snacks, snacks);
        QTRY_VERIFY(!a->services.currentSnack());
        QCOMPARE(updateFolders().size() - foldersBefore.size(), snacks.size() > 1 ? 1 : 0);
    }

    // The adapter alone: osslsigncode against the test CA or the system's, failing closed.
    void signatureCheck_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("file");  // a TestInstallers::Kind, or -1 for a text file
        QTest::addColumn<bool>("testCa");
        QTest::addColumn<QString>("failure");
        // clang-format off
        QTest::newRow("signed, test CA") << "osslsigncode" << int(TestInstallers::Signed) << true << "";
        QTest::newRow("signed, system CAs only") << "osslsigncode" << int(TestInstallers::Signed) << false << "The installer's signature is not from a trusted publisher";
        QTest::newRow("unsigned") << "osslsigncode" << int(TestInstallers::Unsigned) << true << "The installer is not signed";
        QTest::newRow("changed after signing") << "osslsigncode" << int(TestInstallers::Tampered) << true << "The installer was changed after it was signed";
        QTest::newRow("another CA") << "osslsigncode" << int(TestInstallers::Foreign) << true << "The installer's signature is not from a trusted publisher";
        QTest::newRow("not a program") << "osslsigncode" << -1 << true << "The installer is not a Windows program";
        QTest::newRow("no check tool") << "/nonexistent/osslsigncode" << int(TestInstallers::Signed) << true
            << "The code signature cannot be checked: /nonexistent/osslsigncode could not be started";
        QTest::newRow("a tool that says nothing") << "true" << int(TestInstallers::Signed) << true << "The installer's signature did not verify";
        // clang-format on
    }
    void signatureCheck()
    {
        QFETCH(QString, program);
        QFETCH(int, file);
        QFETCH(bool, testCa);
        QFETCH(QString, failure);
        QString path = m_installers.file(TestInstallers::Kind(std::max(file, 0)));
        if (file < 0) {
            path = m_tmp.path() + QStringLiteral("/notes.exe");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("MZ but not really a program\n");
        }
        OsslsigncodeCheck check(testCa ? m_installers.authorityFile() : QString(), program);
        const QString result = failureOf(check.verify(path));
        if (failure.isEmpty())
            QCOMPARE(result, QStringLiteral("<no error>"));
        else
            QVERIFY2(result.startsWith(failure), qPrintable(result));
    }

    // The real launcher: through a runner here, each argument arriving whole; without a runner, or
    // with one that cannot start, it fails with the reason.
    void systemLauncher()
    {
        const QString log = m_tmp.path() + QStringLiteral("/runner-log");
        qputenv("QUELMFILE_RUNNER_STAY", "0");
        SystemLauncher launcher({QStringLiteral("sh"), QStringLiteral(QUELM_SCRIPTED_RUNNER), log});
        const QString program = m_installers.file(TestInstallers::Signed);
        launcher.startDetached(program, BlankArgs);
        QTRY_VERIFY(QFile::exists(log));
        QCOMPARE(nulSeparated(readAll(log)), QStringList{program} + BlankArgs);
        QTRY_VERIFY(QFile::exists(log + QStringLiteral(".done")));
        qunsetenv("QUELMFILE_RUNNER_STAY");

        const QString none = failureOf([]() -> QCoro::Task<void> {
            SystemLauncher(QStringList()).startDetached(QStringLiteral("/x/Quelm_File_Setup.exe"), {});
            co_return;
        }());
        QCOMPARE(none,
                 QStringLiteral("Exception: A Windows installer cannot run on this system without a runner "
                                "command (QUELMFILE_UPDATE_RUNNER)"));
        const QString missing = failureOf([]() -> QCoro::Task<void> {
            SystemLauncher({QStringLiteral("/nonexistent/runner")}).startDetached(QStringLiteral("/x/setup.exe"), {});
            co_return;
        }());
        QVERIFY2(missing.startsWith(QStringLiteral("The installer could not be started: ")), qPrintable(missing));
    }

    // The check tool as a child process, as a person runs it: "launched" only for the properly
    // signed installer, the tool ending with 0 right after the scripted runner has started, and the
    // runner going on by itself after the tool has ended.
    void checkTool_data()
    {
        QTest::addColumn<QString>("installer");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("exitCode");
        // clang-format off
        QTest::newRow("signed") << "signed.exe" << "launched" << 0;
        QTest::newRow("changed after signing") << "tampered.exe" << "Update failed: The installer was changed after it was signed" << 1;
        QTest::newRow("signed under another CA") << "foreign.exe" << "Update failed: The installer's signature is not from a trusted publisher" << 1;
        // clang-format on
    }
    void checkTool()
    {
        QFETCH(QString, installer);
        QFETCH(QString, result);
        QFETCH(int, exitCode);
        const QString manifestPath = QStringLiteral("/tool-%1.json").arg(installer);
        QJsonObject windows{{"args", QJsonArray::fromStringList(BlankArgs)}};
        m_server.serve(manifestPath,
                       QJsonDocument(QJsonObject{{"latest_version", "4.0.1"},
                                                 {"download_url", base() + "/dl/" + installer},
                                                 {"windows", windows}})
                           .toJson());
        const QString log = m_tmp.path() + QStringLiteral("/tool-runner-") + installer;
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
        env.insert(QStringLiteral("QUELMFILE_RUNNER_STAY"), QStringLiteral("2"));
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral(QUELM_BENCH_TOOL),
                   {QStringLiteral("update-install"), QStringLiteral("--manifest-url"),
                    m_server.url(manifestPath).toString(), QStringLiteral("--ca-file"), m_server.authorityFile(),
                    QStringLiteral("--codesign-ca"), m_installers.authorityFile(), QStringLiteral("--runner"),
                    QStringLiteral("sh \"%1\" \"%2\"").arg(QStringLiteral(QUELM_SCRIPTED_RUNNER), log)});
        QVERIFY(tool.waitForFinished(60000));
        const QByteArray out = tool.readAllStandardOutput();
        QVERIFY2(tool.exitStatus() == QProcess::NormalExit, out.constData());
        // The tool's line says why when the attempt ended otherwise, and its errors what else happened.
        QVERIFY2(tool.exitCode() == exitCode,
                 (out + "exit code " + QByteArray::number(tool.exitCode()) + '\n' + tool.readAllStandardError())
                     .constData());
        const QJsonObject line = QJsonDocument::fromJson(out.trimmed()).object();
        QCOMPARE(line.value(QLatin1String("result")).toString(), result);
        const QString file = line.value(QLatin1String("file")).toString();
        QVERIFY(file.startsWith(m_tmp.path() + u'/' + UpdateInstall::FolderPrefix));
        QVERIFY(readAll(file)
                == readAll(m_installers.file(TestInstallers::Kind(installer == "signed.exe" ? TestInstallers::Signed
                                                                      : installer == "tampered.exe"
                                                                      ? TestInstallers::Tampered
                                                                      : TestInstallers::Foreign))));
        if (exitCode != 0) {
            QVERIFY(!QFile::exists(log));
            return;
        }
        // The runner, started before the tool ended, is still there after it and ends by itself.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 10000);
        QCOMPARE(nulSeparated(readAll(log)), QStringList{file} + BlankArgs);
        QVERIFY(!QFile::exists(log + QStringLiteral(".done")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log + QStringLiteral(".done")), 10000);
    }
};

QTEST_GUILESS_MAIN(UpdateInstallTest)
#include "tst_update_install.moc"
