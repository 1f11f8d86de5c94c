// Saved profiles and auto-connect: the stored form, the profiles' operations over their stores, the
// real preferences file and keyring, and the connect that updates the selected profile, which joins
// the profiles and the connection on the window state.
#include "connection/connection_fields.h"
#include "connection/profiles/profiles.h"
#include "fixtures/fake_platform.h"
#include "fixtures/keyring_lock.h"
#include "fixtures/scripted_ui.h"
#include "fixtures/sshd_fixture.h"
#include "fixtures/unit_services.h"
#include "fixtures/wait.h"
#include "home/quelm_file_home_state.h"
#include "platform/credential_store.h"
#include "platform/keychain_store.h"
#include "platform/known_hosts.h"
#include "platform/preferences.h"

#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotimer.h>

using profiles::MenuEntry;

namespace {

// The defaults fill what a test does not care about, so a call names just the values it checks:
// profile("1", "older") gives host "h", port 22, user "u" and no password. listPassword is not
// among the parameters; a test that needs it sets it afterwards.
SftpProfile profile(const QString &id, const QString &name, const QString &host = "h", int port = 22,
                    const QString &user = "u", const QString &password = {})
{
    return SftpProfile{id, name, host, port, user, password};
}

// Its first write waits: a save that overlaps it.
class SlowStore : public MemoryCredentialStore {
public:
    // A one-shot delay in milliseconds: the next write takes it and puts it back to 0.
    int delayMs = 0;
    // Key and secret come by value, so the coroutine owns them and they stay valid while it
    // sleeps, whatever the caller does meanwhile.
    QCoro::Task<void> write(QString key, QString secret) override
    {
        // The exchange zeroes delayMs before the sleep. A second write that starts during the
        // sleep thus sees 0 and goes straight through, which is what lets a newer save overtake an
        // older one. Zeroing it after the co_await would delay both.
        if (const int delay = std::exchange(delayMs, 0))
            co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
        // The entry changes only after the sleep, so until then entries() still shows the old
        // secret.
        co_await MemoryCredentialStore::write(std::move(key), std::move(secret));
    }
};

// Stands for a click on a profile in the menu. The id serves as the text too; the tests' profiles
// have other names and are still found, so the choice goes by the value.
MenuEntry profileEntry(const QString &id)
{
    return {MenuEntry::Kind::Profile, id, id, true, false};
}

// May carry the same value as a profile's entry, such as "__delete"; the kind is then the one
// thing that tells the two apart.
MenuEntry actionEntry(const QString &value)
{
    return {MenuEntry::Kind::Action, value, value, true, false};
}

}  // namespace

// The tests work at two levels. Those that use ProfileUnits run the profiles alone, with a connect
// that is just counted; those that use freshState() run the whole window state against a real
// sshd. The stores are kept outside both, so building a second unit over the same stores plays the
// part of a restart.
class TestProfiles : public QObject {
    Q_OBJECT

    // The profiles and what they are given: the header's fields, the stores, and a connect that only
    // counts.
    struct ProfileUnits : UnitServices {
        ConnectionFields fields;
        int connects = 0;
        // Declared after fields and connects, because members are built in this order and the
        // constructor hands both on to it, connects through the lambda.
        ProfileControl profiles;
        ProfileUnits(PreferencesStore &preferences, CredentialStore &credentials)
            : profiles(services, fields, preferences, credentials, [this] { ++connects; })
        {}
        // A destructor's body runs before the members go, so the services end while the profiles
        // and the fields still exist.
        ~ProfileUnits() { services.end(); }
    };

    ScriptedUi ui;
    // Not reset by init(), unlike prefs and secrets: what one test adds is still there for the
    // tests that run after it.
    MemoryKnownHostsStore hosts;
    MemoryPreferencesStore prefs;
    MemoryCredentialStore secrets;
    // This and state come after the stores, so they are destroyed before the stores they refer to.
    std::unique_ptr<ProfileUnits> unit;
    std::unique_ptr<QuelmFileHomeState> state;
    QStringList snacks;

    // A null argument means the member store. The returned reference is good until the next call,
    // which destroys the unit behind it.
    ProfileUnits &fresh(PreferencesStore *preferences = nullptr, CredentialStore *credentials = nullptr)
    {
        // Without this, make_unique would build the new unit while the old one is still alive, and
        // for a moment two units would work on the same stores.
        unit.reset();
        unit = std::make_unique<ProfileUnits>(preferences ? *preferences : prefs, credentials ? *credentials : secrets);
        return *unit;
    }
    // The window state, for the connect that updates the selected profile.
    QuelmFileHomeState &freshState()
    {
        // The old state goes first, for the same reason as in fresh(), and before snacks is
        // cleared, so nothing it reports while ending is counted for the new one.
        state.reset();
        state = std::make_unique<QuelmFileHomeState>(&ui, fakePlatform(Platform{&hosts, &prefs, &secrets}));
        state->services().setSnackDuration(1);
        snacks.clear();
        // A change to no message at all adds nothing, so snacks ends up as the texts shown, in
        // order. The connection needs no explicit end, since it goes with its sender, the state.
        QObject::connect(state.get(), &QuelmFileHomeState::snackChanged, [this] {
            if (state->services().currentSnack())
                snacks << *state->services().currentSnack();
        });
        return *state;
    }
    // A missing key and an empty text both give empty bytes. A saved list without profiles is
    // "[]", so a test can still tell "saved empty" from "never saved". toString() also takes the
    // byte arrays that some tests store directly.
    QByteArray storedJson() const
    {
        return prefs.value(profiles::ProfilesKey).value_or(QVariant()).toString().toUtf8();
    }

private slots:
    // Runs before each test function and each data row. Assigning new objects also drops the
    // failure switches, the scripted answers and the recorded questions of the test before, while
    // the addresses of the stores stay the same.
    void init()
    {
        ui = ScriptedUi();
        prefs = MemoryPreferencesStore();
        secrets = MemoryCredentialStore();
    }
    // Runs after a failed test too, since a failed QVERIFY or QCOMPARE just returns from the test
    // function. The flush comes last because destroying the unit and the state may itself queue
    // deletions.
    void cleanup()
    {
        unit.reset();
        state.reset();
        flushDeferredDeletes();
    }

