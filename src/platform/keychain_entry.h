#pragma once

#include <QString>

// The name the credential store keeps an entry of `service` under. QtKeychain names a Windows
// credential by the key alone, so there the service goes into the name (keychain_entry_windows),
// so that stores of different services keep apart; elsewhere the store keeps the two apart itself
// (keychain_entry_posix).
QString keychainEntryKey(const QString &service, const QString &key);
