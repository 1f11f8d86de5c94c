/*
 * Returns the key unchanged, so the service has no effect here.
 */
#include "keychain_entry.h"

QString keychainEntryKey(const QString &, const QString &key)
{
    return key;
}
