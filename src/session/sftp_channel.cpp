/*
 * Turns SFTP requests into packets and hands incoming replies back to the coroutines that wait for
 * them. A request goes through begin(), which registers its SftpReply under a fresh id, then a
 * Writer on the shared m_out, then send(). Bytes from the server enter at feed(), which cuts them
 * into packets for dispatch(); that finds the reply by id, fills it and queues its waiter, and
 * resumeReady() runs the queue once the input is dealt with. Since all requests build in m_out, a
 * packet must be built and sent with no co_await in between. close() fails whatever is still
 * outstanding.
 */
#include "sftp_channel.h"

#include <QTimer>

#include <utility>

using namespace sftp;

namespace {

std::exception_ptr exception(const QString &message)
{
    return std::make_exception_ptr(AppError::raised(message));
}

// The handle of an SSH_FXP_HANDLE reply.
QByteArray handleOf(const SftpReply &reply)
{
    // A handle over the length limit falls out of the try block and ends in the same error as one
    // that runs past the packet.
    try {
        Reader r(reply.payload().constData(), size_t(reply.payload().size()));
        QByteArray handle = r.byteArray();
        if (handle.size() <= limits::MaxHandleLength)
            return handle;
    } catch (const MalformedPacket &) {
    }
    throw AppError::raised(QStringLiteral("Malformed reply"));
}

// Which reply types each request can take besides a status.
bool replyFits(uint8_t request, uint8_t reply)
{
    if (reply == FXP_STATUS)
        return true;
    switch (request) {
    case FXP_OPEN:
    case FXP_OPENDIR:
        return reply == FXP_HANDLE;
    case FXP_READ:
        return reply == FXP_DATA;
    case FXP_READDIR:
    case FXP_REALPATH:
        return reply == FXP_NAME;
    case FXP_STAT:
    case FXP_LSTAT:
    case FXP_FSTAT:
        return reply == FXP_ATTRS;
    // The remaining requests, such as WRITE, CLOSE, REMOVE, MKDIR, RMDIR and RENAME, are answered
    // by a status alone.
    default:
        return false;
    }
}

}  // namespace

// The fields have no tags, so they must be read in exactly this order, each only if its flag is
// set. With flags 0x05, for example, the next 8 bytes are the size and the 4 after them the
// permissions. Absent fields stay unset in the result, which keeps "not sent" apart from zero.
Attrs Reader::attrs(bool *empty)
{
    Attrs a;
    uint32_t flags = u32();
    if (empty)
        *empty = flags == 0;
    if (flags & ATTR_SIZE)
        a.size = u64();
    if (flags & ATTR_UIDGID) {
        a.uid = u32();
        a.gid = u32();
    }
    if (flags & ATTR_PERMISSIONS)
        a.permissions = u32();
    if (flags & ATTR_ACMODTIME) {
        a.atime = u32();
        a.mtime = u32();
    }
    // Extension pairs are read only to get past them: in a listing the next name starts right
    // behind. A huge count cannot spin for long, because each string takes at least its 4 length
    // bytes and the Reader throws when the packet runs out.
    if (flags & ATTR_EXTENDED) {
        uint32_t count = u32();
        for (uint32_t i = 0; i < count; ++i) {
            bytes();
            bytes();
        }
    }
    return a;
}

// Leaves m_done as it is, so a reply detached while a task waits on it would never wake that task;
// abandon() is the call that does.
void SftpReply::detach()
{
    if (m_channel) {
        m_channel->forget(m_id);
        m_channel = nullptr;
    }
}

void SftpReply::abandon(std::exception_ptr why)
{
    if (m_done)
        return;
    detach();
    m_done = true;
    m_error = why;
    // The waiter is taken out before the timer is set, so nothing else can resume the same handle
    // a second time.
    if (std::coroutine_handle<> waiter = std::exchange(m_waiter, nullptr))
        QTimer::singleShot(0, [waiter] { waiter.resume(); });
}

