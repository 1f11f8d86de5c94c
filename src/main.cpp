#include "platform/credential_store.h"
#include "platform/keychain_store.h"
#include "platform/known_hosts.h"
#include "platform/preferences.h"
#include "window/quelm_file_app.h"
#include "window/quelm_file_home.h"

int main(int argc, char *argv[])
{
    QuelmFileApp app(argc, argv, [] {
        HomeStores stores;
        stores.knownHosts = std::make_unique<FileKnownHostsStore>();
        stores.preferences = std::make_unique<SettingsPreferencesStore>();
        stores.credentials = std::make_unique<KeychainCredentialStore>();
        return stores;
    });
    return app.exec();
}
