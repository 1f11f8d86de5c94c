#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// One row of a server listing.
struct RemoteEntry {
    QString name;
    bool isDir = false;
    std::optional<qint64> size;
    std::optional<QDateTime> modified;  // local time, second precision
};

Q_DECLARE_TYPEINFO(RemoteEntry, Q_RELOCATABLE_TYPE);
