/*
 * Joins the two with a slash: `app` and `token` give `app/token`.
 */
#include "keychain_entry.h"

QString keychainEntryKey(const QString &service, const QString &key)
{
    return service + QLatin1Char('/') + key;
}