    // Each row gives one JSON object and the name, port and host it must read as. Absent members
    // fall back to "Profile", 22 and an empty host.
    void readRules_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("host");

        // clang-format off
        QTest::newRow("port as text") << QByteArray("{\"name\":\"a\",\"port\":\"2222\"}") << "a" << 2222 << "";
        QTest::newRow("port as number") << QByteArray("{\"name\":\"a\",\"port\":2222}") << "a" << 2222 << "";
        // 22 here could be the fallback or 22.5 cut short; the next row settles it, since cutting
        // 2222.0 short would give 2222.
        QTest::newRow("port with a fraction") << QByteArray("{\"port\":22.5}") << "Profile" << 22 << "";
        // The value is whole, yet it is refused because it is written with a fraction. A reader
        // that keeps just a double cannot pass both this row and "port as number", as 2222 and
        // 2222.0 are then the same.
        QTest::newRow("port written 2222.0") << QByteArray("{\"port\":2222.0}") << "Profile" << 22 << "";
        QTest::newRow("port true") << QByteArray("{\"port\":true}") << "Profile" << 22 << "";
        QTest::newRow("port abc") << QByteArray("{\"port\":\"abc\"}") << "Profile" << 22 << "";
        // A null member counts as absent, so both fall back.
        QTest::newRow("port null") << QByteArray("{\"port\":null,\"name\":null}") << "Profile" << 22 << "";
        // The fallback name is for an absent or null name; an empty text is a value and is kept.
        QTest::newRow("empty name stays empty") << QByteArray("{\"name\":\"\"}") << "" << 22 << "";
        QTest::newRow("number name") << QByteArray("{\"name\":5,\"host\":1.5}") << "5" << 22 << "1.5";
        QTest::newRow("boolean host") << QByteArray("{\"host\":false}") << "Profile" << 22 << "false";
        // The number becomes text as it was written. Going through a double and back would print
        // "3".
        QTest::newRow("whole double host") << QByteArray("{\"host\":3.0}") << "Profile" << 22 << "3.0";
        // clang-format on
    }
    void readRules()
    {
        QFETCH(QByteArray, json);
        // The reader takes a list, so the row's object is wrapped into an array of one.
        const auto list = profilesFromJson('[' + json + ']');
        QVERIFY(list && list->size() == 1);
        const SftpProfile p = list->first();
        QTEST(p.name, "name");
        QTEST(p.port, "port");
        QTEST(p.host, "host");
    }

    void arrays()
    {
        // An object or broken text gives no list at all, while "[]" gives an empty one, so a
        // caller can tell unreadable from empty.
        QVERIFY(!profilesFromJson("{\"a\":1}"));
        QVERIFY(!profilesFromJson("not json"));
        QCOMPARE(profilesFromJson("[]")->size(), 0);
        // Of the six elements, the number, the text, the null and the inner array are skipped
        // without failing the rest. The two objects stay, in their order.
        const auto list = profilesFromJson("[1,\"x\",{\"id\":\"1\",\"name\":\"one\"},null,[],{\"id\":\"2\"}]");
        QVERIFY(list);
        QCOMPARE(list->size(), 2);
        QCOMPARE((*list)[0].name, QStringLiteral("one"));
        QCOMPARE((*list)[1].id, QStringLiteral("2"));
        QCOMPARE((*list)[1].name, QStringLiteral("Profile"));

        // Written compact, members in order, never the password; text survives quoting.
        const QList<SftpProfile> out{profile("17", "Ana \"prod\" ä", "h.example", 2222, "ana", "secret")};
        // Compared byte for byte, so the order of the members counts as well. A QJsonObject would
        // not do for writing, as it sorts its keys and would put "host" first.
        QCOMPARE(profilesToJson(out),
                 QByteArray("[{\"id\":\"17\",\"name\":\"Ana \\\"prod\\\" "
                            "ä\",\"host\":\"h.example\",\"port\":2222,\"username\":\"ana\"}]"));
        // The round trip gives back everything but the password, which was never written; hence an
        // expected profile without one.
        QCOMPARE(profilesFromJson(profilesToJson(out))->first(),
                 profile("17", "Ana \"prod\" ä", "h.example", 2222, "ana"));
    }

    void firstStart()
    {
        ProfileUnits &s = fresh();
        waitTask(s.profiles.loadPrefsAndMaybeAutoconnect());
        QVERIFY(s.profiles._profiles().isEmpty());
        QVERIFY(!s.profiles._selectedProfileId());
        QVERIFY(!s.profiles._autoConnect());
        // The field's own starting value: a load that finds no profile leaves the fields alone.
        QCOMPARE(s.fields._userInput()->text(), QStringLiteral("root"));
        QCOMPARE(s.connects, 0);
        QCOMPARE(profiles::buttonLabel(s.profiles._profiles(), s.profiles._selectedProfileId()),
                 QStringLiteral("Profiles"));
        using K = MenuEntry::Kind;
        // Five fixed entries come first, so profiles start at index 5, which the later tests rely
        // on when they index the menu. Deleting is disabled because nothing is selected, and a
        // disabled placeholder stands where the profiles would be.
        const QList<MenuEntry> expected{
            {K::Toggle, "__toggle_auto", "Auto-connect: OFF", true, false},
            {K::Divider, {}, {}, false, false},
            {K::Action, "__save", "Save current as profile", true, false},
            {K::Action, "__delete", "Delete selected profile", false, false},
            {K::Divider, {}, {}, false, false},
            {K::Empty, "__none", "No profiles saved", false, false},
        };
        QCOMPARE(
            profiles::menuEntries(s.profiles._profiles(), s.profiles._selectedProfileId(), s.profiles._autoConnect()),
            expected);
        // Auto-connect on without a profile: the Host field is empty, nothing connects.
        prefs.setValue(profiles::AutoConnectKey, true);
        // A second unit over the same prefs: the program started again with the setting on.
        ProfileUnits &again = fresh();
        waitTask(again.profiles.loadPrefsAndMaybeAutoconnect());
        QVERIFY(again.profiles._autoConnect());
        QCOMPARE(again.connects, 0);
    }

    // None of the auto-connect values is a boolean, and all must read as off. A plain toBool()
    // would not do, since it turns 1 and "yes" into true.
    void unreadableStoresLoadNothing_data()
    {
        QTest::addColumn<QVariant>("profilesValue");
        QTest::addColumn<QVariant>("autoValue");
        QTest::newRow("an object") << QVariant("{\"id\":\"1\"}") << QVariant(1);
        QTest::newRow("not JSON") << QVariant("[{") << QVariant("yes");
        QTest::newRow("not text") << QVariant(7) << QVariant(QStringList{"a"});
    }
    void unreadableStoresLoadNothing()
    {
        QFETCH(QVariant, profilesValue);
        QFETCH(QVariant, autoValue);
        prefs.setValue(profiles::ProfilesKey, profilesValue);
        prefs.setValue(profiles::AutoConnectKey, autoValue);
        ProfileUnits &s = fresh();
        // A marker: had the load applied a profile or cleared the form, this text would be gone.
        s.fields._hostInput()->setText("typed");
        waitTask(s.profiles.loadPrefsAndMaybeAutoconnect());
        QVERIFY(s.profiles._profiles().isEmpty());
        QVERIFY(!s.profiles._autoConnect());
        QCOMPARE(s.fields._hostInput()->text(), QStringLiteral("typed"));
        QVERIFY(s.snacks.isEmpty());

        prefs = MemoryPreferencesStore();
        // The store itself now fails, rather than holding bad values. The load must still finish,
        // with no profiles and no message.
        prefs.failReads = true;
        ProfileUnits &broken = fresh();
        waitTask(broken.profiles.loadPrefsAndMaybeAutoconnect());
        QVERIFY(broken.profiles._profiles().isEmpty());
        QVERIFY(broken.snacks.isEmpty());
    }

    void selectedIdMatchingNothing()
    {
        prefs.setValue(profiles::ProfilesKey, profilesToJson({profile("1", "one", "h1"), profile("2", "two", "h2")}));
        prefs.setValue(profiles::SelectedIdKey, "9");
        ProfileUnits &s = fresh();
        waitTask(s.profiles.loadProfiles());
        // The stored id is kept although no profile has it, while the form and the button fall
        // back to the first profile.
        QCOMPARE(s.profiles._selectedProfileId(), std::optional<QString>("9"));
        QCOMPARE(s.fields._hostInput()->text(), QStringLiteral("h1"));
        QCOMPARE(profiles::buttonLabel(s.profiles._profiles(), s.profiles._selectedProfileId()), QStringLiteral("one"));
        const QList<MenuEntry> menu =
            profiles::menuEntries(s.profiles._profiles(), s.profiles._selectedProfileId(), false);
        // Deleting is enabled as soon as an id is selected, whether or not a profile has it. Hence
        // the case below, where the delete finds nothing to remove and ends without a question or
        // a message.
        QVERIFY(menu[3].enabled);  // "Delete selected profile"
        QVERIFY(!menu[5].on && !menu[6].on);
        waitTask(s.profiles.deleteSelectedProfile());
        QVERIFY(s.ui.asked.isEmpty());
        QCOMPARE(s.profiles._profiles().size(), 2);
        QVERIFY(s.snacks.isEmpty());
    }

    void duplicateIds()
    {
        prefs.setValue(
            profiles::ProfilesKey,
            profilesToJson({profile("1", "first", "h1"), profile("2", "other", "h2"), profile("1", "second", "h3")}));
        prefs.setValue(profiles::SelectedIdKey, "2");
        ProfileUnits &s = fresh();
        waitTask(s.profiles.loadProfiles());
        QCOMPARE(s.fields._hostInput()->text(), QStringLiteral("h2"));
        // Choosing either entry with id 1 applies the first one, and both carry the mark.
        waitTask(s.profiles.chooseProfileMenu(profileEntry("1"), SftpProfile()));
        QCOMPARE(s.fields._hostInput()->text(), QStringLiteral("h1"));
        const QList<MenuEntry> menu =
            profiles::menuEntries(s.profiles._profiles(), s.profiles._selectedProfileId(), false);
        // The entries from index 5 on are ids 1, 2 and 1. The mark compares ids, so the first and
        // the third carry it.
        QVERIFY(menu[5].on && !menu[6].on && menu[7].on);
        QCOMPARE(prefs.value(profiles::SelectedIdKey)->toString(), QStringLiteral("1"));
        // Deleting removes both and selects what is left.
        s.ui.confirmAnswer = [](const QString &) { return true; };
        // Removal goes by id as well: of the three profiles both with id 1 go, although the
        // question names just the first. The remaining one is selected and applied to the form.
        waitTask(s.profiles.deleteSelectedProfile());
        QCOMPARE(s.ui.asked, QStringList{"confirm: Delete profile \"first\"?"});
        QCOMPARE(s.profiles._profiles().size(), 1);
        QCOMPARE(s.profiles._selectedProfileId(), std::optional<QString>("2"));
        QCOMPARE(s.fields._hostInput()->text(), QStringLiteral("h2"));
        QCOMPARE(s.snacks, QStringList{"Profile deleted."});
        QCOMPARE(profilesFromJson(storedJson())->size(), 1);
    }

    void choosingAGoneProfileTakesTheShownOne()
    {
        ProfileUnits &s = fresh();
        // The second argument is the profile the menu showed at the click. It is used when the
        // list no longer has the id; here the list is empty, so the selection becomes an id that
        // is not in it.
        waitTask(s.profiles.chooseProfileMenu(profileEntry("gone"), profile("5", "shown", "h5")));
        QCOMPARE(s.profiles._selectedProfileId(), std::optional<QString>("5"));
        QCOMPARE(s.fields._hostInput()->text(), QStringLiteral("h5"));
        // The empty profile is never applied.
        waitTask(s.profiles.chooseProfileMenu(profileEntry("gone"), SftpProfile()));
        QCOMPARE(s.profiles._selectedProfileId(), std::optional<QString>("5"));
    }

    void deletingTheLastProfile()
    {
        prefs.setValue(profiles::ProfilesKey, profilesToJson({profile("1", "only", "h1", 2200, "ana", "pw")}));
        prefs.setValue(profiles::SelectedIdKey, "1");
        secrets.fail = false;
        // profilesToJson() leaves the password out, so the "pw" given above never reaches prefs
        // and has to be put into the store separately.
        waitTask(secrets.write(profiles::passwordKey("1"), "pw"));
        ProfileUnits &s = fresh();
        waitTask(s.profiles.loadProfiles());
        s.ui.confirmAnswer = [](const QString &) { return true; };
        waitTask(s.profiles.deleteSelectedProfile());
        QVERIFY(s.profiles._profiles().isEmpty());
        QVERIFY(!s.profiles._selectedProfileId());
        // With no profile left to apply, the form keeps the deleted one's values, password
        // included.
        QCOMPARE(s.fields._hostInput()->text(), QStringLiteral("h1"));
        QCOMPARE(s.fields._passInput()->text(), QStringLiteral("pw"));
        QCOMPARE(storedJson(), QByteArray("[]"));
        // Only the selection in memory is cleared; the stored id stays as it was.
        QCOMPARE(prefs.value(profiles::SelectedIdKey)->toString(), QStringLiteral("1"));
        QVERIFY(secrets.entries().isEmpty());
        // Nothing selected: the message, and no question.
        s.ui.asked.clear();
        waitTask(s.profiles.deleteSelectedProfile());
        QVERIFY(s.ui.asked.isEmpty());
        QTRY_COMPARE(s.snacks.last(), QStringLiteral("Select a profile."));
    }

    void saveCurrentAsProfile()
    {
        ProfileUnits &s = fresh();
        // Spaces alone count as empty, as the host is trimmed before the check. The username is
        // not what is missing, since that field starts as "root".
        s.fields._hostInput()->setText("  ");
        waitTask(s.profiles.saveCurrentAsProfile());
        QCOMPARE(s.snacks, QStringList{"Fill in Host and Username before saving the profile."});
        QVERIFY(s.ui.asked.isEmpty());

        s.fields._hostInput()->setText(" srv.example ");
        s.fields._portInput()->setText("2222");
        s.fields._userInput()->setText(" ana ");
        // The password keeps its outer spaces, unlike the host and the user, which are trimmed.
        s.fields._passInput()->setText(" p w ");
        QString offered;
        // Answering with no value plays a cancelled prompt, which must leave the list as it was.
        // The suggested name is caught on the way; it is built from the trimmed fields as
        // user@host:port.
        s.ui.promptAnswer = [&offered](const QString &, const QString &initial) -> std::optional<QString> {
            offered = initial;
            return std::nullopt;
        };
        waitTask(s.profiles.saveCurrentAsProfile());
        QCOMPARE(s.ui.asked.last(), QStringLiteral("prompt: Emri i profilit"));
        QCOMPARE(offered, QStringLiteral("ana@srv.example:2222"));
        QVERIFY(s.profiles._profiles().isEmpty());

        // An older profile in the list shows where a new one goes: to the front.
        s.profiles.changeForTest([&](auto f) { f._profiles = {profile("1", "older")}; });
        s.ui.promptAnswer = [](const QString &, const QString &) { return std::optional<QString>(" Prod "); };
        waitTask(s.profiles.saveCurrentAsProfile());
        QCOMPARE(s.profiles._profiles().size(), 2);
        const SftpProfile saved = s.profiles._profiles().first();
        QCOMPARE(saved, profile(saved.id, "Prod", "srv.example", 2222, "ana", " p w "));
        // The id is made at the time of saving, so the test can give just a lower bound and takes
        // the id itself from the saved profile.
        QVERIFY(saved.id.toLongLong() > 1700000000000LL);
        QCOMPARE(s.profiles._selectedProfileId(), std::optional<QString>(saved.id));
        QTRY_COMPARE(s.snacks.last(), QStringLiteral("Profile saved."));
        QVERIFY(!storedJson().contains("p w"));
        QCOMPARE(secrets.entries().value(profiles::passwordKey(saved.id)), QStringLiteral(" p w "));
        QCOMPARE(prefs.value(profiles::SelectedIdKey)->toString(), saved.id);

        // A credential store that refuses: the list is still written, and the password's fate is told.
        secrets.failWrites = true;
        s.snacks.clear();
        waitTask(s.profiles.saveCurrentAsProfile());
        QCOMPARE(s.profiles._profiles().size(), 3);
        QCOMPARE(profilesFromJson(storedJson())->size(), 3);
        QVERIFY(!storedJson().contains("p w"));
        QTRY_COMPARE(s.snacks,
                     (QStringList{"Profile saved.",
                                  "Passwords could not be stored in the credential store: "
                                  "Exception: The credential store is not available"}));

        // Preferences that refuse: the profile stays in memory, no success message.
        prefs.failWrites = true;
        s.snacks.clear();
        waitTask(s.profiles.saveCurrentAsProfile());
        QCOMPARE(s.profiles._profiles().size(), 4);
        // A check made at once would also pass if a message were merely late; the wait gives it
        // time to show up.
        QTest::qWait(20);
        QVERIFY(s.snacks.isEmpty());
    }

    void legacyPasswordsMoveToTheStore()
    {
        // The older stored form, with passwords inside the list. Profile 2 also gets an entry in
        // the credential store, and that one wins over the list's.
        prefs.setValue(profiles::ProfilesKey,
                       QByteArray("[{\"id\":\"1\",\"name\":\"a\",\"password\":\"old1\"},{\"id\":\"2\",\"name\":\"b\","
                                  "\"password\":\"old2\"}]"));
        waitTask(secrets.write(profiles::passwordKey("2"), "kept"));
        ProfileUnits &s = fresh();
        waitTask(s.profiles.loadProfiles());
        QCOMPARE(s.profiles._profiles()[0].password, QStringLiteral("old1"));
        QCOMPARE(s.profiles._profiles()[1].password, QStringLiteral("kept"));
        // A store that refuses: the list is written, and keeps the old password that the store lacks.
        secrets.failWrites = true;
        // The new name makes it visible that this save did write the list, even though the store
        // refused the password.
        s.profiles.changeForTest([&](auto f) { f._profiles[0].name = "renamed"; });
        waitTask(s.profiles.saveProfiles());
        QVERIFY(storedJson().contains("renamed"));
        QVERIFY(storedJson().contains("\"password\":\"old1\""));
        // The store already has an entry for profile 2, so its old password need not stay in the
        // list.
        QVERIFY(!storedJson().contains("old2"));
        secrets.failWrites = false;
        // A password that was read and then emptied is a change like any other: the next save
        // removes its entry. The same save moves "old1" into the store, after which the list
        // carries no password at all.
        s.profiles.changeForTest([&](auto f) { f._profiles[1].password.clear(); });
        waitTask(s.profiles.saveProfiles());
        QVERIFY(!storedJson().contains("password"));
        QCOMPARE(secrets.entries().value(profiles::passwordKey("1")), QStringLiteral("old1"));
        QVERIFY(!secrets.entries().contains(profiles::passwordKey("2")));
    }

    void actionsAndProfilesStayApart()
    {
        // These ids are the very values the menu's actions use, so a choice that looked at the
        // value alone would run the action instead.
        prefs.setValue(profiles::ProfilesKey,
                       profilesToJson({profile("__delete", "odd", "h-delete"), profile("__save", "odder", "h-save"),
                                       profile("__toggle_auto", "oddest", "h-toggle"), profile("1", "one", "h1")}));
        prefs.setValue(profiles::SelectedIdKey, "1");
        ProfileUnits &s = fresh();
        waitTask(s.profiles.loadProfiles());
        const QList<MenuEntry> menu =
            profiles::menuEntries(s.profiles._profiles(), s.profiles._selectedProfileId(), false);
        // Five fixed entries and four profiles.
        QCOMPARE(menu.size(), 9);
        for (const MenuEntry &entry : menu.mid(5))
            QCOMPARE(entry.kind, MenuEntry::Kind::Profile);
        // Confirming everything makes a mistake show: if choosing the profile "__delete" ran the
        // action, a profile would really go.
        s.ui.confirmAnswer = [](const QString &) { return true; };
        for (const QString id : {"__delete", "__toggle_auto", "__save"}) {
            waitTask(s.profiles.chooseProfileMenu(profileEntry(id), SftpProfile()));
            QCOMPARE(s.profiles._selectedProfileId(), std::optional<QString>(id));
        }
        QCOMPARE(s.fields._hostInput()->text(), QStringLiteral("h-save"));
        QVERIFY(!s.profiles._autoConnect());
        QCOMPARE(s.profiles._profiles().size(), 4);
        QVERIFY(s.ui.asked.isEmpty());
        // The action deletes the selected profile, whatever its id.
        waitTask(s.profiles.chooseProfileMenu(actionEntry("__delete"), SftpProfile()));
        QCOMPARE(s.ui.asked, QStringList{"confirm: Delete profile \"odder\"?"});
        QCOMPARE(s.profiles._profiles().size(), 3);
        // "__save" was selected and is gone, so the first of the three left is taken.
        QCOMPARE(s.profiles._selectedProfileId(), std::optional<QString>("__delete"));
    }

    // Of two saves that overlap, the newer one's list and password are what stays.
    void overlappingSavesEndWithTheNewest()
    {
        SlowStore slow;
        ProfileUnits &s = fresh(nullptr, &slow);
        s.profiles.changeForTest([&](auto f) { f._profiles = {profile("1", "first", "h", 22, "u", "p1")}; });
        slow.delayMs = 300;
        // A QCoro task starts at the call, so the older save runs until the slow write suspends
        // it, already under way with "p1". It is held here to be awaited later.
        QCoro::Task<void> older = s.profiles.saveProfiles();
        s.profiles.changeForTest([&](auto f) { f._profiles = {profile("1", "renamed", "h", 22, "u", "p2")}; });
        // The newer save is started and awaited while the older one may still be asleep. If each
        // save simply wrote when its turn came, the older would wake last and put "p1" over "p2".
        waitTask(s.profiles.saveProfiles());
        // Without this wait the checks could run before the older save's late write, and pass for
        // the wrong reason.
        waitTask(std::move(older));
        QCOMPARE(profilesFromJson(storedJson())->first().name, QStringLiteral("renamed"));
        QCOMPARE(slow.entries().value(profiles::passwordKey("1")), QStringLiteral("p2"));
    }

    void autoConnectSetting()
    {
        ProfileUnits &s = fresh();
        s.profiles.setAutoConnect(true);
        QVERIFY(s.profiles._autoConnect());
        QCOMPARE(prefs.value(profiles::AutoConnectKey), std::optional<QVariant>(true));
        // The setting changes in memory even if it cannot be written, and nothing is thrown. The
        // next unit then reads the stored value, which is still true.
        prefs.failWrites = true;
        s.profiles.setAutoConnect(false);
        QVERIFY(!s.profiles._autoConnect());
        prefs.failWrites = false;
        ProfileUnits &again = fresh();
        again.profiles.loadAutoConnect();
        QVERIFY(again.profiles._autoConnect());
        QCOMPARE(profiles::menuEntries({}, {}, true).first().text, QStringLiteral("Auto-connect: ON"));
    }

    // The real preferences file and the real keyring: what a person finds after a restart.
    void realStoresSurviveARestart()
    {
        QVERIFY2(qEnvironmentVariableIsSet("QUELM_TEST_KEYRING"),
                 "run through tests/fixtures/with-keyring.sh, never against your own keyring");
        QTemporaryDir dir;
        const QString ini = dir.filePath("prefs.ini");
        // A random service name keeps this run's entries apart from those of other runs in the
        // same keyring.
        const QString service = "quelm_file_test_" + QString::number(QRandomGenerator::global()->generate64(), 16);
        {
            // The block ends the first run: the unit goes before its stores, and destroying the
            // settings writes them to the file that is read below.
            SettingsPreferencesStore settings(ini);
            // An INI file uses commas to separate list items, so a name with a comma shows that
            // the whole text comes back as one value. The port is a text and the password is in
            // the list, as in the older form.
            settings.setValue(
                profiles::ProfilesKey,
                "[{\"id\":\"1\",\"name\":\"legacy, with "
                "comma\",\"host\":\"h1\",\"port\":\"2200\",\"username\":\"u1\",\"password\":\"old pw\"}]");
            KeychainCredentialStore keyring(service);
            ProfileUnits s(settings, keyring);
            waitTask(s.profiles.loadProfiles());
            QCOMPARE(s.fields._passInput()->text(), QStringLiteral("old pw"));
            s.fields._passInput()->setText("new pw");
            s.fields._hostInput()->setText("h2");
            s.ui.promptAnswer = [](const QString &, const QString &) { return std::optional<QString>("second"); };
            waitTask(s.profiles.saveCurrentAsProfile());
            QCOMPARE(s.profiles._profiles().size(), 2);
            // the legacy profile's password is now empty
            s.profiles.changeForTest([&](auto f) { f._profiles[1].password.clear(); });
            // The new profile went to the front, so index 1 was the legacy one. This save removes
            // its keyring entry, which the last read below confirms.
            waitTask(s.profiles.saveProfiles());
        }
        QFile file(ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray onDisk = file.readAll();
        // "pw" is in both "old pw" and "new pw" but not in the word "password", so one check
        // covers both secrets. The next line guards against an empty file, for which this one
        // would hold too.
        QVERIFY(!onDisk.contains("pw"));
        QVERIFY(onDisk.contains("quelm_file_profiles_v1"));

        SettingsPreferencesStore settings(ini);
        KeychainCredentialStore keyring(service);
        ProfileUnits s(settings, keyring);
        waitTask(s.profiles.loadProfiles());
        QCOMPARE(s.profiles._profiles().size(), 2);
        QCOMPARE(s.profiles._profiles()[0].name, QStringLiteral("second"));
        QCOMPARE(s.profiles._profiles()[1].name, QStringLiteral("legacy, with comma"));
        QCOMPARE(s.profiles._profiles()[1].port, 2200);
        QCOMPARE(s.fields._hostInput()->text(), QStringLiteral("h2"));
        QCOMPARE(s.fields._passInput()->text(), QStringLiteral("new pw"));
        QCOMPARE(s.profiles._profiles()[1].password, QString());
        QCOMPARE(waitTask(keyring.read(profiles::passwordKey("1"))), std::optional<QString>());
        // The keyring outlives the temporary directory, so the test removes its own entries.
        for (const SftpProfile &p : s.profiles._profiles())
            waitTask(keyring.remove(profiles::passwordKey(p.id)));
    }

    // The real keyring, locked at start (its unlock prompt cannot open here, as if cancelled), then
    // unlocked; then locked again, so that it refuses writes.
    void realKeyringLockedAtStart()
    {
        QVERIFY2(qEnvironmentVariableIsSet("QUELM_TEST_KEYRING"),
                 "run through tests/fixtures/with-keyring.sh, never against your own keyring");
        QTemporaryDir dir;
        SettingsPreferencesStore settings(dir.filePath("prefs.ini"));
        KeychainCredentialStore keyring("quelm_file_test_"
                                        + QString::number(QRandomGenerator::global()->generate64(), 16));
        // Written while the keyring is still unlocked, as the entries have to exist before the
        // lock.
        waitTask(keyring.write(profiles::passwordKey("1"), "pw1"));
        waitTask(keyring.write(profiles::passwordKey("__delete"), "pw odd"));
        settings.setValue(
            profiles::ProfilesKey,
            profilesToJson({profile("1", "one", "127.0.0.1", 1, "u"), profile("__delete", "odd", "h-odd")}));
        settings.setValue(profiles::SelectedIdKey, "1");
        settings.setValue(profiles::AutoConnectKey, true);
        // Reads past the profiles, directly from the keyring, to see what is really stored.
        const auto storedPassword = [&keyring](const QString &id) {
            return waitTask(keyring.read(profiles::passwordKey(id)), 20000);
        };

        QCOMPARE(keyring_lock::lock(), QString());
        ProfileUnits &s = fresh(&settings, &keyring);
        waitTask(s.profiles.loadPrefsAndMaybeAutoconnect());
        // The setting is on and the host is known, so the password that could not be read is what
        // holds the connect back. The other fields are filled all the same.
        QCOMPARE(s.connects, 0);
        QCOMPARE(s.fields._hostInput()->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(s.fields._passInput()->text(), QString());
        // One message for the whole load, although two profiles have passwords in the keyring.
        QTRY_COMPARE(s.snacks,
                     QStringList{"Passwords could not be read from the credential store: Exception: "
                                 "Credential store read failed: The keyring is locked"});
        // A profile whose id reads like an action is chosen as a profile.
        waitTask(s.profiles.chooseProfileMenu(profileEntry("__delete"), SftpProfile()));
        QCOMPARE(s.profiles._selectedProfileId(), std::optional<QString>("__delete"));
        QCOMPARE(s.profiles._profiles().size(), 2);
        QVERIFY(s.ui.asked.isEmpty());

        // Unlocked: choosing reads the password now, and no save has touched an entry.
        QCOMPARE(keyring_lock::unlock(), QString());
        // The profile is already selected; choosing it again is enough to repeat the read that
        // failed.
        waitTask(s.profiles.chooseProfileMenu(profileEntry("__delete"), SftpProfile()));
        QCOMPARE(s.fields._passInput()->text(), QStringLiteral("pw odd"));
        QCOMPARE(storedPassword("1"), std::optional<QString>("pw1"));
        QCOMPARE(storedPassword("__delete"), std::optional<QString>("pw odd"));

        // Locked again, the keyring refuses the new profile's password: the profile is kept without it.
        QCOMPARE(keyring_lock::lock(), QString());
        s.snacks.clear();
        s.fields._passInput()->setText("pw new");
        s.ui.promptAnswer = [](const QString &, const QString &) { return std::optional<QString>("new"); };
        waitTask(s.profiles.saveCurrentAsProfile());
        QTRY_COMPARE(s.snacks.size(), 2);
        QCOMPARE(s.snacks[0], QStringLiteral("Profile saved."));
        // Just the beginning is compared, since what follows is the keyring's own error text.
        QVERIFY2(s.snacks[1].startsWith("Passwords could not be stored in the credential store: Exception: Credential "
                                        "store write failed: "),
                 qPrintable(s.snacks[1]));
        QCOMPARE(keyring_lock::unlock(), QString());
        ProfileUnits &again = fresh(&settings, &keyring);
        waitTask(again.profiles.loadProfiles());
        QCOMPARE(again.profiles._profiles().size(), 3);
        QCOMPARE(again.profiles._profiles()[0].name, QStringLiteral("new"));
        // A missing entry is no read failure: the password is empty and, as checked below, no
        // message appears.
        QCOMPARE(again.fields._passInput()->text(), QString());
        QCOMPARE(again.profiles._profiles()[1].password, QStringLiteral("pw1"));
        QCOMPARE(again.profiles._profiles()[2].password, QStringLiteral("pw odd"));
        QVERIFY(again.snacks.isEmpty());
        for (const SftpProfile &p : again.profiles._profiles())
            waitTask(keyring.remove(profiles::passwordKey(p.id)));
    }

    // Against the test sshd: auto-connect at start, and the connect that updates the profile.
    void connectUpdatesTheSelectedProfile()
    {
        SshdFixture sshd;
        QUELM_START_SSHD(sshd);
        ui.confirmAnswer = [](const QString &) { return true; };
        prefs.setValue(profiles::ProfilesKey,
                       profilesToJson({profile("7", "test", sshd.host(), sshd.port(), sshd.user(), sshd.password())}));
        prefs.setValue(profiles::SelectedIdKey, "7");
        prefs.setValue(profiles::AutoConnectKey, true);
        // The list goes into prefs without its password, so auto-connect would find none without
        // this entry.
        waitTask(secrets.write(profiles::passwordKey("7"), sshd.password()));
        QuelmFileHomeState &s = freshState();
        waitTask(s.profiles().loadPrefsAndMaybeAutoconnect());
        // Started, not awaited; a field edited meanwhile is what gets stored.
        QCOMPARE(statusText(s.remoteListing()._status()), QStringLiteral("Connecting…"));
        // The added spaces must not reach the profile: the comparison below expects the trimmed
        // user and port.
        s.fields()._userInput()->setText(" " + sshd.user() + " ");
        s.fields()._portInput()->setText(QString::number(sshd.port()) + " ");
        QTRY_VERIFY2_WITH_TIMEOUT(statusText(s.remoteListing()._status()) == QStringLiteral("Connected"),
                                  qPrintable(snacks.join('|')), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remoteListing()._loading(), 30000);
        // An empty home directory is a valid listing, so a path below /home/ is accepted instead
        // of entries.
        QVERIFY(!s.remoteListing()._remoteEntries().isEmpty() || s.remoteListing()._remotePath().startsWith("/home/"));
        QVERIFY(snacks.isEmpty());
        QCOMPARE(s.profiles()._profiles().first(),
                 profile("7", "test", sshd.host(), sshd.port(), sshd.user(), sshd.password()));

        // Preferences that refuse make the connect fail.
        prefs.failWrites = true;
        // The server can still be reached; it is storing the updated profile that fails.
        // Preferences that refuse thus undo the connect, whereas a credential store that refuses
        // does not, as unreadPasswordsAreNeverOverwritten() shows.
        waitTask(s.connection().connect());
        QCOMPARE(statusText(s.remoteListing()._status()), QStringLiteral("Not connected"));
        QVERIFY(!s.remoteListing()._loading());
        QCOMPARE(snacks.size(), 1);
        QVERIFY2(snacks[0].startsWith("Connection/list failed: "), qPrintable(snacks[0]));

        // Without a selected profile nothing is written.
        prefs = MemoryPreferencesStore();
        s.profiles().changeForTest([&](auto f) { f._selectedProfileId.reset(); });
        waitTask(s.connection().connect());
        QCOMPARE(statusText(s.remoteListing()._status()), QStringLiteral("Connected"));
        QVERIFY(!prefs.value(profiles::ProfilesKey));
        // sshd is a local and goes at the end of this function, while the state lives on until
        // cleanup(); the connection is closed while its server still runs.
        waitTask(s.connection().disconnect());
    }

    // Passwords that could not be read at start are unknown, not empty: no auto-connect, one
    // message, and no save touches their entries until they could be read.
    void unreadPasswordsAreNeverOverwritten()
    {
        SshdFixture sshd;
        QUELM_START_SSHD(sshd);
        ui.confirmAnswer = [](const QString &) { return true; };  // the host key
        SftpProfile legacy = profile("9", "legacy", "h9");
        // listPassword is the password that came with the list and has not reached the store.
        // Unlike password, it is written back into the JSON.
        legacy.listPassword = "old9";
        prefs.setValue(profiles::ProfilesKey,
                       profilesToJson({profile("7", "test", sshd.host(), sshd.port(), sshd.user()),
                                       profile("8", "other", "h8"), legacy}));
        prefs.setValue(profiles::SelectedIdKey, "7");
        prefs.setValue(profiles::AutoConnectKey, true);
        // Differs from the server's real password, so it shows later whether the entry was
        // replaced.
        waitTask(secrets.write(profiles::passwordKey("7"), "stale"));
        waitTask(secrets.write(profiles::passwordKey("8"), "pw8"));
        const QHash<QString, QString> before = secrets.entries();
        // Set after the entries are written and the snapshot is taken, so the store holds good
        // passwords that the load cannot get at.
        secrets.failReads = true;
        QuelmFileHomeState &s = freshState();
        waitTask(s.profiles().loadPrefsAndMaybeAutoconnect());
        QCOMPARE(statusText(s.remoteListing()._status()), QStringLiteral("Not connected"));
        QCOMPARE(s.fields()._hostInput()->text(), sshd.host());
        QCOMPARE(s.fields()._passInput()->text(), QString());
        QTRY_COMPARE(snacks,
                     QStringList{"Passwords could not be read from the credential store: Exception: The "
                                 "credential store is not available"});
        // In memory the passwords are empty now. A save that took this at face value would remove
        // the entries of 7 and 8, and would drop "old9" from the list, its one copy.
        waitTask(s.profiles().saveProfiles());
        QCOMPARE(secrets.entries(), before);
        QVERIFY(storedJson().contains("old9"));

        // The store reads again but refuses writes: the connect with the typed password stands.
        secrets.failReads = false;
        secrets.failWrites = true;
        snacks.clear();
        // Typing a password makes it known for the selected profile; 8 and 9 stay unread.
        s.fields()._passInput()->setText(sshd.password());
        waitTask(s.connection().connect());
        QVERIFY2(statusText(s.remoteListing()._status()) == QStringLiteral("Connected"), qPrintable(snacks.join('|')));
        QTRY_COMPARE(snacks,
                     QStringList{"Passwords could not be stored in the credential store: Exception: The "
                                 "credential store is not available"});
        QCOMPARE(secrets.entries(), before);

        // Writable again: only the typed password is stored; the others keep their entries.
        secrets.failWrites = false;
        // This connect stores the typed password over "stale". The store could now be written for
        // the others as well, but they have not been read since the failure, so 8 keeps its entry
        // and 9 its password in the list.
        waitTask(s.connection().connect());
        QCOMPARE(statusText(s.remoteListing()._status()), QStringLiteral("Connected"));
        QCOMPARE(secrets.entries().value(profiles::passwordKey("7")), sshd.password());
        QCOMPARE(secrets.entries().value(profiles::passwordKey("8")), QStringLiteral("pw8"));
        QVERIFY(storedJson().contains("old9"));
        // Choosing an unread profile reads it now; an older version's password then moves to the store.
        waitTask(s.profiles().chooseProfileMenu(profileEntry("8"), SftpProfile()));
        QCOMPARE(s.fields()._passInput()->text(), QStringLiteral("pw8"));
        // The read now succeeds and finds no entry for 9, so the list's password is used, written
        // to the store and taken out of the JSON.
        waitTask(s.profiles().chooseProfileMenu(profileEntry("9"), SftpProfile()));
        QCOMPARE(s.fields()._passInput()->text(), QStringLiteral("old9"));
        QCOMPARE(secrets.entries().value(profiles::passwordKey("9")), QStringLiteral("old9"));
        QVERIFY(!storedJson().contains("password"));
        waitTask(s.connection().disconnect());
    }
};

// Runs with a QCoreApplication and no GUI, so it needs no display but still has the event loop
// that timers and coroutines depend on.
QTEST_GUILESS_MAIN(TestProfiles)
#include "tst_profiles.moc"
