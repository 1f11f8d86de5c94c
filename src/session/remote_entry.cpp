/*
 * Packs listing rows into one byte buffer and unpacks them on demand. Appending writes a flags
 * byte, the name and the optional numbers at the end of the buffer and records the row's start in
 * m_rows; every reader goes from an index through that offset back to the bytes. The flags decide
 * which numbers follow, so writing and row() must keep the same field order.
 */
#include "remote_entry.h"

#include "base/sftp_names.h"

#include <algorithm>
#include <limits>

namespace {

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

// Seven bits go into each byte, lowest first, with the high bit set on all but the last: 300
// becomes 0xAC 0x02.
void putVarint(QByteArray &out, quint64 v)
{
    while (v >= 0x80) {
        out.append(char(0x80 | (v & 0x7f)));
        v >>= 7;
    }
    out.append(char(v));
}

// Moves the caller's pointer past the number, ready for the next field. There is no end check, so
// p must stand at a number written by putVarint().
quint64 getVarint(const char *&p)
{
    quint64 v = 0;
    for (int shift = 0;; shift += 7) {
        const uchar b = uchar(*p++);
        v |= quint64(b & 0x7f) << shift;
        if (!(b & 0x80))
            return v;
    }
}

}  // namespace

RemoteEntries::RemoteEntries(std::initializer_list<RemoteEntry> rows)
{
    for (const RemoteEntry &row : rows)
        append(row);
}

RemoteEntries::RemoteEntries(const QList<RemoteEntry> &rows)
{
    for (const RemoteEntry &row : rows)
        append(row);
}

RemoteEntries::Row RemoteEntries::row(uint32_t offset) const
{
    const char *p = m_data.constData() + offset;
    Row r;
    r.flags = uint8_t(*p++);
    const auto length = qsizetype(getVarint(p));
    // A view into m_data, not a copy: it holds only until the buffer changes.
    r.name = QByteArrayView(p, length);
    p += length;
    if (r.flags & HasSize)
        r.size = qint64(getVarint(p));
    if (r.flags & HasTime)
        r.mtime = uint32_t(getVarint(p));
    return r;
}

QString RemoteEntries::nameAt(qsizetype i) const
{
    const Row r = row(m_rows.at(i));
    if (r.flags & Ascii)
        return QString::fromLatin1(r.name.data(), r.name.size());
    return sftpnames::decode(r.name.data(), r.name.size());
}

bool RemoteEntries::isDirAt(qsizetype i) const
{
    // The flags are a row's first byte, so nothing else needs unpacking.
    return m_data.at(m_rows.at(i)) & IsDir;
}

std::optional<qint64> RemoteEntries::sizeAt(qsizetype i) const
{
    const Row r = row(m_rows.at(i));
    if (r.flags & HasSize)
        return r.size;
    return std::nullopt;
}

RemoteEntry RemoteEntries::at(qsizetype i) const
{
    const Row r = row(m_rows.at(i));
    RemoteEntry entry{nameAt(i), bool(r.flags & IsDir), std::nullopt, std::nullopt};
    if (r.flags & HasSize)
        entry.size = r.size;
    if (r.flags & HasTime)
        entry.modified = QDateTime::fromSecsSinceEpoch(qint64(r.mtime)).toLocalTime();
    return entry;
}

QList<RemoteEntry> RemoteEntries::toList() const
{
    QList<RemoteEntry> rows;
    rows.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        rows.append(at(i));
    return rows;
}

void RemoteEntries::appendRaw(QByteArrayView name, bool isDir, std::optional<qint64> size,
                              std::optional<uint32_t> mtime)
{
    // Taken before anything is appended, so that it points at the row's flags byte.
    m_rows.append(uint32_t(m_data.size()));
    // A file "ab" of 300 bytes without a time gets flags 2 | 8 = 10 and takes six bytes: 10, 2,
    // 'a', 'b', 0xAC, 0x02.
    m_data.append(
        char((isDir ? IsDir : 0) | (size ? HasSize : 0) | (mtime ? HasTime : 0) | (isAscii(name) ? Ascii : 0)));
    putVarint(m_data, quint64(name.size()));
    m_data.append(name.data(), name.size());
    if (size)
        putVarint(m_data, quint64(*size));
    if (mtime)
        putVarint(m_data, *mtime);
}

void RemoteEntries::append(const RemoteEntry &row)
{
    std::optional<uint32_t> mtime;
    // Times before 1970 become 0 and those too late for 32 bits become the largest value, instead
    // of wrapping round.
    if (row.modified)
        mtime = uint32_t(std::clamp<qint64>(row.modified->toSecsSinceEpoch(), 0, std::numeric_limits<uint32_t>::max()));
    appendRaw(sftpnames::encode(row.name), row.isDir, row.size, mtime);
}

void RemoteEntries::clear()
{
    m_data.clear();
    m_rows.clear();
}

void RemoteEntries::squeeze()
{
    m_data.squeeze();
    m_rows.squeeze();
}

bool RemoteEntries::operator==(const RemoteEntries &other) const
{
    if (size() != other.size())
        return false;
    // Copies that still share both buffers are equal without reading a row.
    if (m_rows.isSharedWith(other.m_rows) && m_data.isSharedWith(other.m_data))
        return true;
    for (qsizetype i = 0; i < size(); ++i) {
        const Row a = row(m_rows.at(i)), b = other.row(other.m_rows.at(i));
        // Flags are compared too, so a missing size differs from a size of 0. Offsets are not,
        // since sorting reorders m_rows but leaves m_data as it was appended.
        if (a.flags != b.flags || a.name != b.name || a.size != b.size || a.mtime != b.mtime)
            return false;
    }
    return true;
}
