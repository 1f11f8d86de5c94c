// The preferences store through a real INI file, and the in-memory store the other tests use.
#include "base/errors.h"
#include "platform/preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The file tests share m_dir, but each takes file names of its own, so their order does not
// matter. Only the rows of the data-driven test write to one file in turn, each replacing the
// value before.
class TestPreferences : public QObject {
    Q_OBJECT

private slots:
    void valuesSurviveNewInstance_data();
    void valuesSurviveNewInstance();
    void absentKeyIsNone();
    void unwritableFileThrows();
    void unreadableFileThrows();
    void memoryStoreFailsOnRequest();

private:
    QTemporaryDir m_dir;
};

void TestPreferences::valuesSurviveNewInstance_data()
{
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QString>("readAs");

    // Both texts are full of characters that mean something in an INI file: quotes, semicolons,
    // equals signs, a backslash and a line break. "@Invalid()" is what QSettings itself writes for
    // an invalid QVariant, and here it must stay plain text.
    const QString json = QStringLiteral(R"([{"id":"1712","name":"a, b","host":"h;=x","port":22}])");
    const QString odd = QStringLiteral("first line\nsecond \"quoted\" \\ @Invalid() ; # =");
    // clang-format off
    QTest::newRow("text") << QVariant(QStringLiteral("1712345678901")) << QStringLiteral("1712345678901");
    QTest::newRow("JSON with commas") << QVariant(json) << json;
    QTest::newRow("non-ASCII") << QVariant(QStringLiteral("Emri i profilit – ключ 配置 🔑")) << QStringLiteral("Emri i profilit – ключ 配置 🔑");
    QTest::newRow("special characters") << QVariant(odd) << odd;
    // Empty text is still a value: has_value() must hold for it, unlike for a key that was never
    // written.
    QTest::newRow("empty text") << QVariant(QString()) << QString();
    QTest::newRow("true") << QVariant(true) << QStringLiteral("true");
    QTest::newRow("false") << QVariant(false) << QStringLiteral("false");
    // clang-format on
}

void TestPreferences::valuesSurviveNewInstance()
{
    QFETCH(QVariant, written);
    QFETCH(QString, readAs);
    QVERIFY(m_dir.isValid());
    const QString file = m_dir.filePath(QStringLiteral("survive.ini"));
    const QString key = QStringLiteral("quelm_file_test_v1");

    // Each call gets a store of its own that ends with the statement, so no object can answer from
    // what it was given itself. The second write, of another key, must leave the first value in
    // place.
    SettingsPreferencesStore(file).setValue(key, written);
    SettingsPreferencesStore(file).setValue(QStringLiteral("quelm_file_other_v1"), QStringLiteral("x"));

    const std::optional<QVariant> read = SettingsPreferencesStore(file).value(key);
    QVERIFY(read.has_value());
    // The INI file keeps no type: a boolean comes back as "true" or "false", but text always as
    // text (a comma must not turn it into a list).
    if (written.typeId() == QMetaType::Bool)
        QVERIFY(read->typeId() == QMetaType::Bool || read->typeId() == QMetaType::QString);
    else
        QCOMPARE(read->typeId(), QMetaType::QString);
    QCOMPARE(read->toString(), readAs);
    // QVariant takes the text "false" as false, so this holds whether the boolean comes back as a
    // bool or as text.
    QCOMPARE(read->toBool(), written.toBool());
}

void TestPreferences::absentKeyIsNone()
{
    SettingsPreferencesStore missingFile(m_dir.filePath(QStringLiteral("never-written.ini")));
    // A file that does not exist yet means no value, not an error, as on a first start.
    QVERIFY(!missingFile.value(QStringLiteral("quelm_file_profiles_v1")));

    const QString file = m_dir.filePath(QStringLiteral("absent.ini"));
    SettingsPreferencesStore(file).setValue(QStringLiteral("quelm_file_autoconnect_v1"), true);
    // Here the file exists and holds another key.
    QVERIFY(!SettingsPreferencesStore(file).value(QStringLiteral("quelm_file_profiles_v1")));
}

void TestPreferences::unwritableFileThrows()
{
    // A parent that is a regular file: no write can succeed there, not even as root.
    const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
    QFile plain(blocker);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    SettingsPreferencesStore store(blocker + QStringLiteral("/prefs.ini"));

    // Reading below a regular file finds nothing and does not throw; only the write reports the
    // place.
    QVERIFY(!store.value(QStringLiteral("quelm_file_autoconnect_v1")));
    QString error;
    try {
        store.setValue(QStringLiteral("quelm_file_autoconnect_v1"), true);
    } catch (const AppError &e) {
        error = e.text();
    }
    // If nothing was thrown, error is still empty and this check fails too.
    QVERIFY2(error.startsWith(QStringLiteral("Exception: Cannot write the preferences ")), qPrintable(error));
}

void TestPreferences::unreadableFileThrows()
{
    // A folder where the file should be: it exists and cannot be read.
    const QString path = m_dir.filePath(QStringLiteral("folder.ini"));
    QVERIFY(QDir().mkpath(path));
    SettingsPreferencesStore store(path);
    // Unlike a missing file, one that is there but cannot be read must throw: returning no value
    // would make stored preferences look as if they had never been set.
    QVERIFY_THROWS_EXCEPTION(AppError, store.value(QStringLiteral("quelm_file_profiles_v1")));
    QVERIFY_THROWS_EXCEPTION(AppError, store.setValue(QStringLiteral("quelm_file_profiles_v1"), QStringLiteral("[]")));
}

void TestPreferences::memoryStoreFailsOnRequest()
{
    MemoryPreferencesStore store;
    QVERIFY(!store.value(QStringLiteral("k")));
    store.setValue(QStringLiteral("k"), true);
    QCOMPARE(store.value(QStringLiteral("k")), std::optional(QVariant(true)));

    store.failReads = true;
    QVERIFY_THROWS_EXCEPTION(AppError, store.value(QStringLiteral("k")));
    // failReads leaves writes alone, so this value is stored although it could not be read back at
    // this moment.
    store.setValue(QStringLiteral("k"), false);
    store.failReads = false;
    store.failWrites = true;
    QVERIFY_THROWS_EXCEPTION(AppError, store.setValue(QStringLiteral("k"), true));
    // False proves two things: the write made while reads failed was kept, and the refused write
    // of true changed nothing.
    QCOMPARE(store.value(QStringLiteral("k")), std::optional(QVariant(false)));
}

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
