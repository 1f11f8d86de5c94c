// The program as it runs, for the test that needs its real end: QuelmFileApp and its window, with
// the update source and platform from the command line. Once the silent start-up check has found
// a newer version it presses "Download Update", and it exits with what the event loop ends with.
//   update_window_child MANIFEST_URL HTTPS_CA_FILE CODESIGN_CA_FILE RUNNER_WORD...
#include "home/quelm_file_home_state.h"
#include "platform/code_signature.h"
#include "platform/detached_launch.h"
#include "platform/https_client.h"
#include "platform/known_hosts.h"
#include "platform/system_platform.h"
#include "window/chrome.h"
#include "window/quelm_file_app.h"
#include "window/quelm_file_home.h"

#include <QSslCertificate>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: update_window_child MANIFEST_URL HTTPS_CA CODESIGN_CA RUNNER...\n");
        return 2;
    }
    const QUrl manifest(QString::fromLocal8Bit(argv[1]));
    const QString httpsCa = QString::fromLocal8Bit(argv[2]);
    OsslsigncodeCheck signatureCheck(QString::fromLocal8Bit(argv[3]));
    QStringList runner;
    for (int i = 4; i < argc; ++i)
        runner << QString::fromLocal8Bit(argv[i]);
    SystemLauncher launcher(runner);

    MemoryKnownHostsStore hosts;
    QuelmFileApp app(argc, argv, [&] {
        auto https = std::make_shared<NetworkHttpsClient>(QSslCertificate::fromPath(httpsCa));
        Platform platform;
        platform.knownHosts = &hosts;
        platform.updateClient = https.get();
        platform.owned = std::move(https);
        platform.manifestUrl = manifest;
        platform.signatureCheck = &signatureCheck;
        platform.launcher = &launcher;
        return systemPlatform<Profiles::InMemory>(std::move(platform));
    });
    QuelmFileHome &home = app.home();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &home, [&] {
        if (!home.state().updates()._updateAvailable() || home.state().updates()._checkingUpdate())
            return;
        poll.stop();
        home.redrawNow();
        home.queuePanel()->downloadUpdateButton()->click();
    });
    poll.start(20);
    QTimer::singleShot(60000, [] { QCoreApplication::exit(3); });
    return app.exec();
}
