#include "platform/code_signature.h"
#include "platform/credential_store.h"
#include "platform/detached_launch.h"
#include "platform/https_client.h"
#include "platform/keychain_store.h"
#include "platform/known_hosts.h"
#include "platform/preferences.h"
#include "platform/system_platform.h"

#include <QStandardPaths>
#include <QTest>

// systemPlatform(): what it makes for what is not given, and what it keeps of what is.
class TestSystemPlatform : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void keepsWhatIsGivenAndFillsTheRest()
    {
        MemoryKnownHostsStore hosts;
        auto client = std::make_shared<OfflineHttpsClient>();
        const std::weak_ptr<OfflineHttpsClient> clientAlive = client;
        Platform given;
        given.knownHosts = &hosts;
        given.updateClient = client.get();
        given.owned = std::move(client);
        given.manifestUrl = QUrl(QStringLiteral("https://updates.example/m.json"));

        std::optional<Platform> platform = systemPlatform<Profiles::InMemory>(std::move(given));
        QVERIFY(platform->complete());
        QCOMPARE(platform->knownHosts, &hosts);
        QCOMPARE(platform->updateClient, clientAlive.lock().get());
        QCOMPARE(platform->manifestUrl, QUrl(QStringLiteral("https://updates.example/m.json")));
        // Profiles in memory: the user's settings and credential store stay untouched.
        QVERIFY(dynamic_cast<MemoryPreferencesStore *>(platform->preferences));
        QVERIFY(dynamic_cast<MemoryCredentialStore *>(platform->credentials));
        QVERIFY(dynamic_cast<EnvironmentLauncher *>(platform->launcher));

        // What the given platform owned lives as long as a copy of the result.
        std::optional<Platform> copy = platform;
        platform.reset();
        QVERIFY(!clientAlive.expired());
        copy.reset();
        QVERIFY(clientAlive.expired());
    }

    void storedProfilesUseTheSystemsStores()
    {
        const Platform platform = systemPlatform();
        QVERIFY(platform.complete());
        QVERIFY(dynamic_cast<FileKnownHostsStore *>(platform.knownHosts));
        QVERIFY(dynamic_cast<SettingsPreferencesStore *>(platform.preferences));
        QVERIFY(dynamic_cast<KeychainCredentialStore *>(platform.credentials));
        QVERIFY(dynamic_cast<NetworkHttpsClient *>(platform.updateClient));
        QVERIFY(!platform.manifestUrl);  // the built-in update server
    }
};

QTEST_GUILESS_MAIN(TestSystemPlatform)
#include "tst_system_platform.moc"
