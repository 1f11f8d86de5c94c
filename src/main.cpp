#include "platform/credential_store.h"
#include "platform/keychain_store.h"
#include "platform/known_hosts.h"
#include "platform/preferences.h"
#include "window/quelm_file_app.h"
#include "window/quelm_file_home.h"

#include <QGuiApplication>

int main(int argc, char *argv[])
{
    // The menu entry's name: Wayland compositors match the window to its entry and icon by it.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUELM_APP_ID));
    QuelmFileApp app(argc, argv, [] {
        HomeStores stores;
        stores.knownHosts = std::make_unique<FileKnownHostsStore>();
        stores.preferences = std::make_unique<SettingsPreferencesStore>();
        stores.credentials = std::make_unique<KeychainCredentialStore>();
        return stores;
    });
    return app.exec();
}
