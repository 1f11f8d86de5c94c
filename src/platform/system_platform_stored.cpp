/*
 * Completes a given platform by passing systemPlatformWith two factories, which make a
 * settings-backed preferences store and a keychain-backed credential store.
 */
#include "system_platform.h"

#include "platform/keychain_store.h"
#include "platform/preferences.h"

template<>
Platform systemPlatform<Profiles::Stored>(Platform given)
{
    return systemPlatformWith(
        std::move(given),
        []() -> std::unique_ptr<PreferencesStore> { return std::make_unique<SettingsPreferencesStore>(); },
        []() -> std::unique_ptr<CredentialStore> { return std::make_unique<KeychainCredentialStore>(); });
}