// Makes the object ready for another request. Detaching comes first, so that a reply to the
// previous request, if one is still due, cannot land in the new one.
void SftpReply::reset()
{
    detach();
    m_done = false;
    m_type = 0;
    m_status = 0;
    m_payload.resize(0);  // keeps the capacity for the next reply
    m_dest = nullptr;
    m_capacity = 0;
    m_dataLength = 0;
    m_error = nullptr;
    m_waiter = nullptr;
}

SftpChannel::SftpChannel(Output output, QObject *parent) : QObject(parent), m_output(std::move(output))
{
    m_out.reserve(1024);
    m_pending.reserve(64);
    m_ready.reserve(16);
}

SftpChannel::~SftpChannel()
{
    close(std::make_exception_ptr(ConnectionClosedError()));
}

QCoro::Task<void> SftpChannel::init()
{
    SftpReply reply;
    reply.m_request = FXP_INIT;
    if (m_closedError) {
        std::rethrow_exception(m_closedError);
    }
    // INIT and VERSION carry no request id, so this reply cannot sit in m_pending and has a slot
    // of its own. The packet sent is 9 bytes: length 5, type 1, then the version 3 as four bytes.
    m_versionReply = &reply;
    Writer w(m_out, FXP_INIT);
    w.u32(3);
    send(w);
    co_await reply.wait();
}

void SftpChannel::handleVersion(Reader &r)
{
    m_version = r.u32();
    // Extension pairs may follow; version 3 is used without them.
    if (m_version != 3)
        m_versionError = exception(QStringLiteral("Version mismatch: %1").arg(m_version));
    if (SftpReply *reply = m_versionReply) {
        m_versionReply = nullptr;
        complete(*reply);
    }
}

// Ids wrap around after 2^32 requests, skipping 0 and those still in m_pending. Abandoned requests
// count as taken too, since their late reply would otherwise be matched to a newer request.
uint32_t SftpChannel::nextId()
{
    do {
        ++m_nextId;
    } while (m_nextId == 0 || m_pending.contains(m_nextId));
    return m_nextId;
}

// On refusal the reply is already marked done with its error, so a following co_await reply.wait()
// throws at once without suspending. That is why callers await whether or not they sent anything.
// The closing error takes precedence over a version mismatch, and that over a channel whose
// VERSION has not come.
bool SftpChannel::begin(SftpReply &reply, uint8_t type)
{
    reply.reset();
    reply.m_request = type;
    std::exception_ptr refuse = m_closedError ? m_closedError : m_versionError;
    if (!refuse && m_version == 0)
        refuse = exception(QStringLiteral("SFTP channel is not ready"));
    if (refuse) {
        reply.m_done = true;
        reply.m_error = refuse;
        return false;
    }
    reply.m_id = nextId();
    reply.m_channel = this;
    m_pending.insert(reply.m_id, &reply);
    return true;
}

// The extra bytes go out straight from the caller's memory, uncopied, but are counted in the
// packet length. A write of 32768 bytes with a 4-byte handle has 25 bytes of type, id, handle,
// offset and data length, so the length field says 32793.
void SftpChannel::send(Writer &w, const char *extra, uint32_t extraLength)
{
    const QByteArray &packet = w.finish(extraLength);
    m_output(packet.constData(), packet.size());
    if (extraLength)
        m_output(extra, extraLength);
}

// The entry is set to null, not erased: dispatch() then recognises the late reply and drops it,
// whereas an id it cannot find closes the channel.
void SftpChannel::forget(uint32_t id)
{
    auto it = m_pending.find(id);
    if (it != m_pending.end())
        *it = nullptr;
}

// Only queues the waiter. Resuming it here would run foreign code in the middle of feed(), while
// dispatch() still works on a packet inside m_in. The table entry is already gone, so the back
// pointer is cleared and the reply's destructor has nothing to undo.
void SftpChannel::complete(SftpReply &reply)
{
    reply.m_done = true;
    reply.m_channel = nullptr;
    if (reply.m_waiter) {
        m_ready.push_back(reply.m_waiter);
        reply.m_waiter = nullptr;
    }
}

