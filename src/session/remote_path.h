#pragma once

#include "remote_entry.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// Server paths always use "/", whatever the local system uses.
QString joinRemoteRaw(const QString &dir, const QString &name);  // joins, does not normalise
QString normalizeRemote(const QString &path);
QString joinRemote(const QString &dir, const QString &name);  // joins and normalises

// Listing order: folders first, then by Unicode lower-cased name in UTF-16 code-unit order.
bool remoteEntryLess(const RemoteEntry &a, const RemoteEntry &b);
// Sorts stably in that order, letting the event loop run between slices of a few milliseconds
// so that a folder of 100,000 names never stalls the window.
QCoro::Task<void> sortRemoteEntries(RemoteEntries &entries);
