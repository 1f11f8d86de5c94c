/*
 * Completes a partly filled Platform: adapter slots that hold a pointer stay, empty ones get a
 * newly made adapter. What is made goes into one shared block behind the returned Platform's owned
 * pointer, so copies share the adapters and the last one to go releases them.
 */
#include "system_platform.h"

#include "platform/code_signature.h"
#include "platform/credential_store.h"
#include "platform/detached_launch.h"
#include "platform/https_client.h"
#include "platform/known_hosts.h"
#include "platform/preferences.h"

namespace {

struct Owned {
    std::unique_ptr<KnownHostsStore> knownHosts;
    std::unique_ptr<PreferencesStore> preferences;
    std::unique_ptr<CredentialStore> credentials;
    std::unique_ptr<HttpsClient> updateClient;
    std::unique_ptr<CodeSignatureCheck> signatureCheck;
    std::unique_ptr<DetachedLauncher> launcher;
    std::shared_ptr<void> given;  // what the given platform owned
};

// Runs make only for a null slot, so a store given by the caller also keeps the default one from
// being made. own holds the object, slot merely points at it.
template<typename T>
void fill(T *&slot, std::unique_ptr<T> &own, auto make)
{
    if (!slot) {
        own = make();
        slot = own.get();
    }
}

}  // namespace

Platform systemPlatformWith(Platform given, std::unique_ptr<PreferencesStore> (*makePreferences)(),
                            std::unique_ptr<CredentialStore> (*makeCredentials)())
{
    auto owned = std::make_shared<Owned>();
    fill(given.knownHosts, owned->knownHosts, [] { return std::make_unique<FileKnownHostsStore>(); });
    fill(given.preferences, owned->preferences, makePreferences);
    fill(given.credentials, owned->credentials, makeCredentials);
    fill(given.updateClient, owned->updateClient, [] { return std::make_unique<NetworkHttpsClient>(); });
    fill(given.signatureCheck, owned->signatureCheck, [] { return systemCodeSignatureCheck(); });
    fill(given.launcher, owned->launcher, [] { return std::make_unique<EnvironmentLauncher>(); });
    // The earlier owner must move into the block before given.owned is overwritten, or objects
    // that the kept pointers lead to could be freed.
    owned->given = std::move(given.owned);
    given.owned = std::move(owned);
    return given;
}

template<>
Platform systemPlatform<Profiles::InMemory>(Platform given)
{
    // The lambdas spell out the base type because they must convert to function pointers with
    // exactly that return type.
    return systemPlatformWith(
        std::move(given),
        []() -> std::unique_ptr<PreferencesStore> { return std::make_unique<MemoryPreferencesStore>(); },
        []() -> std::unique_ptr<CredentialStore> { return std::make_unique<MemoryCredentialStore>(); });
}
