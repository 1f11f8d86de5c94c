// The credential store against a real Secret Service (a throwaway gnome-keyring in a private
// D-Bus session: ctest runs this program through fixtures/with-keyring.sh), and without any.
#include "base/errors.h"
#include "fixtures/wait.h"
#include "platform/credential_store.h"
#include "platform/keychain_store.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#ifndef Q_OS_WIN
#include "fixtures/keyring_lock.h"
#endif

#include <cstdio>
#include <vector>

namespace {

// Limit in milliseconds for one store call. The probe makes two calls in a row, up to 40 s, which
// must stay below the 60 s that withoutSessionBus() waits for the child.
constexpr int StoreTimeoutMs = 20000;
// Passed by withoutSessionBus() and recognised by main(), which then runs the probe instead of the
// tests.
const char ProbeArgument[] = "--probe-without-bus";

// These three helpers run a store task to its end, so the tests read as plain sequential calls. No
// value means there is no such entry; a failing store throws instead.
std::optional<QString> readSecret(CredentialStore &store, const QString &key)
{
    return waitTask(store.read(key), StoreTimeoutMs);
}

void writeSecret(CredentialStore &store, const QString &key, const QString &secret)
{
    waitTask(store.write(key, secret), StoreTimeoutMs);
}

void removeSecret(CredentialStore &store, const QString &key)
{
    waitTask(store.remove(key), StoreTimeoutMs);
}

#ifndef Q_OS_WIN
// A line per call: what a store says when there is no session bus at all.
int probeWithoutBus(const QString &secret)
{
    KeychainCredentialStore store(QStringLiteral("quelm_file_test"));
    QString read;
    // Read and write have a try block each, so a failing read does not keep the write from being
    // tried and both lines get printed.
    try {
        const auto found = readSecret(store, QStringLiteral("probe"));
        // Only the fact that a value was found is reported, not the value.
        read = found ? QStringLiteral("read: value") : QStringLiteral("read: none");
    } catch (const std::exception &e) {
        read = QStringLiteral("read: error ") + errorText(e);
    }
    QString wrote = QStringLiteral("write: ok");
    try {
        writeSecret(store, QStringLiteral("probe"), secret);
    } catch (const std::exception &e) {
        wrote = QStringLiteral("write: error ") + errorText(e);
    }
    // The parent relies on this format: exactly two lines, the read first. The exit code is 0 even
    // when both calls failed, because the failures are the result being reported.
    std::printf("%s\n%s\n", qPrintable(read), qPrintable(wrote));
    return 0;
}
#endif

}  // namespace

// Runs the same store interface against the keychain and in memory. The keychain tests share one
// real keyring, so they keep apart through key(), which puts the run's id before each name, and on
// their normal path they remove what they wrote. The case without a bus starts this program a
// second time as a probe and judges its output.
class TestCredentialStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void writeReadOverwriteRemove_data();
    void writeReadOverwriteRemove();
    void missingEntries();
    void servicesAreSeparate();
    void requestsStartedTogetherGetTheirOwnAnswers();
#ifndef Q_OS_WIN  // the Secret Service's own cases
    void lockedKeyring();
    void withoutSessionBus_data();
    void withoutSessionBus();
#endif
    void memoryStore();

private:
    // Each run writes under keys of its own, so a failed run leaves nothing that the next one reads.
    QString key(const QString &name) const
    {
        return m_run + QLatin1Char('-') + name;
    }
    // Set once in initTestCase(), before any test uses key(). It also makes the secret in
    // withoutSessionBus() unique to the run.
    QString m_run;
};

void TestCredentialStore::initTestCase()
{
#ifndef Q_OS_WIN  // there the tests run in a Wine prefix of their own
    // Qt Test runs no test function after initTestCase() fails, so without the variable nothing is
    // written to a keyring.
    QVERIFY2(qEnvironmentVariableIsSet("QUELM_TEST_KEYRING"),
             "run through tests/fixtures/with-keyring.sh (ctest does), never against your own keyring");
#endif
    m_run = QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void TestCredentialStore::writeReadOverwriteRemove_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("secret");
    // clang-format off
    QTest::newRow("plain") << QStringLiteral("1712345678901") << QStringLiteral("hunter2");
    QTest::newRow("non-ASCII secret and key") << QStringLiteral("profili ключ 配置 🔑") << QStringLiteral("pässwörd – 密码 🔑");
    QTest::newRow("quotes, blanks, line feeds") << QStringLiteral("a b\"c") << QStringLiteral(" lead\ttab\n\"quoted\" \\ trail ");
    // An empty secret is still an entry: it must come back as an empty value, not as std::nullopt.
    QTest::newRow("empty") << QStringLiteral("empty") << QString();
    // 16 characters repeated 512 times make 8192.
    QTest::newRow("long") << QStringLiteral("long") << QStringLiteral("0123456789abcdef").repeated(512);
    // clang-format on
}

