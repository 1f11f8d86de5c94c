/*
 * Keeps secrets in a hash that lives as long as the object. Each call tests its switches before
 * touching the hash, so a refused write or removal leaves the entries as they were.
 */
#include "credential_store.h"

#include "base/errors.h"

namespace {

// Thrown inside a coroutine, so the error reaches the caller when the task is awaited.
[[noreturn]] void unavailable()
{
    throw AppError::raised(QStringLiteral("The credential store is not available"));
}

}  // namespace

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key)
{
    if (fail || failReads)
        unavailable();
    const auto found = m_entries.constFind(key);
    if (found == m_entries.constEnd())
        co_return std::nullopt;
    co_return *found;
}

QCoro::Task<void> MemoryCredentialStore::write(QString key, QString secret)
{
    if (fail || failWrites)
        unavailable();
    // Replaces an entry already under this key.
    m_entries.insert(key, secret);
    co_return;
}

QCoro::Task<void> MemoryCredentialStore::remove(QString key)
{
    if (fail || failWrites)
        unavailable();
    m_entries.remove(key);
    co_return;
}
