/*
 * Keeps preferences either through QSettings or in a hash that lives as long as its object. The
 * persistent store holds just the INI path and opens its own QSettings for each read or write,
 * then turns a bad status into an AppError that names the place. The in-memory store raises the
 * same type of error when its flags are set.
 */
#include "preferences.h"

#include "base/errors.h"

#include <QDir>
#include <QSettings>

#include <memory>

namespace {

std::unique_ptr<QSettings> openSettings(const QString &iniFile)
{
    if (iniFile.isEmpty())
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quelm"),
                                           QStringLiteral("Quelm File"));
    return std::make_unique<QSettings>(iniFile, QSettings::IniFormat);
}

// Meant for a failed status: whatever is not a format error, NoError included, reads as denied
// access.
QString problem(QSettings::Status status)
{
    return status == QSettings::FormatError ? QStringLiteral("it is malformed") : QStringLiteral("access denied");
}

}  // namespace

SettingsPreferencesStore::SettingsPreferencesStore() = default;

SettingsPreferencesStore::SettingsPreferencesStore(QString iniFile) : m_iniFile(std::move(iniFile)) {}

std::optional<QVariant> SettingsPreferencesStore::value(const QString &key) const
{
    // A fresh QSettings each time: it reads the file again if another instance changed it.
    const auto settings = openSettings(m_iniFile);
    const QVariant stored = settings->value(key);
    // Checked before the value, so that a store that cannot be read is not taken for an absent
    // key.
    if (settings->status() != QSettings::NoError)
        throw AppError::raised(QStringLiteral("Cannot read the preferences %1: %2")
                                   .arg(QDir::toNativeSeparators(settings->fileName()), problem(settings->status())));
    if (!stored.isValid())
        return std::nullopt;
    return stored;
}

void SettingsPreferencesStore::setValue(const QString &key, const QVariant &value)
{
    const auto settings = openSettings(m_iniFile);
    settings->setValue(key, value);
    // setValue may change only what QSettings holds in memory; sync writes it out now, so that the
    // status below shows a failure while it can still be thrown.
    settings->sync();
    if (settings->status() != QSettings::NoError)
        throw AppError::raised(QStringLiteral("Cannot write the preferences %1: %2")
                                   .arg(QDir::toNativeSeparators(settings->fileName()), problem(settings->status())));
}

std::optional<QVariant> MemoryPreferencesStore::value(const QString &key) const
{
    if (failReads)
        throw AppError::raised(QStringLiteral("Cannot read the preferences"));
    const auto found = m_values.constFind(key);
    if (found == m_values.constEnd())
        return std::nullopt;
    return *found;
}

void MemoryPreferencesStore::setValue(const QString &key, const QVariant &value)
{
    if (failWrites)
        throw AppError::raised(QStringLiteral("Cannot write the preferences"));
    m_values.insert(key, value);
}
