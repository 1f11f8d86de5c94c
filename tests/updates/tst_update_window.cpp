#include "fixtures/https_fixture.h"
#include "fixtures/recording_launcher.h"
#include "fixtures/renders.h"
#include "fixtures/test_installers.h"
#include "fixtures/window_on_screen.h"
#include "home/quelm_file_home_state.h"
#include "platform/code_signature.h"
#include "platform/https_client.h"
#include "updates/update_install.h"
#include "window/chrome.h"
#include "window/dialogs.h"
#include "window/widgets.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

// "New update" and "Download Update" in the window offscreen: the manifest and the installers
// come from the local HTTPS server, the signature is checked by osslsigncode against a test CA,
// and the launch and the program's end are recorded instead of done.
class UpdateWindowTest : public QObject, WindowOnScreen {
    Q_OBJECT

    HttpsServerFixture m_server;
    TestInstallers m_installers;
    QTemporaryDir m_tmp;
    std::unique_ptr<OsslsigncodeCheck> m_signatureCheck;
    RecordingLauncher m_launcher;
    QStringList m_snacks;
    std::optional<int> m_exit;

    QueuePanel *panel() { return m_home->queuePanel(); }

    // Serves a manifest offering 4.1.0 with `notes` and the installer `file`, and opens the window,
    // whose silent start-up check finds it.
    void openWith(const QString &file, const QByteArray &notes = {})
    {
        serveManifest(file, notes);
        auto https = std::make_shared<NetworkHttpsClient>(m_server.authority(), 10000);
        Platform platform;
        platform.updateClient = https.get();
        platform.owned = std::move(https);
        platform.manifestUrl = m_server.url(QStringLiteral("/manifest.json"));
        platform.signatureCheck = m_signatureCheck.get();
        platform.launcher = &m_launcher;
        QVERIFY(showHome(std::move(platform)));
        state().services().setSnackDuration(300);
        m_home->dialogs().setExitHook([this](int code) { m_exit = code; });
        QObject::connect(&state(), &QuelmFileHomeState::snackChanged, &state(), [this] {
            if (state().services().currentSnack())
                m_snacks << *state().services().currentSnack();
        });
        QTRY_VERIFY(state().updates()._updateAvailable());
        QTRY_VERIFY(!m_home->redrawPending());
    }

    void serveManifest(const QString &file, const QByteArray &notes = {})
    {
        QJsonObject manifest{{"latest_version", "4.1.0"},
                             {"download_url", m_server.url(QStringLiteral("/dl/") + file).toString()},
                             {"windows", QJsonObject{{"args", QJsonArray{"/S", "/D=C:\\Program Files\\Quelm File"}}}}};
        if (!notes.isNull())
            manifest.insert(QLatin1String("changelog_sq"), QString::fromUtf8(notes));
        m_server.serve(QStringLiteral("/manifest.json"), QJsonDocument(manifest).toJson());
    }

    // Presses "Update" and waits for "New update"; null when it did not open.
    ThemedDialog *openDialog()
    {
        QTest::mouseClick(panel()->updateButton(), Qt::LeftButton);
        if (!QTest::qWaitFor([this] { return m_home->dialogs().openDialogs().size() == 1; }, 10000))
            return nullptr;
        ThemedDialog *dialog = m_home->dialogs().openDialogs().first();
        return dialog->title() == QStringLiteral("New update") ? dialog : nullptr;
    }

