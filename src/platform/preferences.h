#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <optional>

// The per-user preferences: a few named values that survive restarts.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;
    // None when the key is absent. Throws AppError when the store cannot be read.
    virtual std::optional<QVariant> value(const QString &key) const = 0;
    // Throws AppError when the store cannot be written.
    virtual void setValue(const QString &key, const QVariant &value) = 0;
};

// QSettings in the platform's native form: an INI file under the user's configuration folder on
// Linux, the registry on Windows. Given a file, an INI file at that path (tests).
class SettingsPreferencesStore : public PreferencesStore {
public:
    SettingsPreferencesStore();
    explicit SettingsPreferencesStore(QString iniFile);

    std::optional<QVariant> value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;

private:
    QString m_iniFile;  // empty: the native store
};

class MemoryPreferencesStore : public PreferencesStore {
public:
    std::optional<QVariant> value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;

    bool failReads = false;
    bool failWrites = false;

private:
    QHash<QString, QVariant> m_values;
};