void TestCredentialStore::writeReadOverwriteRemove()
{
    QFETCH(QString, name);
    QFETCH(QString, secret);
    KeychainCredentialStore store;
    const QString k = key(name);

    writeSecret(store, k, secret);
    QCOMPARE(readSecret(store, k), std::optional(secret));

    // The new text differs from the old one even for the empty secret, where it becomes "-new", so
    // a write that kept the old value would be noticed.
    const QString replaced = secret + QStringLiteral("-new");
    writeSecret(store, k, replaced);
    QCOMPARE(readSecret(store, k), std::optional(replaced));
    // A second store object must find the same value, which shows that it is held outside the
    // first object.
    KeychainCredentialStore another;
    QCOMPARE(readSecret(another, k), std::optional(replaced));

    removeSecret(store, k);
    QCOMPARE(readSecret(store, k), std::nullopt);
}

void TestCredentialStore::missingEntries()
{
    KeychainCredentialStore store;
    QCOMPARE(readSecret(store, key(QStringLiteral("never-written"))), std::nullopt);
    // Removing what does not exist must succeed quietly. An exception from the task would fail the
    // test, here and at the second removal below.
    removeSecret(store, key(QStringLiteral("never-written")));

    writeSecret(store, key(QStringLiteral("twice")), QStringLiteral("x"));
    removeSecret(store, key(QStringLiteral("twice")));
    removeSecret(store, key(QStringLiteral("twice")));
    QCOMPARE(readSecret(store, key(QStringLiteral("twice"))), std::nullopt);
}

void TestCredentialStore::servicesAreSeparate()
{
    KeychainCredentialStore first(QStringLiteral("quelm_file_test_a"));
    KeychainCredentialStore second(QStringLiteral("quelm_file_test_b"));
    const QString k = key(QStringLiteral("shared"));

    writeSecret(first, k, QStringLiteral("first's"));
    // Both stores use the same key, so only the service name separates them. The write, the
    // overwrite and the removal are each followed by a look at the other store.
    QCOMPARE(readSecret(second, k), std::nullopt);
    writeSecret(second, k, QStringLiteral("second's"));
    QCOMPARE(readSecret(first, k), std::optional(QStringLiteral("first's")));

    removeSecret(first, k);
    QCOMPARE(readSecret(second, k), std::optional(QStringLiteral("second's")));
    removeSecret(second, k);
}

void TestCredentialStore::requestsStartedTogetherGetTheirOwnAnswers()
{
    KeychainCredentialStore store;
    QList<QString> keys;
    for (int i = 0; i < 4; ++i)
        keys.append(key(QStringLiteral("together-%1").arg(i)));

    // A QCoro task starts running when it is created, so all four writes are under way before the
    // first is waited for. Tasks can only be moved, which is why they are kept in a std::vector
    // and passed on with std::move.
    std::vector<QCoro::Task<void>> writes;
    for (const QString &k : keys)
        writes.push_back(store.write(k, QStringLiteral("secret of ") + k));
    for (auto &w : writes)
        waitTask(std::move(w), StoreTimeoutMs);

    std::vector<QCoro::Task<std::optional<QString>>> reads;
    for (const QString &k : keys)
        reads.push_back(store.read(k));
    // The missing key goes last, at index 4. The loop below covers 0 to 3 and reads.back() is this
    // one, so an answer handed to the wrong request shows up.
    reads.push_back(store.read(key(QStringLiteral("together-missing"))));
    for (int i = 0; i < keys.size(); ++i)
        QCOMPARE(waitTask(std::move(reads[i]), StoreTimeoutMs), std::optional(QStringLiteral("secret of ") + keys[i]));
    QCOMPARE(waitTask(std::move(reads.back()), StoreTimeoutMs), std::nullopt);

    for (const QString &k : keys)
        removeSecret(store, k);
}