void SftpChannel::fail(SftpReply &reply, std::exception_ptr error)
{
    reply.m_error = error;
    complete(reply);
}

// Chunks may split or join packets anywhere. Each packet is a 4-byte length and that many bytes;
// an incomplete one stays in m_in for the next call. With a length of 5 and only 7 bytes at hand,
// the loop stops until all 9 are there.
void SftpChannel::feed(const char *data, qsizetype size)
{
    if (m_closedError)
        return;
    m_in.append(data, size);
    QPointer<SftpChannel> self(this);
    while (!m_closedError) {
        qsizetype avail = m_in.size() - m_inPos;
        if (avail < 4)
            break;
        Reader header(m_in.constData() + m_inPos, 4);
        uint32_t length = header.u32();
        // Checked before waiting for the body, so a bogus length cannot make the buffer grow
        // without bound. Refusing zero also guarantees dispatch() a type byte to read.
        if (length == 0 || length > MaxPacketLength) {
            close(exception(QStringLiteral("Malformed reply: packet length %1").arg(length)));
            break;
        }
        if (avail < qsizetype(4 + length))
            break;
        const char *packet = m_in.constData() + m_inPos + 4;
        m_inPos += 4 + length;
        if (!dispatch(packet, length))
            break;
    }
    // Removing bytes moves the unread tail to the front, so it is not done per packet, but when
    // everything is consumed or more than 64 KiB of used bytes have piled up.
    if (m_inPos > 0 && (m_inPos == m_in.size() || m_inPos > 64 * 1024)) {
        m_in.remove(0, m_inPos);
        m_inPos = 0;
    }
    if (m_closedError)
        emit faulted(errorText(m_closedError));
    resumeReady();
}

// Handles one whole packet; false when it ended the channel.
bool SftpChannel::dispatch(const char *packet, uint32_t length)
{
    Reader r(packet, length);
    uint8_t type = r.u8();
    if (type == FXP_VERSION) {
        if (!m_versionReply) {
            close(exception(QStringLiteral("Unexpected reply")));
            return false;
        }
        try {
            handleVersion(r);
        } catch (const MalformedPacket &) {
            close(exception(QStringLiteral("Malformed reply")));
            return false;
        }
        return true;
    }
    uint32_t id;
    try {
        id = r.u32();
    } catch (const MalformedPacket &) {
        close(exception(QStringLiteral("Malformed reply")));
        return false;
    }
    // The entry is erased before the reply is examined, so each id is answered at most once; a
    // second reply with the same id counts as unknown and ends the channel.
    auto it = m_pending.find(id);
    if (it == m_pending.end()) {
        close(exception(QStringLiteral("Reply for an unknown request id %1").arg(id)));
        return false;
    }
    SftpReply *reply = *it;
    m_pending.erase(it);
    if (!reply)
        return true;  // abandoned request
    // From here on the packet's boundaries and id are known to be sound, so a bad reply fails its
    // own request and the channel goes on.
    if (!replyFits(reply->m_request, type)) {
        fail(*reply, exception(QStringLiteral("Unexpected reply")));
        return true;
    }
    reply->m_type = type;
    try {
        if (type == FXP_STATUS) {
            reply->m_status = r.u32();
            // EOF is passed on as a normal result, because it is how reads and listings end. Other
            // codes become a StatusError, with an empty message if the server sent none.
            if (reply->m_status != FX_OK && reply->m_status != FX_EOF) {
                QString message = r.remaining() ? r.name() : QString();
                fail(*reply, std::make_exception_ptr(StatusError(reply->m_status, message)));
                return true;
            }
        } else if (type == FXP_DATA) {
            auto [p, n] = r.bytes();
            // The length comes from the server, so it is checked against the caller's buffer
            // before copying. Fewer bytes than requested are accepted, and dataLength() tells how
            // many came.
            if (n > reply->m_capacity) {
                fail(*reply, exception(QStringLiteral("Malformed reply: more data than requested")));
                return true;
            }
            memcpy(reply->m_dest, p, n);
            reply->m_dataLength = n;
        } else {
            reply->m_payload.resize(0);
            // Skips the type byte and the 4-byte id. The id was read successfully, so the length
            // is at least 5 and the difference cannot be negative.
            reply->m_payload.append(packet + 5, qsizetype(length) - 5);
        }
    } catch (const MalformedPacket &) {
        fail(*reply, exception(QStringLiteral("Malformed reply")));
        return true;
    }
    complete(*reply);
    return true;
}

