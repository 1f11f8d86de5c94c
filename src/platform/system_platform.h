#pragma once

#include <QUrl>

#include <memory>
#include <optional>

class CodeSignatureCheck;
class CredentialStore;
class DetachedLauncher;
class HttpsClient;
class KnownHostsStore;
class PreferencesStore;

// What the program works with from outside: its stores and its adapters over the system. The
// window state takes every one of them; tests give fakes here. The pointers are lent, or point into
// `owned`, which keeps what a Platform made itself alive as long as a copy of it lives.
struct Platform {
    KnownHostsStore *knownHosts = nullptr;
    PreferencesStore *preferences = nullptr;
    CredentialStore *credentials = nullptr;
    HttpsClient *updateClient = nullptr;
    std::optional<QUrl> manifestUrl = std::nullopt;  // none: the built-in update server
    CodeSignatureCheck *signatureCheck = nullptr;
    DetachedLauncher *launcher = nullptr;
    std::shared_ptr<void> owned = nullptr;

    bool complete() const
    {
        return knownHosts && preferences && credentials && updateClient && signatureCheck && launcher;
    }
};

// Where profiles and their passwords are kept: in the user's settings and credential store, or in
// memory only (tools that must not touch the user's).
enum class Profiles { Stored, InMemory };

// The system's own for what `given` leaves out: the user's known-hosts file, HTTPS with the
// system's trust, the platform's code-signature check, the launcher of QUELMFILE_UPDATE_RUNNER and
// the profiles' stores. The one place where they are made. The stored form makes the keychain's
// store and so lives in its own library (quelmfile_system); the in-memory form is in the core, so
// that the tools that use it load no credential store's libraries.
template<Profiles profiles = Profiles::Stored>
Platform systemPlatform(Platform given = {});
template<>
Platform systemPlatform<Profiles::Stored>(Platform given);
template<>
Platform systemPlatform<Profiles::InMemory>(Platform given);

// What both forms share: the adapters above, and the profiles' stores from the two makers.
Platform systemPlatformWith(Platform given, std::unique_ptr<PreferencesStore> (*makePreferences)(),
                            std::unique_ptr<CredentialStore> (*makeCredentials)());