// A locked keyring whose unlock prompt is cancelled (here it cannot open): an entry it holds is
// unreadable, never missing, and is neither replaced nor removed.
#ifndef Q_OS_WIN
void TestCredentialStore::lockedKeyring()
{
    KeychainCredentialStore store;
    const QString held = key(QStringLiteral("held")), missing = key(QStringLiteral("missing"));
    writeSecret(store, held, QStringLiteral("kept"));
    // The entry has to be written before locking, since a write to the locked keyring is expected
    // to fail.
    QCOMPARE(keyring_lock::lock(), QString());
    QCOMPARE(failureOf(store.read(held), StoreTimeoutMs),
             QStringLiteral("Exception: Credential store read failed: The keyring is locked"));
    // Even while locked, a key that was never written reads as missing, so "locked" is reported
    // only for an entry that is there.
    QCOMPARE(readSecret(store, missing), std::nullopt);
    QVERIFY(failureOf(store.write(held, QStringLiteral("new")), StoreTimeoutMs)
                .startsWith(QStringLiteral("Exception: Credential store write failed: ")));
    QCOMPARE(failureOf(store.remove(held), StoreTimeoutMs),
             QStringLiteral("Exception: Credential store remove failed: The keyring is locked"));
    QCOMPARE(keyring_lock::unlock(), QString());
    // The old value is still there, so neither the failed write nor the failed removal touched the
    // entry.
    QCOMPARE(readSecret(store, held), std::optional(QStringLiteral("kept")));
    removeSecret(store, held);
}

void TestCredentialStore::withoutSessionBus_data()
{
    // Where the desktop names KDE 4, QtKeychain asks KWallet, which has a plain-text fallback.
    QTest::addColumn<QStringList>("desktop");
    QTest::newRow("Secret Service") << QStringList();
    QTest::newRow("KWallet") << QStringList{QStringLiteral("XDG_CURRENT_DESKTOP=KDE"),
                                            QStringLiteral("KDE_SESSION_VERSION=4")};
}

void TestCredentialStore::withoutSessionBus()
{
    QFETCH(QStringList, desktop);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // A text unique to this run, which can be searched for in the child's output and files without
    // chance matches.
    const QString secret = QStringLiteral("canary-") + m_run;

    // Each process keeps its first bus connection, so the store without a bus runs in a child.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The socket path lies in the new, empty folder and nothing creates it, so connecting to the
    // bus must fail.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
    // With these three pointing into the scratch folder, a file written through them lands where
    // the search at the end looks.
    for (const QString &var :
         {QStringLiteral("HOME"), QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("XDG_DATA_HOME")})
        env.insert(var, home.path());
    env.insert(QStringLiteral("QUELM_PROBE_SECRET"), secret);
    // Splits at the first '=' only, so a value may contain further ones.
    for (const QString &pair : desktop)
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ProbeArgument)});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);

    // QtKeychain reports a store it cannot reach as an error, not as a missing entry.
    QVERIFY2(lines[0] == QStringLiteral("read: none")
                 || lines[0].startsWith(QStringLiteral("read: error Exception: Credential store read failed: ")),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(QStringLiteral("write: error Exception: Credential store write failed: ")),
             qPrintable(lines[1]));
    // The error text may end up in front of a user or in a log, so it must not repeat the secret.
    QVERIFY(!lines[1].contains(secret));

    // And nothing fell back to a file.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // Hidden files are included because settings are often kept under names that start with a dot.
    // A file that cannot be opened fails the test instead of being passed over.
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains(secret.toUtf8()), qPrintable(file.fileName()));
    }
}

#endif

void TestCredentialStore::memoryStore()
{
    MemoryCredentialStore store;
    writeSecret(store, QStringLiteral("k"), QStringLiteral("v"));
    QCOMPARE(readSecret(store, QStringLiteral("k")), std::optional(QStringLiteral("v")));
    removeSecret(store, QStringLiteral("k"));
    removeSecret(store, QStringLiteral("k"));
    QCOMPARE(readSecret(store, QStringLiteral("k")), std::nullopt);

    // From here on read, write and remove must all throw. The entry was removed before, so the
    // empty map at the end shows that the failed write stored nothing.
    store.fail = true;
    QCOMPARE(failureOf(store.read(QStringLiteral("k"))),
             QStringLiteral("Exception: The credential store is not available"));
    QVERIFY_THROWS_EXCEPTION(AppError, writeSecret(store, QStringLiteral("k"), QStringLiteral("v")));
    QVERIFY_THROWS_EXCEPTION(AppError, removeSecret(store, QStringLiteral("k")));
    QVERIFY(store.entries().isEmpty());
}

int main(int argc, char *argv[])
{
    // Created before the branch below, because the probe waits on store tasks just as the tests
    // do.
    QCoreApplication app(argc, argv);
#ifndef Q_OS_WIN
    // Must come before qExec, which would take the argument for an unknown test option. This is
    // also why main() is written out instead of using QTEST_MAIN.
    if (argc == 2 && qstrcmp(argv[1], ProbeArgument) == 0)
        return probeWithoutBus(qEnvironmentVariable("QUELM_PROBE_SECRET"));
#endif
    TestCredentialStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_credential_store.moc"
