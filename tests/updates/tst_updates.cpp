/*
 * Checks the program's update check at two levels. Tables of rows pin the pure rules: version
 * order, list reading, manifest parsing, chip and progress texts. Whole checks then run as
 * coroutines against one local HTTPS server, each through a new checker that owns its client and
 * its services, and the tests read back the fields, the questions asked and the snacks shown. The
 * server and its request log are shared by the whole run, so a test that counts requests first
 * notes how many there were. The last test also closes the services, and then destroys the check,
 * while a request is under way.
 */
#include "fixtures/fake_platform.h"
#include "fixtures/https_fixture.h"
#include "fixtures/scripted_ui.h"
#include "fixtures/unit_services.h"
#include "fixtures/wait.h"
#include "home/quelm_file_home_state.h"
#include "platform/https_client.h"
#include "platform/known_hosts.h"
#include "updates/updates.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

// Wraps the text in an object because a bare scalar such as 42 is not a document that
// QJsonDocument takes in every Qt version. Text that does not parse gives an undefined value, not
// an error, so a typing slip in a row shows up as a wrong list.
QJsonValue json(const QByteArray &text)
{
    return QJsonDocument::fromJson("{\"v\":" + text + "}").object().value(QLatin1String("v"));
}

// Reduces a comparison result to -1, 0 or 1, so the table pins the order of two versions and not
// the size of the number returned.
int sign(int n)
{
    return n < 0 ? -1 : n > 0 ? 1 : 0;
}

}  // namespace

// The update check: its rules as tables, then whole checks of the check alone against a local
// HTTPS server with a test CA; the check at start-up is the window state's.
class UpdatesTest : public QObject {
    Q_OBJECT

    HttpsServerFixture m_server;
    // Lent by pointer to the platform in lifecycle(); as a member of the test object it outlives
    // every state built there.
    MemoryKnownHostsStore m_hosts;

    // An update check alone, asking the local server at `path`, trusting only the test CA.
    struct Checker : UnitServices {
        // Declared before the check, which is built on it: members are destroyed in reverse order,
        // so the check goes first and never outlives its client.
        std::unique_ptr<NetworkHttpsClient> client;
        std::unique_ptr<UpdateCheck> check;
        // The body runs before the members are destroyed, so the services end while check and
        // client still exist. The lifecycle blocks that end the services themselves reach this as
        // a second end().
        ~Checker() { services.end(); }
    };
    // With systemTrust, the client trusts what the shipped program trusts: the system's CAs.
    // A client given here is asked in place of the checker's own. "Update now" is never answered
    // here: the installer's download is UpdateInstall's.
    std::unique_ptr<Checker> checker(const QString &path, bool systemTrust = false, int timeoutMs = 10000,
                                     HttpsClient *client = nullptr)
    {
        // On the heap because the check is built on the services inside this object, so their
        // address must stay the same when the checker is handed to the caller.
        auto c = std::make_unique<Checker>();
        c->services.setSnackDuration(0);
        // No authority means the system's CAs. This client is made even when the caller passes
        // one; it then stays idle, and timeoutMs has no effect on the client that is really asked.
        c->client = std::make_unique<NetworkHttpsClient>(systemTrust ? std::nullopt : m_server.authority(), timeoutMs);
        // A client passed in is borrowed, so the caller must declare it before the checker and
        // thereby keep it alive longer.
        c->check = std::make_unique<UpdateCheck>(c->services, client ? *client : *c->client, m_server.url(path),
                                                 [] { QFAIL("no installer is fetched here"); });
        return c;
    }

private slots:
    // Started once, before the first test function. Rows and tests serve their bodies at paths of
    // their own, so that one does not get another's manifest.
    void initTestCase() { QUELM_START_HTTPS(m_server); }