    QStringList updateFolders() const
    {
        return QDir(m_tmp.path()).entryList({UpdateInstall::FolderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase()
    {
        configureApp();
        QUELM_START_HTTPS(m_server);
        QUELM_MAKE_INSTALLERS(m_installers);
        m_server.serve(QStringLiteral("/dl/signed.exe"), m_installers.bytes(TestInstallers::Signed));
        m_server.serve(QStringLiteral("/dl/unsigned.exe"), m_installers.bytes(TestInstallers::Unsigned));
        m_signatureCheck = std::make_unique<OsslsigncodeCheck>(m_installers.authorityFile());
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    }

    void cleanupTestCase() { qunsetenv("TMPDIR"); }

    void cleanup()
    {
        m_home.reset();
        m_launcher.started.clear();
        m_snacks.clear();
        m_exit.reset();
    }

    // The dialog in its final form, with the notes and with the sentence; long notes scroll inside
    // a dialog that stays on the screen. "Later" only closes it.
    void dialogAndLater_data()
    {
        QTest::addColumn<QByteArray>("notes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("render");
        QByteArray many;
        for (int i = 1; i <= 60; ++i)
            many += "Change number " + QByteArray::number(i) + " of a long release\n";
        // clang-format off
        QTest::newRow("notes") << QByteArray("  Faster listings\nFixes for long names  ") << "Faster listings\nFixes for long names" << "update_dialog_notes";
        QTest::newRow("no notes") << QByteArray() << "A new update is available (4.1.0)." << "update_dialog_sentence";
        QTest::newRow("long notes") << many << QString::fromUtf8(many.trimmed()) << "update_dialog_long_notes";
        // clang-format on
    }
    void dialogAndLater()
    {
        QFETCH(QByteArray, notes);
        QFETCH(QString, text);
        QFETCH(QString, render);
        openWith(QStringLiteral("signed.exe"), notes);
        const qsizetype folders = updateFolders().size();
        ThemedDialog *dialog = openDialog();
        QVERIFY(dialog);
        auto *body = dialog->findChild<QLabel *>(QStringLiteral("updateText"));
        QVERIFY(body);
        QCOMPARE(body->text(), text);
        QCOMPARE(body->width(), 460);
        QCOMPARE(body->textFormat(), Qt::PlainText);
        const QList<ThemeButton *> actions = dialog->actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0]->text(), QStringLiteral("Later"));
        QCOMPARE(actions[0]->kind(), ThemeButton::Kind::Text);
        QCOMPARE(actions[1]->text(), QStringLiteral("Update now"));
        QCOMPARE(actions[1]->kind(), ThemeButton::Kind::Filled);
        QVERIFY(m_home->rect().contains(dialog->geometry()));
        QVERIFY(m_home->rect().contains(QRect(actions[1]->mapTo(m_home.get(), QPoint()), actions[1]->size())));
        QTRY_VERIFY(!state().updates()._checkingUpdate());  // the check did not wait for the dialog
        saveRender(m_home.get(), render);

        QTest::mouseClick(actions[0], Qt::LeftButton);
        QTRY_VERIFY(m_home->dialogs().openDialogs().isEmpty());
        m_home->redrawNow();
        QVERIFY(panel()->downloadUpdateButton()->isVisibleTo(panel()));
        QTest::qWait(100);
        QCOMPARE(m_snacks, QStringList{});
        QCOMPARE(updateFolders().size(), folders);
        QVERIFY(m_launcher.started.isEmpty());
    }

    // "Download Update" with an installer that is not signed: the failure is shown, nothing is
    // started, the window stays.
    void downloadUpdateUnsigned()
    {
        openWith(QStringLiteral("unsigned.exe"));
        const qsizetype before = updateFolders().size();
        QTest::mouseClick(panel()->downloadUpdateButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_snacks.size(), 2, 20000);
        QCOMPARE(m_snacks,
                 (QStringList{QStringLiteral("Downloading update…"),
                              QStringLiteral("Update failed: The installer is not signed")}));
        saveRender(m_home.get(), QStringLiteral("update_failed_unsigned"));
        QCOMPARE(updateFolders().size(), before + 1);
        QVERIFY(m_launcher.started.isEmpty());
        QCOMPARE(m_exit, std::nullopt);
        QVERIFY(m_home->isVisible());
        QVERIFY(!state().services().ended());
    }

    // While a large installer downloads, the footer shows how far it is; afterwards nothing.
    void downloadShowsProgress()
    {
        m_server.serve(QStringLiteral("/dl/large.exe"), QByteArray(24 * 1000 * 1000, 'x'));
        openWith(QStringLiteral("large.exe"));
        QLabel *progress = panel()->updateProgressLabel();
        QVERIFY(progress->isHidden());
        QTest::mouseClick(panel()->downloadUpdateButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible() && !progress->text().contains(QStringLiteral("(0%)")), 20000);
        QVERIFY2(progress->text().startsWith(QStringLiteral("Downloading update… "))
                     && progress->text().contains(QStringLiteral(" of 24.0 MB (")),
                 qPrintable(progress->text()));
        QVERIFY(!progress->visibleRegion().isEmpty());
        saveRender(m_home.get(), QStringLiteral("update_download_progress"));
        QTRY_VERIFY_WITH_TIMEOUT(m_snacks.size() >= 2, 30000);
        QTRY_VERIFY(progress->isHidden());
    }

    // "Update now" with a properly signed installer: the dialog closes, the installer is started
    // with the manifest's arguments, the window closes and the event loop is ended with 0.
    void updateNowLaunchesAndEnds()
    {
        openWith(QStringLiteral("signed.exe"), "Fixes");
        state().services().setSnackDuration(0);  // each notification is recorded as soon as it is raised
        ThemedDialog *dialog = openDialog();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->actions().last(), Qt::LeftButton);
        QTRY_VERIFY(m_home->dialogs().openDialogs().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_exit, std::optional<int>(0), 20000);
        QCOMPARE(m_launcher.started.size(), 1);
        const QStringList started = m_launcher.started.first();
        QCOMPARE(started.mid(1),
                 (QStringList{QStringLiteral("/S"), QStringLiteral("/D=C:\\Program Files\\Quelm File")}));
        QVERIFY(started.first().endsWith(u'/' + UpdateInstall::InstallerName));
        QFile installer(started.first());
        QVERIFY(installer.open(QIODevice::ReadOnly));
        QVERIFY(installer.readAll() == m_installers.bytes(TestInstallers::Signed));
        QVERIFY(state().services().ended());
        QVERIFY(!m_home->isVisible());
        QCOMPARE(m_snacks,
                 (QStringList{QStringLiteral("Downloading update…"), QStringLiteral("Launching installer…")}));
    }

    // The program itself as a child process, as a person meets it: "Download Update" with a
    // properly signed installer starts it through the scripted runner, the window closes and the
    // process ends with 0 while the runner goes on by itself.
    void programEndsWithZero()
    {
        serveManifest(QStringLiteral("signed.exe"));
        const QString log = m_tmp.path() + QStringLiteral("/child-runner");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QUELMFILE_RUNNER_STAY"), QStringLiteral("2"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(QUELM_UPDATE_WINDOW_CHILD),
                    {m_server.url(QStringLiteral("/manifest.json")).toString(), m_server.authorityFile(),
                     m_installers.authorityFile(), QStringLiteral("sh"), QStringLiteral(QUELM_SCRIPTED_RUNNER), log});
        QVERIFY(child.waitForFinished(90000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 10000);
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> args = f.readAll().split('\0');
        QCOMPARE(args.size(), 4);  // the installer, two arguments, and after the last terminator
        QVERIFY(args[0].endsWith("/" + UpdateInstall::InstallerName.toUtf8()));
        QCOMPARE(args[1], QByteArray("/S"));
        QCOMPARE(args[2], QByteArray("/D=C:\\Program Files\\Quelm File"));
        QVERIFY(!QFile::exists(log + QStringLiteral(".done")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log + QStringLiteral(".done")), 10000);
    }
};

QTEST_MAIN(UpdateWindowTest)
#include "tst_update_window.moc"
