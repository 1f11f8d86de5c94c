#pragma once

#include "remote_entry.h"

#include <QList>
#include <QString>

// Server paths always use "/", whatever the local system uses.
QString joinRemoteRaw(const QString &dir, const QString &name);  // joins, does not normalise
QString normalizeRemote(const QString &path);
QString joinRemote(const QString &dir, const QString &name);     // joins and normalises

// Listing order: folders first, then by Unicode lower-cased name in UTF-16 code-unit order.
bool remoteEntryLess(const RemoteEntry &a, const RemoteEntry &b);
void sortRemoteEntries(QList<RemoteEntry> &entries);
