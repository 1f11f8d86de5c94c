#pragma once

#include "base/errors.h"
#include "base/limits.h"
#include "sftp_protocol.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <vector>

class SftpChannel;

// One outstanding request. It lives in the frame of the coroutine that sent it, so no reply needs
// an allocation of its own; destroying it before the reply came makes the channel drop that reply.
class SftpReply {
public:
    SftpReply() = default;
    SftpReply(const SftpReply &) = delete;
    SftpReply &operator=(const SftpReply &) = delete;
    ~SftpReply() { detach(); }

    struct Awaiter {
        SftpReply *reply;
        bool await_ready() const noexcept { return reply->m_done; }
        void await_suspend(std::coroutine_handle<> h) const noexcept { reply->m_waiter = h; }
        void await_resume() const
        {
            if (reply->m_error)
                std::rethrow_exception(reply->m_error);
        }
    };
    // co_await reply.wait(): throws the request's error; otherwise the reply is in the fields below.
    Awaiter wait() { return Awaiter{this}; }

    bool done() const { return m_done; }
    uint8_t type() const { return m_type; }
    uint32_t status() const { return m_status; }
    const QByteArray &payload() const { return m_payload; }  // fields after the id
    uint32_t dataLength() const { return m_dataLength; }

    // Leaves the channel's table; a reply that still comes is dropped.
    void detach();
    // Gives up on the request: a reply that still comes is dropped, and a task waiting for this
    // one resumes from the event loop with the error. Does nothing once the reply is complete.
    void abandon(std::exception_ptr why);

private:
    friend class SftpChannel;
    void reset();

    SftpChannel *m_channel = nullptr;
    uint32_t m_id = 0;
    uint8_t m_request = 0;
    bool m_done = false;
    uint8_t m_type = 0;
    uint32_t m_status = 0;
    QByteArray m_payload;
    char *m_dest = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_dataLength = 0;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_waiter;
};

// The program's SFTP version 3 client over a byte stream: a packet codec and a multiplexer that
// matches replies to requests by id, so that any number of tasks can have requests outstanding.
// It knows nothing of SSH: bytes go out through the output function and come in through feed().
class SftpChannel : public QObject {
    Q_OBJECT
public:
    using Output = std::function<void(const char *data, qsizetype size)>;

    explicit SftpChannel(Output output, QObject *parent = nullptr);
    ~SftpChannel() override;

    // Sends SSH_FXP_INIT (version 3, no extensions) and waits for SSH_FXP_VERSION. A server that
    // names another version leaves the channel failing every request with "Version mismatch: N".
    QCoro::Task<void> init();
    uint32_t serverVersion() const { return m_version; }

    // Bytes from the server.
    void feed(const char *data, qsizetype size);
    // Ends the channel: every outstanding request, and every later one, fails with the error.
    void close(std::exception_ptr why);
    bool isClosed() const { return bool(m_closedError); }

    // Single requests.
    QCoro::Task<sftp::Attrs> stat(const QString &path);
    QCoro::Task<QString> realpath(const QString &path);
    // Fails beyond maxEntries names or maxBytes as limits::listingBytes counts them, so that an
    // endless or bloated listing cannot exhaust memory.
    QCoro::Task<QList<sftp::NameEntry>> readDirectory(const QString &path,
                                                      qsizetype maxEntries = limits::MaxListingEntries,
                                                      qsizetype maxBytes = limits::MaxListingBytes);
    // The same, handing each name to `sink` as it is decoded, so that no reply is kept: the name's
    // bytes (a view into the reply), its attributes and whether the server sent any.
    using NameSink = std::function<void(QByteArrayView name, const sftp::Attrs &attrs, bool hasAttrs)>;
    QCoro::Task<void> readDirectoryInto(const QString &path, NameSink sink,
                                        qsizetype maxEntries = limits::MaxListingEntries,
                                        qsizetype maxBytes = limits::MaxListingBytes);
    QCoro::Task<void> remove(const QString &path);
    QCoro::Task<void> rmdir(const QString &path);
    QCoro::Task<void> mkdir(const QString &path);
    QCoro::Task<void> rename(const QString &oldPath, const QString &newPath);
    QCoro::Task<QByteArray> open(const QString &path, uint32_t pflags);
    QCoro::Task<sftp::Attrs> fstat(const QByteArray &handle);
    // Sends SSH_FXP_CLOSE without waiting; its reply, or its failure, is ignored.
    void closeHandle(const QByteArray &handle);

    // Pipelined reads and writes: the reply object must outlive the request or detach first.
    // A DATA reply is copied straight into dest, which must hold length bytes.
    void sendRead(SftpReply &reply, const QByteArray &handle, uint64_t offset, uint32_t length, char *dest);
    void sendWrite(SftpReply &reply, const QByteArray &handle, uint64_t offset, const char *data, uint32_t length);

    // Turns a finished reply into an error unless it is a status OK or EOF.
    static void expectStatus(const SftpReply &reply);
    // For a read: the bytes received, 0 for a status EOF or OK; throws on other statuses.
    static uint32_t readResult(const SftpReply &reply);

    size_t outstanding() const { return m_pending.size(); }

signals:
    // The server broke the protocol (a reply that cannot be matched or read) and the channel
    // ended itself with that error.
    void faulted(const QString &reason);

private:
    friend class SftpReply;
    // Registers the reply and starts its packet in m_out; false when the channel cannot send, in
    // which case the reply has already failed.
    bool begin(SftpReply &reply, uint8_t type);
    void send(sftp::Writer &w, const char *extra = nullptr, uint32_t extraLength = 0);
    uint32_t nextId();
    void forget(uint32_t id);
    bool dispatch(const char *packet, uint32_t length);
    void complete(SftpReply &reply);
    void fail(SftpReply &reply, std::exception_ptr error);
    void resumeReady();
    void handleVersion(sftp::Reader &r);
    QCoro::Task<void> statusRequest(uint8_t type, QString a, QString b = {});
    QCoro::Task<sftp::Attrs> attrsRequest(uint8_t type, QByteArray pathOrHandle);

    Output m_output;
    QByteArray m_in;
    qsizetype m_inPos = 0;
    QByteArray m_out;                        // the packet being built
    QHash<uint32_t, SftpReply *> m_pending;  // null: the request was abandoned
    uint32_t m_nextId = 0;
    std::exception_ptr m_closedError;
    std::exception_ptr m_versionError;
    uint32_t m_version = 0;
    SftpReply *m_versionReply = nullptr;
    std::vector<std::coroutine_handle<>> m_ready;
};