void SftpChannel::resumeReady()
{
    if (m_ready.empty())
        return;
    // A resumed task may close or destroy this channel; nothing below touches it. The batch keeps
    // its capacity from one reply to the next, so the steady state allocates nothing.
    static std::vector<std::coroutine_handle<>> batch;
    std::vector<std::coroutine_handle<>> nested;
    // A resumed task can lead back into this function while the shared batch is still being
    // walked; the inner call then uses its own vector, as swapping the shared one would invalidate
    // the loop.
    auto &ready = batch.empty() ? batch : nested;
    ready.swap(m_ready);
    for (auto h : ready)
        h.resume();
    ready.clear();
}

// Only the first call has an effect, so the first error is the one later requests see. Waiters
// already queued in m_ready are taken along and keep the results they have; the outstanding ones
// get the error. Clearing each reply's channel pointer matters because the reply may outlive the
// channel, and its destructor would otherwise call into it.
void SftpChannel::close(std::exception_ptr why)
{
    if (m_closedError)
        return;
    m_closedError = why;
    std::vector<std::coroutine_handle<>> ready;
    ready.swap(m_ready);
    auto collect = [&](SftpReply *reply) {
        reply->m_error = why;
        reply->m_done = true;
        reply->m_channel = nullptr;
        if (reply->m_waiter) {
            ready.push_back(reply->m_waiter);
            reply->m_waiter = nullptr;
        }
    };
    for (SftpReply *reply : std::as_const(m_pending))
        if (reply)
            collect(reply);
    m_pending.clear();
    if (m_versionReply) {
        collect(m_versionReply);
        m_versionReply = nullptr;
    }
    m_in.clear();
    m_inPos = 0;
    // Resumed later so that a task never runs inside whoever is closing the channel.
    if (!ready.empty())
        QTimer::singleShot(0, [ready = std::move(ready)] {
            for (auto h : ready)
                h.resume();
        });
}

// Error statuses have already been thrown by wait(), so only the reply type is left to check.
void SftpChannel::expectStatus(const SftpReply &reply)
{
    if (reply.type() != FXP_STATUS)
        throw AppError::raised(QStringLiteral("Unexpected reply"));
}

uint32_t SftpChannel::readResult(const SftpReply &reply)
{
    return reply.type() == FXP_DATA ? reply.dataLength() : 0;
}

// The strings are taken by value and so live in the coroutine's frame, whatever becomes of the
// caller's arguments. Only RENAME uses the second one; MKDIR must carry an attribute record, sent
// here with no flags set.
QCoro::Task<void> SftpChannel::statusRequest(uint8_t type, QString a, QString b)
{
    SftpReply reply;
    if (begin(reply, type)) {
        Writer w(m_out, type);
        w.u32(reply.m_id).name(a);
        if (type == FXP_RENAME)
            w.name(b);
        else if (type == FXP_MKDIR)
            w.emptyAttrs();
        send(w);
    }
    co_await reply.wait();
    expectStatus(reply);
}

QCoro::Task<void> SftpChannel::remove(const QString &path)
{
    return statusRequest(FXP_REMOVE, path);
}

QCoro::Task<void> SftpChannel::rmdir(const QString &path)
{
    return statusRequest(FXP_RMDIR, path);
}

