#pragma once

#include "credential_store.h"

// The system's credential store through QtKeychain: the Secret Service on Linux, the Credential
// Manager on Windows, the Keychain on macOS. One entry per key under the given service name;
// never the library's plain-text fallback. Kept out of the core library, which stays free of D-Bus.
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("quelm_file"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString secret) override;
    QCoro::Task<void> remove(QString key) override;

    const QString &service() const { return m_service; }

private:
    QString m_service;
};
