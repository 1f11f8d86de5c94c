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

// The system's own for what `given` leaves out: the user's known-hosts file, settings and
// credential store, HTTPS with the system's trust, the platform's code-signature check and the
// launcher of QUELMFILE_UPDATE_RUNNER. The one place where they are made (quelmfile_system).
Platform systemPlatform(Platform given = {}, Profiles profiles = Profiles::Stored);