QCoro::Task<void> SftpChannel::mkdir(const QString &path)
{
    return statusRequest(FXP_MKDIR, path);
}

QCoro::Task<void> SftpChannel::rename(const QString &oldPath, const QString &newPath)
{
    return statusRequest(FXP_RENAME, oldPath, newPath);
}

// Paths and handles are both plain strings on the wire, so one function serves STAT and FSTAT.
QCoro::Task<Attrs> SftpChannel::attrsRequest(uint8_t type, QByteArray pathOrHandle)
{
    SftpReply reply;
    if (begin(reply, type)) {
        Writer w(m_out, type);
        w.u32(reply.m_id).bytes(pathOrHandle);
        send(w);
    }
    co_await reply.wait();
    // Needed although dispatch() checks types: a status of OK or EOF fits any request and gets
    // past wait() without an error.
    if (reply.type() != FXP_ATTRS)
        throw AppError::raised(QStringLiteral("Unexpected reply"));
    try {
        Reader r(reply.payload().constData(), size_t(reply.payload().size()));
        co_return r.attrs();
    } catch (const MalformedPacket &) {
        throw AppError::raised(QStringLiteral("Malformed reply"));
    }
}

QCoro::Task<Attrs> SftpChannel::stat(const QString &path)
{
    return attrsRequest(FXP_STAT, sftpnames::encode(path));
}

QCoro::Task<Attrs> SftpChannel::fstat(const QByteArray &handle)
{
    return attrsRequest(FXP_FSTAT, handle);
}

QCoro::Task<QString> SftpChannel::realpath(const QString &path)
{
    SftpReply reply;
    if (begin(reply, FXP_REALPATH)) {
        Writer w(m_out, FXP_REALPATH);
        w.u32(reply.m_id).name(path);
        send(w);
    }
    co_await reply.wait();
    if (reply.type() != FXP_NAME)
        throw AppError::raised(QStringLiteral("Unexpected reply"));
    try {
        Reader r(reply.payload().constData(), size_t(reply.payload().size()));
        // A reply with no names gives a null string, not an error; of several names only the first
        // is used.
        if (r.u32() < 1)
            co_return QString();
        co_return r.name();
    } catch (const MalformedPacket &) {
        throw AppError::raised(QStringLiteral("Malformed reply"));
    }
}

QCoro::Task<QByteArray> SftpChannel::open(const QString &path, uint32_t pflags)
{
    SftpReply reply;
    if (begin(reply, FXP_OPEN)) {
        Writer w(m_out, FXP_OPEN);
        w.u32(reply.m_id).name(path).u32(pflags).emptyAttrs();
        send(w);
    }
    co_await reply.wait();
    if (reply.type() != FXP_HANDLE)
        throw AppError::raised(QStringLiteral("Unexpected reply"));
    co_return handleOf(reply);
}

// Registers the id with no reply object, exactly as an abandoned request looks, so that dispatch()
// swallows the answer. On a channel that cannot send, it does nothing.
void SftpChannel::closeHandle(const QByteArray &handle)
{
    if (m_closedError || m_versionError || m_version == 0)
        return;
    uint32_t id = nextId();
    m_pending.insert(id, nullptr);  // nobody waits; the reply is dropped
    Writer w(m_out, FXP_CLOSE);
    w.u32(id).bytes(handle);
    send(w);
}

QCoro::Task<QList<NameEntry>> SftpChannel::readDirectory(const QString &path, qsizetype maxEntries, qsizetype maxBytes)
{
    QList<NameEntry> entries;
    // Capturing the list by reference works because it lives in this coroutine's frame, which
    // waits for the reading to finish. If that fails, the names collected so far are discarded
    // with the frame.
    NameSink sink = [&entries](QByteArrayView name, const Attrs &attrs, bool hasAttrs) {
        entries.append(NameEntry{sftpnames::decode(name.data(), name.size()), attrs, hasAttrs});
    };
    auto reading = readDirectoryInto(path, std::move(sink), maxEntries, maxBytes);
    co_await std::move(reading);
    co_return entries;
}

