#pragma once

#include "base/errors.h"
#include "sftp_channel.h"

#include <QByteArray>
#include <QPointer>

// An open remote file handle. Once closed it refuses further requests with "File is closed" and
// sends nothing; a channel that has gone away fails them as closed.
class SftpFile {
public:
    SftpFile(SftpChannel *channel, QByteArray handle) : m_channel(channel), m_handle(std::move(handle)) {}
    ~SftpFile() { close(); }
    SftpFile(const SftpFile &) = delete;
    SftpFile &operator=(const SftpFile &) = delete;

    QCoro::Task<sftp::Attrs> fstat() { co_return co_await channel().fstat(m_handle); }
    void read(SftpReply &reply, uint64_t offset, uint32_t length, char *dest)
    {
        channel().sendRead(reply, m_handle, offset, length, dest);
    }
    void write(SftpReply &reply, uint64_t offset, const char *data, uint32_t length)
    {
        channel().sendWrite(reply, m_handle, offset, data, length);
    }
    // Sends SSH_FXP_CLOSE without waiting; its reply is ignored.
    void close()
    {
        if (!m_closed && m_channel)
            m_channel->closeHandle(m_handle);
        m_closed = true;
    }
    bool isClosed() const { return m_closed; }

private:
    SftpChannel &channel()
    {
        if (m_closed)
            throw AppError::raised(QStringLiteral("File is closed"));
        if (!m_channel)
            throw ConnectionClosedError();
        return *m_channel;
    }

    QPointer<SftpChannel> m_channel;
    QByteArray m_handle;
    bool m_closed = false;
};