    // Each row is compared with AppVersion, 4.0.0, and expects the sign of the row's version
    // against it. Parts are compared as numbers from the left, a missing part counts 0, and so
    // does a part that is not a number.
    void compareVersions_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("expected");
        // clang-format off
        QTest::newRow("4.0.1") << "4.0.1" << 1;
        QTest::newRow("4.1") << "4.1" << 1;
        // A fourth part is compared with the one AppVersion lacks: 4, 0 and 0 are equal, then 1
        // against 0 makes it newer.
        QTest::newRow("4.0.0.1") << "4.0.0.1" << 1;
        // Guards against comparing as text, where "10" would sort before "4".
        QTest::newRow("10.0.0") << "10.0.0" << 1;
        QTest::newRow("4.0") << "4.0" << 0;
        QTest::newRow("4.0.0") << "4.0.0" << 0;
        // The part "0-beta" is not a number and counts 0, so a pre-release equals its release and
        // is not offered as an update.
        QTest::newRow("4.0.0-beta") << "4.0.0-beta" << 0;
        QTest::newRow("3.9.9") << "3.9.9" << -1;
        // "v4" is not a number, so the comparison is 0 against 4 and ends there; the 1 behind it
        // is never weighed.
        QTest::newRow("v4.1: its first part is 0") << "v4.1" << -1;
        QTest::newRow("blanks around parts") << " 4 . 0 . 1 " << 1;
        QTest::newRow("leading plus") << "+4.0.+1" << 1;
        // A minus sign is read as part of the number: -1 is below the 0 of 4.0.0.
        QTest::newRow("negative part") << "4.0.-1" << -1;
        // Empty text acts as a single part worth 0, which is below 4. A manifest without a version
        // therefore never offers an update.
        QTest::newRow("empty") << "" << -1;
        // The empty part keeps its place as 0, giving 4.0.1. If it were skipped, the 1 would move
        // to second place, and the result would still be newer.
        QTest::newRow("empty middle part") << "4..1" << 1;
        // The parts have to be compared in 64 bits, not by a difference cut to int: the low 32
        // bits of this value are all ones, which as an int is -1, the wrong sign.
        QTest::newRow("largest 64-bit part") << "4.0.9223372036854775807" << 1;
        // One more than the largest 64-bit value does not parse, so it counts 0 and the version
        // equals 4.0.0 instead of wrapping to a negative part.
        QTest::newRow("past the 64-bit range counts 0") << "4.0.9223372036854775808" << 0;
        QTest::newRow("smallest 64-bit part") << "4.0.-9223372036854775808" << -1;
        QTest::newRow("below the 64-bit range counts 0") << "4.0.-9223372036854775809" << 0;
        QTest::newRow("non-ASCII digits count 0") << QString::fromUtf8("\xd9\xa4.1") << -1;
        QTest::newRow("sign alone") << "4.0.+" << 0;
        // clang-format on
    }
    void compareVersions()
    {
        QFETCH(QString, version);
        QFETCH(int, expected);
        QCOMPARE(sign(updates::compareVersions(version, AppVersion)), expected);
    }

    // Covers every JSON shape a list may come in: an array gives one item per element, text gives
    // one per line, and another single value gives one item. Items are trimmed, and blank ones are
    // dropped.
    void stringListFromJson_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QStringList>("expected");
        // clang-format off
        QTest::newRow("array with blanks") << QByteArray("[\"  first \", \"\", \"   \", \"second\"]") << QStringList{"first", "second"};
        QTest::newRow("text with CR LF") << QByteArray("\"one\\r\\ntwo  \\r\\n\\r\\n  three\\r\\n\"") << QStringList{"one", "two", "three"};
        // null leaves no item at all, while true and the numbers turn into their JSON text; 1
        // stays "1", without a decimal point.
        QTest::newRow("array of other values") << QByteArray("[1, true, null, 2.5, \" x \"]") << QStringList{"1", "true", "2.5", "x"};
        QTest::newRow("number") << QByteArray("42") << QStringList{"42"};
        QTest::newRow("false") << QByteArray("false") << QStringList{"false"};
        // Blank text gives an empty list, not a list holding one empty string.
        QTest::newRow("empty text") << QByteArray("\"  \"") << QStringList{};
        // An object is kept as one item in compact form, so the blank after the colon is gone.
        QTest::newRow("object as JSON") << QByteArray("{\"a\": 1}") << QStringList{"{\"a\":1}"};
        // clang-format on
    }
    void stringListFromJson()
    {
        QFETCH(QByteArray, value);
        QFETCH(QStringList, expected);
        QCOMPARE(updates::stringListFromJson(json(value)), expected);
    }

    // The rows pin which key wins: latest_version before latest, download_url before the url under
    // windows, and changelog_sq before notes before changelog_en. Version and address are trimmed,
    // but installer arguments keep their blanks, as " /D=C:\Program Files " shows.
    void readManifest_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QStringList>("args");
        // Empty when the body must parse. Otherwise it is the whole message expected, and the four
        // columns before it are not compared.
        QTest::addColumn<QString>("error");
        // clang-format off
        QTest::newRow("first keys win") << QByteArray("{\"latest_version\":\" 4.1 \",\"latest\":\"9\",\"download_url\":\" https://a/s.exe \","
            "\"windows\":{\"url\":\"https://b\",\"args\":[\"/S\",\" /D=C:\\\\Program Files \"]},"
            "\"changelog_sq\":[\"sq\"],\"notes\":\"n\",\"changelog_en\":\"en\"}")
            << "4.1" << "https://a/s.exe" << "sq" << QStringList{"/S", " /D=C:\\Program Files "} << "";
        // A key that is present but null counts as absent, so the search goes on to the next key.
        // Null args likewise mean no arguments and not an error.
        QTest::newRow("null falls to the next key") << QByteArray("{\"latest_version\":null,\"latest\":\"4.2\",\"download_url\":null,"
            "\"windows\":{\"url\":\"https://b\",\"args\":null},\"changelog_sq\":null,\"notes\":\"n1\\nn2\",\"changelog_en\":\"en\"}")
            << "4.2" << "https://b" << "n1\nn2" << QStringList{} << "";
        QTest::newRow("English notes last") << QByteArray("{\"changelog_en\":[\"e1\",\"e2\"]}") << "" << "" << "e1\ne2" << QStringList{} << "";
        QTest::newRow("no keys at all") << QByteArray("{}") << "" << "" << "" << QStringList{} << "";
        QTest::newRow("windows not an object") << QByteArray("{\"latest\":\"5\",\"windows\":[1]}") << "5" << "" << "" << QStringList{} << "";
        // Scalars become text here too: the number 4.1 reads as "4.1" and the address 7 as "7".
        QTest::newRow("text forms") << QByteArray("{\"latest\":4.1,\"windows\":{\"url\":7,\"args\":[1,true,\"a b\"]}}")
            << "4.1" << "7" << "" << QStringList{"1", "true", "a b"} << "";
        // Unlike changelogs, args must be a list. One of the wrong type rejects the whole
        // manifest, even though its version is readable.
        QTest::newRow("args as text") << QByteArray("{\"latest\":\"5\",\"windows\":{\"args\":\"/S\"}}") << "" << "" << "" << QStringList{}
            << "Exception: \"args\" in the update manifest is not a list";
        QTest::newRow("args as object") << QByteArray("{\"windows\":{\"args\":{}}}") << "" << "" << "" << QStringList{}
            << "Exception: \"args\" in the update manifest is not a list";
        QTest::newRow("invalid UTF-8") << QByteArray("{\"latest\":\"4.1\xff\"}") << "" << "" << "" << QStringList{}
            << "Exception: The update manifest is not valid UTF-8";
        // The JSON is complete before the stray lead byte, so this shows that the encoding is
        // checked over the whole body.
        QTest::newRow("truncated UTF-8") << QByteArray("{\"latest\":\"4\"}\xc3") << "" << "" << "" << QStringList{}
            << "Exception: The update manifest is not valid UTF-8";
        QTest::newRow("encoded surrogate") << QByteArray("{\"latest\":\"\xed\xa0\x80\"}") << "" << "" << "" << QStringList{}
            << "Exception: The update manifest is not valid UTF-8";
        QTest::newRow("not JSON") << QByteArray("latest=4.1") << "" << "" << "" << QStringList{}
            << "Exception: The update manifest is not valid JSON: illegal value";
        // Valid JSON with the wrong root has a message of its own, apart from the parse errors.
        QTest::newRow("not an object") << QByteArray("[\"4.1\"]") << "" << "" << "" << QStringList{}
            << "Exception: The update manifest is not a JSON object";
        QTest::newRow("empty body") << QByteArray("") << "" << "" << "" << QStringList{}
            << "Exception: The update manifest is not valid JSON: illegal value";
        // clang-format on
    }
    void readManifest()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        // Both ways out are checked. Returning normally in a row that expects an error fails at
        // the QVERIFY2, and an AppError in a row that expects none fails because its text is
        // compared with the empty one.
        try {
            const updates::Manifest m = updates::readManifest(body);
            QVERIFY2(error.isEmpty(), "no error was raised");
            QTEST(m.latestVersion, "latest");
            QTEST(m.url, "url");
            QTEST(m.notes, "notes");
            QTEST(m.args, "args");
        } catch (const AppError &e) {
            QCOMPARE(e.text(), error);
        }
    }

    // The rows fix the order of precedence: an available update wins over a running check, and a
    // running check over "Up to date". The tooltip is the status text, or "Update status" while
    // that is empty.
    void chip_data()
    {
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("checking");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tip");
        using K = updates::UpdateChip::Kind;
        // clang-format off
        QTest::newRow("before any check") << false << false << "" << int(K::UpToDate) << "Up to date" << "Update status";
        QTest::newRow("checking") << false << true << "" << int(K::Checking) << "Checking..." << "Update status";
        QTest::newRow("up to date") << false << false << "Current version v4.0.0 is the latest release." << int(K::UpToDate) << "Up to date" << "Current version v4.0.0 is the latest release.";
        // A new check does not hide an update already found; the label still offers it while
        // checking is true.
        QTest::newRow("available while checking") << true << true << "s" << int(K::Available) << "Update 4.1" << "s";
        // clang-format on
    }
    void chip()
    {
        QFETCH(bool, available);
        QFETCH(bool, checking);
        QFETCH(QString, status);
        // The version is the same for every row, but it shows only in the label of an available
        // update.
        const updates::UpdateChip chip = updates::updateChip(available, checking, QStringLiteral("4.1"), status);
        QTEST(int(chip.kind), "kind");
        QTEST(chip.label, "label");
        QTEST(chip.toolTip, "tip");
    }

    // Sizes are in units of 1,000,000 bytes with one decimal, and the percentage is a whole
    // number.
    void downloadProgress_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");  // -1: the server did not say
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("nothing yet, size known") << qint64(0) << qint64(200'000'000) << "Downloading update… 0.0 MB of 200.0 MB (0%)";
        // 12,345,678 bytes read as 12.3 MB; of 200,000,000 that is 6.17 percent, shown as 6%.
        QTest::newRow("partway") << qint64(12'345'678) << qint64(200'000'000) << "Downloading update… 12.3 MB of 200.0 MB (6%)";
        QTest::newRow("whole") << qint64(200'000'000) << qint64(200'000'000) << "Downloading update… 200.0 MB of 200.0 MB (100%)";
        // 300 of 200 bytes would be 150 percent; the figure is held at 100. Both sizes are too
        // small to show in a tenth of an MB.
        QTest::newRow("more than said") << qint64(300) << qint64(200) << "Downloading update… 0.0 MB of 0.0 MB (100%)";
        QTest::newRow("size unknown") << qint64(2'500'000) << qint64(-1) << "Downloading update… 2.5 MB";
        // A stated size of 0 is treated like an unknown one, since no percentage can be taken of
        // it.
        QTest::newRow("size said to be 0") << qint64(2'500'000) << qint64(0) << "Downloading update… 2.5 MB";
        // clang-format on
    }
    void downloadProgress()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        // Only a negative total becomes nullopt. A total of 0 is passed on as it is, so the
        // function itself has to deal with it.
        QTEST(updates::downloadProgressText(received, total < 0 ? std::nullopt : std::optional<qint64>(total)), "text");
    }

    void manifestAddress()
    {
        // The base ends in a slash, and the joined address must not have two in a row.
        QCOMPARE(updates::manifestUrl(QStringLiteral("https://u.example/")).toString(),
                 QStringLiteral("https://u.example/json/quelm_file/quelm_file_update.json"));
        // For the built-in address just the scheme and the path are pinned; its host is left open.
        QCOMPARE(updates::builtInManifestUrl().scheme(), QStringLiteral("https"));
        QCOMPARE(updates::builtInManifestUrl().path(), updates::ManifestPath);
    }

    // Whole checks against the local server: what lands in the fields, what the user is shown.
    void check_data()
    {
        // Each row runs one full check. The status is set whether the check is silent or not;
        // silent decides only whether a dialog or a snack appears as well.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");  // served at path when not empty
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("status");
        // What the scripted user interface was asked: "ok" for the up-to-date message, "update: "
        // and the notes for the offer of a new version.
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("snacks");
        const QString latest = QStringLiteral("Current version v4.0.0 is the latest release.");
        // The notes are a list with blanks in it. It is cleaned and joined by line breaks, so the
        // offer shows "Fixes" and "More" on two lines.
        const QByteArray newer = "{\"latest_version\":\"4.0.1\",\"download_url\":\"https://dl.example/Setup.exe\","
                                 "\"windows\":{\"args\":[\"/S\"]},\"changelog_sq\":[\" Fixes \",\"\",\"More\"]}";
        // clang-format off
        QTest::newRow("newer, interactive: New update") << "/json/quelm_file/quelm_file_update.json" << newer << false << true
            << QString::fromUtf8("Current: v4.0.0 \xe2\x80\xa2 Latest: v4.0.1") << QStringList{"update: Fixes\nMore"} << QStringList{};
        QTest::newRow("newer, silent: nothing shown") << "/newer-silent.json" << newer << true << true
            << QString::fromUtf8("Current: v4.0.0 \xe2\x80\xa2 Latest: v4.0.1") << QStringList{} << QStringList{};
        QTest::newRow("equal, interactive: Already up to date") << "/equal.json" << QByteArray("{\"latest\":\"4.0.0\"}") << false << false
            << latest << QStringList{"ok"} << QStringList{};
        // "v4.1" counts as older because its first part is worth 0, and older gives the same
        // status as equal.
        QTest::newRow("older, silent") << "/older.json" << QByteArray("{\"latest\":\"v4.1\"}") << true << false << latest << QStringList{} << QStringList{};
        // A manifest without a version is not a failure: the missing text compares as older, and
        // the user is told the program is up to date.
        QTest::newRow("no version key") << "/none.json" << QByteArray("{\"notes\":\"x\"}") << false << false << latest << QStringList{"ok"} << QStringList{};
        // A failed interactive check shows a snack with the same text as the status, not a dialog.
        QTest::newRow("404, interactive") << "/status/404" << QByteArray() << false << false
            << "Update check failed: HTTP 404" << QStringList{} << QStringList{"Update check failed: HTTP 404"};
        QTest::newRow("404, silent") << "/status/404" << QByteArray() << true << false
            << "Update check failed: HTTP 404" << QStringList{} << QStringList{};
        QTest::newRow("args as text") << "/args.json" << QByteArray("{\"latest\":\"5.0\",\"windows\":{\"args\":\"/S\"}}") << true << false
            << "Update check failed: Exception: \"args\" in the update manifest is not a list" << QStringList{} << QStringList{};
        QTest::newRow("not UTF-8") << "/latin1.json" << QByteArray("{\"notes\":\"caf\xe9\",\"latest\":\"5\"}") << true << false
            << "Update check failed: Exception: The update manifest is not valid UTF-8" << QStringList{} << QStringList{};
        QTest::newRow("not JSON") << "/text.json" << QByteArray("<html>") << true << false
            << "Update check failed: Exception: The update manifest is not valid JSON: illegal value" << QStringList{} << QStringList{};
        QTest::newRow("not an object") << "/array.json" << QByteArray("[]") << true << false
            << "Update check failed: Exception: The update manifest is not a JSON object" << QStringList{} << QStringList{};
        // One byte over the limit. Blanks alone are not JSON either, so the message proves that
        // the size is judged before the parsing.
        QTest::newRow("too large") << "/large.json" << QByteArray(updates::MaxManifestBytes + 1, ' ') << true << false
            << "Update check failed: Exception: The update manifest is larger than 1 MiB" << QStringList{} << QStringList{};
        // clang-format on
    }
    void check()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, silent);
        // An empty body marks a path that the server answers by itself, such as /status/404, so
        // nothing is registered for it.
        if (!body.isEmpty())
            m_server.serve(path, body);
        auto c = checker(path);
        waitTask(c->check->checkForUpdates(silent));
        QTEST(c->check->_updateAvailable(), "available");
        QTEST(c->check->_updateStatus(), "status");
        QTEST(c->ui.asked, "asked");
        QTEST(c->snacks, "snacks");
        // The flag has to fall after a failure as well; a check refuses to run while it is set, so
        // one left standing would block all later ones.
        QVERIFY(!c->check->_checkingUpdate());
    }

    void successStoresTheManifest()
    {
        // Blanks are put around every value to show which are trimmed: version and address are,
        // the argument " /S " is not, and the notes lose their CRs and the final line break.
        m_server.serve(
            QStringLiteral("/full.json"),
            "{\"latest\":\" 4.2.0 \",\"windows\":{\"url\":\" https://dl.example/s.exe \",\"args\":[\" /S \"]},"
            "\"notes\":\"a\\r\\nb\\r\\n\"}");
        auto c = checker(QStringLiteral("/full.json"));
        waitTask(c->check->checkForUpdates(true));
        UpdateCheck &s = *c->check;
        QVERIFY(s._updateAvailable());
        QCOMPARE(s._latestVersion(), std::optional<QString>(QStringLiteral("4.2.0")));
        QCOMPARE(s._updateUrl(), std::optional<QString>(QStringLiteral("https://dl.example/s.exe")));
        QCOMPARE(s._updateArgs(), QStringList{QStringLiteral(" /S ")});
        QCOMPARE(s._updateNotes(), std::optional<QString>(QStringLiteral("a\nb")));
    }

    // A failure keeps what an earlier check found; the chip still offers the update and its tooltip
    // tells of the failure.
    void failureKeepsEarlierResult()
    {
        m_server.serve(QStringLiteral("/keep.json"),
                       "{\"latest\":\"4.1\",\"download_url\":\"https://dl.example/s.exe\"}");
        // Asks where `to` says, whatever the check asks for.
        struct Redirected : NetworkHttpsClient {
            using NetworkHttpsClient::NetworkHttpsClient;
            // The check keeps the address it was built with, so this client swaps it to let one
            // check succeed first and fail later. It must be set before each check.
            QUrl to;
            QCoro::Task<std::unique_ptr<HttpsResponse>> getWithin(QUrl, int deadlineMs) override
            {
                return NetworkHttpsClient::getWithin(to, deadlineMs);
            }
        };
        // Declared before the checker that borrows it, so it is destroyed after it.
        Redirected client(m_server.authority(), 10000);
        client.to = m_server.url(QStringLiteral("/keep.json"));
        auto c = checker(QStringLiteral("/keep.json"), false, 10000, &client);
        waitTask(c->check->checkForUpdates(true));
        QVERIFY(c->check->_updateAvailable());
        client.to = m_server.url(QStringLiteral("/status/500"));
        // Not silent, so that the failure also shows as a snack while the fields keep the version
        // and address of the first check.
        waitTask(c->check->checkForUpdates(false));
        QVERIFY(c->check->_updateAvailable());
        QCOMPARE(c->check->_latestVersion(), std::optional<QString>(QStringLiteral("4.1")));
        QCOMPARE(c->check->_updateUrl(), std::optional<QString>(QStringLiteral("https://dl.example/s.exe")));
        const updates::UpdateChip chip = c->check->_updateChip();
        QCOMPARE(chip.label, QStringLiteral("Update 4.1"));
        QCOMPARE(chip.toolTip, QStringLiteral("Update check failed: HTTP 500"));
        QCOMPARE(c->snacks, QStringList{QStringLiteral("Update check failed: HTTP 500")});
    }

    // Failures below HTTP: an untrusted certificate, a redirect to plain HTTP, a stalled body.
    void transportFailures()
    {
        // The manifest offers a newer version on purpose: a case that wrongly got through to it
        // would set _updateAvailable and be noticed.
        m_server.serve(QStringLiteral("/ok.json"), "{\"latest\":\"4.1\"}");
        const QString manifest = m_server.url(QStringLiteral("/ok.json")).toString();
        struct Case {
            const char *name;
            QString path;
            bool systemTrust;
            int timeoutMs;
        };
        // The target is percent-encoded because it is itself an address inside a query. The
        // stalled body gets a time-out of 1000 ms, so that the test waits one second and not ten.
        QList<Case> cases{
            {"redirect to plain HTTP",
             QStringLiteral("/redirect?to=")
                 + QString::fromUtf8(
                     QUrl::toPercentEncoding(QStringLiteral("http://127.0.0.1:%1/ok.json").arg(m_server.port()))),
             false, 10000},
            {"stalled body", QStringLiteral("/stall"), false, 1000},
            {"body in broken gzip", QStringLiteral("/broken-gzip/ok.json"), false, 10000},
        };
#ifndef Q_OS_WIN
        // On Windows the test CA is in the system's Root store.
        cases.prepend({"certificate from a CA the system does not know", QStringLiteral("/ok.json"), true, 10000});
#endif
        for (const Case &k : cases) {
            // The log keeps the requests of earlier tests and cases, so just those after this
            // count belong to the case.
            const qsizetype before = m_server.requests().size();
            auto c = checker(k.path, k.systemTrust, k.timeoutMs);
            waitTask(c->check->checkForUpdates(true));
            // Only the prefix is compared, as the rest comes from the transport; the qInfo below
            // logs the whole text.
            QVERIFY2(c->check->_updateStatus().startsWith(QStringLiteral("Update check failed: ")), k.name);
            QVERIFY2(!c->check->_updateAvailable(), k.name);
            QVERIFY2(!c->check->_checkingUpdate(), k.name);
            // Nothing was asked of an untrusted server, nor of the address a redirect pointed at.
            const QStringList seen = m_server.requests().mid(before);
            QVERIFY2(!seen.contains(QStringLiteral("GET /ok.json")), qPrintable(seen.join(u',')));
            qInfo("%s: %s", k.name, qPrintable(c->check->_updateStatus()));
        }
        // A redirect to another HTTPS address is followed.
        auto c = checker(QStringLiteral("/redirect?to=") + QString::fromUtf8(QUrl::toPercentEncoding(manifest)));
        // The counterpart of the first redirect case: the same server path works when its target
        // is HTTPS, so that failure does not come from the redirect page.
        waitTask(c->check->checkForUpdates(true));
        QVERIFY2(c->check->_updateAvailable(), qPrintable(c->check->_updateStatus()));
    }

    // A manifest that trickles in, each byte in time for the stall time-out, fails the check at
    // its deadline (shortened here).
    void manifestDeadline()
    {
        // Notes the deadline the check asked for, then passes a shorter one to the real client.
        // The test can thus confirm the true limit without waiting for it.
        struct ShortDeadline : NetworkHttpsClient {
            using NetworkHttpsClient::NetworkHttpsClient;
            int asked = 0;
            QCoro::Task<std::unique_ptr<HttpsResponse>> getWithin(QUrl url, int deadlineMs) override
            {
                asked = deadlineMs;
                return NetworkHttpsClient::getWithin(std::move(url), 1500);
            }
        };
        ShortDeadline client(m_server.authority(), 10000);
        // 100 bytes at one every 0.5 s take about 50 s. No gap comes near the stall time-out of 10
        // s, so just the 1.5 s deadline can end this.
        const QString path = QStringLiteral("/trickle?every=0.5&bytes=100");
        auto c = checker(path, false, 10000, &client);
        waitTask(c->check->checkForUpdates(false));
        QCOMPARE(client.asked, UpdateCheck::ManifestDeadlineMs);
        // The deadline of 1500 ms reads as 2 s in the message, which gives whole seconds.
        QCOMPARE(c->check->_updateStatus(),
                 QStringLiteral("Update check failed: The server did not send its whole answer within 2 s"));
        QCOMPARE(c->snacks, QStringList{c->check->_updateStatus()});
        QVERIFY(!c->check->_checkingUpdate());
    }

    // One check at a time; start-up runs the silent one; a check that ends after the window closed
    // only changes the fields; a state destroyed during a check is left alone.
    void lifecycle()
    {
        m_server.serve(QStringLiteral("/life.json"), "{\"latest\":\"4.0.0\"}");
        {
            // Start-up is the window state's.
            NetworkHttpsClient client(m_server.authority(), 10000);
            // The interface, the platform's client and the host store are lent by pointer, so all
            // of them are declared ahead of the state and outlive it.
            ScriptedUi ui;
            Platform platform;
            platform.knownHosts = &m_hosts;
            platform.updateClient = &client;
            platform.manifestUrl = m_server.url(QStringLiteral("/life.json"));
            QuelmFileHomeState state(&ui, fakePlatform(platform));
            QCOMPARE(state.updates()._updateChip().toolTip, QStringLiteral("Update status"));
            const qsizetype before = m_server.requests().size();
            state.start();
            // Read without running the event loop, so start() itself must have set the flag before
            // it returned.
            QVERIFY(state.updates()._checkingUpdate());
            waitTask(state.updates().checkForUpdates(false));  // returns at once: one runs
            QVERIFY(state.updates()._checkingUpdate());
            QCOMPARE(state.updates()._updateChip().label, QStringLiteral("Checking..."));
            // Runs the event loop until the start-up check is done; up to here its answer may
            // still be on the way.
            QTRY_VERIFY(!state.updates()._checkingUpdate());
            QCOMPARE(state.updates()._updateStatus(), QStringLiteral("Current version v4.0.0 is the latest release."));
            // Neither call asked anything: the start-up check is silent, and the interactive one
            // gave up at once instead of showing its own result.
            QCOMPARE(ui.asked, QStringList{});
            // Exactly one request reached the server, which proves that the second call sent none.
            QCOMPARE(m_server.requests().size() - before, 1);
        }
        {
            auto c = checker(QStringLiteral("/status/404"));
            // Started and not waited for, because the check must still be under way when the
            // services end on the next line.
            c->services.start(c->check->checkForUpdates(false));
            c->services.end();  // the window closed
            QTRY_VERIFY(!c->check->_checkingUpdate());
            QCOMPARE(c->check->_updateStatus(), QStringLiteral("Update check failed: HTTP 404"));
            // An interactive 404 would normally show a snack; after end() the failure reaches the
            // status field and nothing else.
            QCOMPARE(c->snacks, QStringList{});
        }
        {
            auto c = checker(QStringLiteral("/stall"));
            c->services.start(c->check->checkForUpdates(false));
            // Gives the request time to reach the server and hang there. The client's time-out is
            // 10 s, so the check is surely still waiting afterwards.
            QTest::qWait(200);
            c->services.end();  // the window closed, and its units went
            // The check goes before its client, while its coroutine is suspended in the request.
            // From here on, code that resumes must not use any of its fields.
            c->check.reset();
            c->client.reset();  // ends the request; the check wakes up and touches nothing
            // Lets the event loop deliver whatever the ended request still wakes. Nothing is
            // compared afterwards; the block passes if resuming does no harm.
            QTest::qWait(50);
        }
    }
};

// Runs on a QCoreApplication, as no widget is needed here. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(UpdatesTest)
#include "tst_updates.moc"