QCoro::Task<void> SftpChannel::readDirectoryInto(const QString &path, NameSink sink, qsizetype maxEntries,
                                                 qsizetype maxBytes)
{
    // Taken before the first wait: a disconnect may delete the channel while a reply is awaited,
    // and a reply that had already come is still handed over after that. Nothing of the channel
    // is touched once it is gone.
    const QPointer<SftpChannel> self(this);
    SftpReply reply;
    if (begin(reply, FXP_OPENDIR)) {
        Writer w(m_out, FXP_OPENDIR);
        w.u32(reply.m_id).name(path);
        send(w);
    }
    co_await reply.wait();
    if (reply.type() != FXP_HANDLE)
        throw AppError::raised(QStringLiteral("Unexpected reply"));
    const QByteArray handle = handleOf(reply);

    qsizetype entries = 0, bytes = 0;
    std::exception_ptr error;
    // Every failure from here on, including one thrown by the sink, is held in `error` so that the
    // handle is closed on all paths before it is rethrown. The sink may have received names by
    // then.
    try {
        for (;;) {
            if (!self)
                throw ConnectionClosedError();
            if (begin(reply, FXP_READDIR)) {
                Writer w(m_out, FXP_READDIR);
                w.u32(reply.m_id).bytes(handle);
                send(w);
            }
            co_await reply.wait();
            if (reply.type() == FXP_STATUS)
                break;  // SSH_FX_EOF, or OK from a lenient server
            Reader r(reply.payload().constData(), size_t(reply.payload().size()));
            uint32_t count = r.u32();
            if (count == 0)
                break;  // an empty NAME ends a listing too, or a server could send them forever
            for (uint32_t i = 0; i < count; ++i) {
                // Tested before decoding, so a listing of exactly maxEntries passes and the next
                // name fails it.
                if (entries >= maxEntries)
                    throw limits::tooManyEntries(path, maxEntries);
                // The difference in remaining() after the entry is its full size in the packet,
                // including the long name and extensions that are not kept.
                const size_t start = r.remaining();
                const auto [name, length] = r.bytes();
                r.bytes();  // the long name is for humans; nothing here reads it
                bool empty = false;
                const Attrs attrs = r.attrs(&empty);
                bytes += limits::listingBytes(qsizetype(start - r.remaining()), length, sizeof(NameEntry));
                if (bytes > maxBytes)
                    throw limits::listingTooLarge(path, maxBytes);
                ++entries;
                // The view points into the reply's payload, which the next READDIR overwrites; a
                // sink that keeps the name has to copy it.
                sink(QByteArrayView(name, length), attrs, !empty);
            }
        }
    } catch (const MalformedPacket &) {
        error = exception(QStringLiteral("Malformed reply"));
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        closeHandle(handle);
    if (error)
        std::rethrow_exception(error);
}

void SftpChannel::sendRead(SftpReply &reply, const QByteArray &handle, uint64_t offset, uint32_t length, char *dest)
{
    if (!begin(reply, FXP_READ))
        return;
    // Set after begin(), whose reset clears both, and before the packet goes out, so that they are
    // in place when the data arrives.
    reply.m_dest = dest;
    reply.m_capacity = length;
    Writer w(m_out, FXP_READ);
    w.u32(reply.m_id).bytes(handle).u64(offset).u32(length);
    send(w);
}

void SftpChannel::sendWrite(SftpReply &reply, const QByteArray &handle, uint64_t offset, const char *data,
                            uint32_t length)
{
    if (!begin(reply, FXP_WRITE))
        return;
    Writer w(m_out, FXP_WRITE);
    // The last field is the length prefix of the data string, whose bytes send() puts right behind
    // the packet.
    w.u32(reply.m_id).bytes(handle).u64(offset).u32(length);
    send(w, data, length);
}
