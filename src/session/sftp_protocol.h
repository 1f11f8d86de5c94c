#pragma once

#include "base/limits.h"
#include "base/sftp_names.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <cstring>
#include <optional>

namespace sftp {

enum PacketType : uint8_t {
    FXP_INIT = 1,
    FXP_VERSION = 2,
    FXP_OPEN = 3,
    FXP_CLOSE = 4,
    FXP_READ = 5,
    FXP_WRITE = 6,
    FXP_LSTAT = 7,
    FXP_FSTAT = 8,
    FXP_SETSTAT = 9,
    FXP_FSETSTAT = 10,
    FXP_OPENDIR = 11,
    FXP_READDIR = 12,
    FXP_REMOVE = 13,
    FXP_MKDIR = 14,
    FXP_RMDIR = 15,
    FXP_REALPATH = 16,
    FXP_STAT = 17,
    FXP_RENAME = 18,
    FXP_STATUS = 101,
    FXP_HANDLE = 102,
    FXP_DATA = 103,
    FXP_NAME = 104,
    FXP_ATTRS = 105,
};

enum StatusCode : uint32_t {
    FX_OK = 0,
    FX_EOF = 1,
    FX_NO_SUCH_FILE = 2,
    FX_PERMISSION_DENIED = 3,
    FX_FAILURE = 4,
    FX_BAD_MESSAGE = 5,
    FX_NO_CONNECTION = 6,
    FX_CONNECTION_LOST = 7,
    FX_OP_UNSUPPORTED = 8,
};

enum AttrFlags : uint32_t {
    ATTR_SIZE = 0x01,
    ATTR_UIDGID = 0x02,
    ATTR_PERMISSIONS = 0x04,
    ATTR_ACMODTIME = 0x08,
    ATTR_EXTENDED = 0x80000000u,
};

enum OpenFlags : uint32_t {
    FXF_READ = 0x01,
    FXF_WRITE = 0x02,
    FXF_APPEND = 0x04,
    FXF_CREAT = 0x08,
    FXF_TRUNC = 0x10,
    FXF_EXCL = 0x20,
};

using limits::MaxPacketLength;

struct Attrs {
    std::optional<uint64_t> size;
    std::optional<uint32_t> uid, gid;
    std::optional<uint32_t> permissions;
    std::optional<uint32_t> atime, mtime;
};

struct NameEntry {
    QString name;
    Attrs attrs;
    bool hasAttrs = false;  // false when the server sent an empty attribute record
};

class MalformedPacket {};

}  // namespace sftp

// Listings hold 100,000 of these: growing the list must move them as bytes.
Q_DECLARE_TYPEINFO(sftp::NameEntry, Q_RELOCATABLE_TYPE);

namespace sftp {

// Reads the fields of one packet; throws MalformedPacket when a field runs past the end.
class Reader {
public:
    Reader(const char *data, size_t size) : m_p(data), m_end(data + size) {}
    size_t remaining() const { return size_t(m_end - m_p); }
    uint8_t u8()
    {
        need(1);
        return uint8_t(*m_p++);
    }
    uint32_t u32()
    {
        need(4);
        auto *b = reinterpret_cast<const unsigned char *>(m_p);
        m_p += 4;
        return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    }
    uint64_t u64()
    {
        uint64_t hi = u32();
        return (hi << 32) | u32();
    }
    // A string field: returns a view into the packet.
    std::pair<const char *, uint32_t> bytes()
    {
        uint32_t n = u32();
        need(n);
        const char *s = m_p;
        m_p += n;
        return {s, n};
    }
    QByteArray byteArray()
    {
        auto [p, n] = bytes();
        return QByteArray(p, n);
    }
    // A name or path: its exact bytes survive a round trip (sftp_names.h).
    QString name()
    {
        auto [p, n] = bytes();
        return sftpnames::decode(p, n);
    }
    Attrs attrs(bool *empty = nullptr);

private:
    void need(size_t n)
    {
        if (remaining() < n)
            throw MalformedPacket{};
    }
    const char *m_p;
    const char *m_end;
};

// Builds one packet in a reusable buffer: length, type, then the fields.
class Writer {
public:
    explicit Writer(QByteArray &buf, uint8_t type) : m_buf(buf)
    {
        m_buf.resize(0);
        u32(0);
        u8(type);
    }
    Writer &u8(uint8_t v)
    {
        m_buf.append(char(v));
        return *this;
    }
    Writer &u32(uint32_t v)
    {
        char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        m_buf.append(b, 4);
        return *this;
    }
    Writer &u64(uint64_t v)
    {
        u32(uint32_t(v >> 32));
        return u32(uint32_t(v));
    }
    Writer &bytes(const char *p, uint32_t n)
    {
        u32(n);
        m_buf.append(p, n);
        return *this;
    }
    Writer &bytes(const QByteArray &b) { return bytes(b.constData(), uint32_t(b.size())); }
    Writer &name(const QString &s) { return bytes(sftpnames::encode(s)); }
    Writer &emptyAttrs() { return u32(0); }
    // Fills in the length; extra counts bytes the caller will send right behind the buffer.
    QByteArray &finish(uint32_t extra = 0)
    {
        uint32_t len = uint32_t(m_buf.size() - 4) + extra;
        char b[4] = {char(len >> 24), char(len >> 16), char(len >> 8), char(len)};
        std::memcpy(m_buf.data(), b, 4);
        return m_buf;
    }

private:
    QByteArray &m_buf;
};

}  // namespace sftp
