#pragma once

#include "base/errors.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>

// Bounds on what a server can make the program hold or walk.
namespace limits {

// Names one listing may return; far above any real folder, low enough to keep memory in check.
constexpr qsizetype MaxListingEntries = 5'000'000;
// What one listing may hold in memory, as counted by listingBytes(): a million entries with long
// names fit; a server sending huge names fails here instead of exhausting memory.
constexpr qsizetype MaxListingBytes = qsizetype(512) << 20;
// Bytes of a file or folder handle; the protocol allows no more.
constexpr qsizetype MaxHandleLength = 256;
// Folder levels a recursive walk (download, upload, delete) descends below its start.
constexpr int MaxFolderDepth = 64;
// One SFTP packet; real servers send at most a little over 32 KiB of data in one.
constexpr uint32_t MaxPacketLength = 256 * 1024;
// What the server may send before its SSH identification line, and the line itself.
constexpr qsizetype MaxIdentificationBytes = 10'240;
// The update manifest is small; a server that sends more than this is not an update server.
constexpr qsizetype MaxManifestBytes = 1024 * 1024;

inline AppError tooDeep(const QString &path)
{
    return AppError::raised(
        QStringLiteral("Folders nested deeper than %1 levels at \"%2\"").arg(QString::number(MaxFolderDepth), path));
}

inline AppError tooManyEntries(const QString &path, qsizetype cap)
{
    return AppError::raised(
        QStringLiteral("The folder \"%1\" holds more than %2 entries").arg(path, QString::number(cap)));
}

// One entry's share of a listing, counted generously: its bytes on the wire (name, long name,
// attributes), a decoded record and its name twice as UTF-16. A kept row holds far less (its name's
// bytes and a few more), but the count, and so the cap, stays what it has always been.
constexpr qsizetype listingBytes(qsizetype wireBytes, qsizetype nameLength, qsizetype recordSize)
{
    return wireBytes + recordSize + 2 * nameLength * qsizetype(sizeof(char16_t));
}

inline AppError listingTooLarge(const QString &path, qsizetype cap)
{
    const QString size =
        cap % (qsizetype(1) << 20) == 0 ? QStringLiteral("%1 MiB").arg(cap >> 20) : QStringLiteral("%1 bytes").arg(cap);
    return AppError::raised(
        QStringLiteral("The folder \"%1\" holds more than %2 of names and attributes").arg(path, size));
}

}  // namespace limits
