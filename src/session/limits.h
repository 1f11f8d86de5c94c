#pragma once

#include "errors.h"

#include <QString>
#include <QtGlobal>

// Bounds on what a server can make the program hold or walk.
namespace limits {

// Names one listing may return; far above any real folder, low enough to keep memory in check.
constexpr qsizetype MaxListingEntries = 5'000'000;
// Bytes of a file or folder handle; the protocol allows no more.
constexpr qsizetype MaxHandleLength = 256;
// Folder levels a recursive walk (download, upload, delete) descends below its start.
constexpr int MaxFolderDepth = 64;

inline AppException tooDeep(const QString &path)
{
    return AppException(
        QStringLiteral("Folders nested deeper than %1 levels at \"%2\"").arg(QString::number(MaxFolderDepth), path));
}

inline AppException tooManyEntries(const QString &path, qsizetype cap)
{
    return AppException(QStringLiteral("The folder \"%1\" holds more than %2 entries").arg(path, QString::number(cap)));
}

}  // namespace limits
