#include "keychain_store.h"

#include "base/errors.h"
#include "platform/keychain_entry.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

#ifdef QUELM_SECRET_SERVICE
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace {

// What a finished job said, copied while it emits: the job deletes itself right after.
struct Outcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

template<typename Job>
QCoro::Task<Outcome> run(Job *job, QString key)
{
    // No parent: the job must outlive whoever started it until the store has answered.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(keychainEntryKey(job->service(), key));
    auto outcome = std::make_shared<Outcome>();
    QObject::connect(job, &QKeychain::Job::finished, job, [outcome](QKeychain::Job *done) {
        outcome->error = done->error();
        outcome->errorString = done->errorString();
        if (auto *reading = qobject_cast<QKeychain::ReadPasswordJob *>(done))
            outcome->text = reading->textData();
    });
    job->start();  // queued: the job starts on the next turn of the event loop
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return std::move(*outcome);
}

[[noreturn]] void fail(const QString &what, const Outcome &outcome)
{
    const QString reason =
        outcome.errorString.isEmpty() ? QStringLiteral("error %1").arg(int(outcome.error)) : outcome.errorString;
    throw AppError::raised(QStringLiteral("Credential store %1 failed: %2").arg(what, reason));
}

// Whether the store holds the entry in a locked keyring. libsecret answers "not found" for such an
// entry when the unlock prompt is cancelled or cannot be shown, so that answer alone does not tell
// a missing password from an unreadable one. The Secret Service's search sees locked items
// without unlocking them. Elsewhere a missing entry is simply missing.
QCoro::Task<bool> lockedEntryExists(const QString &service, const QString &key)
{
#ifdef QUELM_SECRET_SERVICE
    using Attributes = QMap<QString, QString>;
    [[maybe_unused]] static const auto registered = qDBusRegisterMetaType<Attributes>();
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // The attributes under which QtKeychain files its entries.
    search << QVariant::fromValue(Attributes{{QStringLiteral("user"), key}, {QStringLiteral("server"), service}});
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(search));
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = watcher;
    co_return !reply.isError() && !reply.argumentAt<1>().isEmpty();
#else
    Q_UNUSED(service);
    Q_UNUSED(key);
    co_return false;
#endif
}

const QString KeyringLocked = QStringLiteral("The keyring is locked");

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key)
{
    const Outcome outcome = co_await run(new QKeychain::ReadPasswordJob(m_service), key);
    if (outcome.error == QKeychain::EntryNotFound) {
        if (co_await lockedEntryExists(m_service, key))
            fail(QStringLiteral("read"), Outcome{QKeychain::AccessDenied, KeyringLocked, {}});
        co_return std::nullopt;
    }
    if (outcome.error != QKeychain::NoError)
        fail(QStringLiteral("read"), outcome);
    co_return outcome.text;
}

QCoro::Task<void> KeychainCredentialStore::write(QString key, QString secret)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setTextData(secret);
    const Outcome outcome = co_await run(job, key);
    if (outcome.error != QKeychain::NoError)
        fail(QStringLiteral("write"), outcome);
}

QCoro::Task<void> KeychainCredentialStore::remove(QString key)
{
    const Outcome outcome = co_await run(new QKeychain::DeletePasswordJob(m_service), key);
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        fail(QStringLiteral("remove"), outcome);
    // A locked keyring reports success and keeps the entry.
    if (co_await lockedEntryExists(m_service, key))
        fail(QStringLiteral("remove"), Outcome{QKeychain::AccessDenied, KeyringLocked, {}});
}
