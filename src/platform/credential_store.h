#pragma once

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Secrets kept by the system's credential store, one per key. Nothing here ever falls back to
// writing a secret anywhere else.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // None when there is no entry. Throws AppError when the store cannot be asked.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Throws AppError when the store refuses.
    virtual QCoro::Task<void> write(QString key, QString secret) = 0;
    // Removing an entry that does not exist succeeds. Throws AppError when the store refuses.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// For tests and for runs without a store; switches make every call, or only reads, or only
// writes and removals, fail.
class MemoryCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString secret) override;
    QCoro::Task<void> remove(QString key) override;

    bool fail = false;
    bool failReads = false;
    bool failWrites = false;
    const QHash<QString, QString> &entries() const { return m_entries; }

private:
    QHash<QString, QString> m_entries;
};
