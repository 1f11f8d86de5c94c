#include "sftp_session.h"

#include "folder_walk.h"
#include "local_source.h"
#include "local_target.h"
#include "next_turn.h"
#include "platform/known_hosts.h"
#include "remote_path.h"
#include "sftp_channel.h"
#include "sftp_file.h"
#include "ssh_connection.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>

using namespace sftp;

namespace {

// A task of the session may resume after the session is gone (its window closed meanwhile);
// it must then touch nothing of it.
void ensureAlive(const QPointer<SftpSession> &self)
{
    if (!self)
        throw ConnectionClosedError();
}

// The answer for a host key whose connect has been given up.
QCoro::Task<bool> refused()
{
    co_return false;
}

// Thrown into a copy that Cancel woke while it waited for the server.
struct CopyCancelled {};

// While a copy runs, Cancel abandons the requests it waits for: a server that has stopped
// answering cannot hold it.
template<size_t N>
std::function<void()> abandonOnCancel(SftpReply (&replies)[N])
{
    return [&replies] {
        for (SftpReply &reply : replies)
            reply.abandon(std::make_exception_ptr(CopyCancelled()));
    };
}

void closeLocal(LocalSource &source)
{
    source.close();
}

void closeLocal(LocalTarget &target)
{
    target.discard();  // after a commit there is nothing left to remove
}

void appendRow(RemoteEntries &rows, QByteArrayView name, const Attrs &attrs)
{
    std::optional<qint64> size;
    if (attrs.size)
        size = qint64(*attrs.size);
    rows.appendRaw(name, SftpSession::_modeIsDir(attrs.permissions), size, attrs.mtime);
}

// The end of a copy, whatever happened: the status, then both files closed (the remote one
// without waiting), then the error passed on unchanged.
template<typename Local>
void endCopy(CopyControl::Run &run, Local &local, std::optional<SftpFile> &remote, std::exception_ptr error)
{
    run.ended(bool(error));
    closeLocal(local);
    if (remote)
        remote->close();
    if (error)
        std::rethrow_exception(error);
}

}  // namespace

SftpSession::SftpSession(KnownHostsStore *knownHosts, QObject *parent) : QObject(parent), m_knownHosts(knownHosts) {}

SftpSession::~SftpSession()
{
    abortOpening();
    closeAll();
}

void SftpSession::abortOpening()
{
    if (const std::shared_ptr<AbortToken> opening = std::exchange(m_opening, nullptr))
        opening->abort();
}

SftpChannel &SftpSession::channel()
{
    if (!_sftp)
        throw NotConnectedError();
    return *_sftp;
}

void SftpSession::closeAll()
{
    // Both objects may be on the call stack (a task resumed from their data handler), so they
    // are deleted from the event loop, after closing.
    if (_sftp) {
        _sftp->close(std::make_exception_ptr(ConnectionClosedError()));
        _sftp.release()->deleteLater();
    }
    if (_ssh) {
        _ssh->onData = nullptr;
        _ssh->onClosed = nullptr;
        _ssh->close();
        _ssh.release()->deleteLater();
    }
}

QString SftpSession::negotiatedAlgorithms() const
{
    if (auto *ssh = qobject_cast<SshConnection *>(_ssh.get()))
        return ssh->negotiatedCipher() + QStringLiteral(" / ") + ssh->negotiatedMac();
    return {};
}

QCoro::Task<bool> SftpSession::checkHostKey(QString host, int port, ConfirmHostKey confirm, HostKeyInfo key,
                                            quint64 generation)
{
    if (std::optional<KnownHostEntry> known = m_knownHosts->find(host, port)) {
        if (known->algorithm == key.algorithm && known->key == key.blob)
            co_return true;
        throw AppError::raised(QStringLiteral("The host key of %1 port %2 has changed (now %3 %4); "
                                              "the connection was refused")
                                   .arg(host, QString::number(port), key.algorithm, key.fingerprint));
    }
    if (!confirm)
        co_return false;
    const QPointer<SftpSession> self(this);
    bool yes = co_await confirm(host, port, key.algorithm, key.fingerprint);
    // An answer that comes after a disconnect or a newer connect is no longer asked for.
    if (!self || generation != m_generation)
        co_return false;
    if (yes)
        m_knownHosts->add(host, port, KnownHostEntry{key.algorithm, key.blob});
    co_return yes;
}

QCoro::Task<void> SftpSession::connect(QString host, int port, QString user, QString password,
                                       ConfirmHostKey confirmHostKey)
{
    abortOpening();
    closeAll();
    const quint64 generation = ++m_generation;
    const auto token = std::make_shared<AbortToken>();
    m_opening = token;
    const QPointer<SftpSession> self(this);
    HostKeyCheck check = [self, generation, host, port, confirmHostKey](const HostKeyInfo &key) {
        if (!self || self->m_generation != generation)
            return refused();
        return self->checkHostKey(host, port, confirmHostKey, key, generation);
    };
    // Named before awaiting: GCC 12 mishandles temporaries with destructors inside co_await.
    auto opening = SshConnection::open(host, port, user, password, check, m_options, token);
    std::unique_ptr<SshConnection> connection;
    try {
        connection = co_await std::move(opening);
    } catch (...) {
        if (!self || generation != m_generation)
            throw ConnectionClosedError();
        m_opening.reset();
        throw;
    }
    if (!self || generation != m_generation) {
        connection->close();
        throw ConnectionClosedError();
    }
    m_endpoint = Endpoint{host, port, user};
    m_endpointGeneration = generation;
    co_await connectOver(std::move(connection));
}

QCoro::Task<void> SftpSession::connectOver(std::unique_ptr<ByteTransport> transport)
{
    const quint64 generation = m_generation;
    ByteTransport *t = transport.get();
    auto channel = std::make_unique<SftpChannel>([t](const char *data, qsizetype size) { t->write(data, size); });
    SftpChannel *ch = channel.get();
    t->onData = [ch](const char *data, qsizetype size) { ch->feed(data, size); };
    const QPointer<SftpSession> owner(this);
    // Only the connection the session holds now is news to its owner.
    const auto lost = [ch, owner, generation](const QString &reason) {
        if (owner && owner->m_generation == generation && owner->_sftp.get() == ch)
            emit owner->connectionLost(reason);
    };
    t->onClosed = [ch, lost](const QString &reason) {
        ch->close(std::make_exception_ptr(ConnectionClosedError(reason)));
        lost(reason);
    };
    // A reply the channel cannot match ends it for good: the connection is as good as lost.
    QObject::connect(ch, &SftpChannel::faulted, this, lost, Qt::QueuedConnection);
    // Disconnect, a newer connect or the session's end close the stream under the version
    // exchange too.
    if (!m_opening)
        m_opening = std::make_shared<AbortToken>();
    const std::shared_ptr<AbortToken> token = m_opening;
    token->setHook([t, ch] {
        ch->close(std::make_exception_ptr(ConnectionClosedError()));
        t->close();
    });
    // A server that never answers the version request fails the connect instead of holding it.
    QTimer initDeadline;
    initDeadline.setSingleShot(true);
    const std::chrono::milliseconds limit = m_options.stepTimeout;
    QObject::connect(&initDeadline, &QTimer::timeout, [ch, limit] {
        ch->close(std::make_exception_ptr(
            AppError(SshConnection::stepTimedOut(QStringLiteral("waiting for the SFTP server to start"), limit))));
    });
    initDeadline.start(limit);
    const QPointer<SftpSession> self(this);
    std::exception_ptr error;
    try {
        co_await ch->init();
    } catch (const AppError &e) {
        // A version mismatch keeps the channel: its requests fail with that error.
        if (!e.isRaised() || ch->isClosed())
            error = std::current_exception();
    } catch (...) {
        error = std::current_exception();
    }
    initDeadline.stop();
    token->clearHook();
    if (!error && (!self || generation != m_generation))
        error = std::make_exception_ptr(ConnectionClosedError());
    if (self && m_opening == token)
        m_opening.reset();
    if (error) {
        t->onData = nullptr;
        t->onClosed = nullptr;
        t->close();
        transport.release()->deleteLater();
        channel.release()->deleteLater();
        std::rethrow_exception(error);
    }
    closeAll();  // another connect may have finished meanwhile
    _ssh = std::move(transport);
    _sftp = std::move(channel);
}

QCoro::Task<void> SftpSession::disconnect()
{
    ++m_generation;
    abortOpening();
    closeAll();
    co_return;
}

QCoro::Task<bool> SftpSession::exists(QString path)
{
    try {
        co_await channel().stat(path);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<QString> SftpSession::pickStartDir(QString user)
{
    if (!_sftp)
        co_return QStringLiteral("/");
    const QPointer<SftpSession> self(this);
    try {
        QString real = co_await channel().realpath(QStringLiteral("."));
        if (!real.isEmpty())
            co_return real;
    } catch (...) {
    }
    if (!self)
        co_return QStringLiteral("/");
    if (user == QLatin1String("root") && co_await exists(QStringLiteral("/root")))
        co_return QStringLiteral("/root");
    QString home = QStringLiteral("/home/") + user;
    if (self && co_await exists(home))
        co_return home;
    co_return QStringLiteral("/");
}

bool SftpSession::_modeIsDir(std::optional<uint32_t> permissions)
{
    return permissions && (*permissions & 0xF000) == 0x4000;
}

std::optional<QDateTime> SftpSession::_mtimeSec(const Attrs &attrs)
{
    if (!attrs.mtime)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(qint64(*attrs.mtime)).toLocalTime();
}

QCoro::Task<RemoteEntries> SftpSession::list(QString path)
{
    const QPointer<SftpSession> self(this);
    try {
        co_await channel().stat(path);
    } catch (const NotConnectedError &) {
        throw;
    } catch (const std::exception &e) {
        throw AppError::raised(QStringLiteral("Could not read \"%1\": %2").arg(path, errorText(e)));
    }
    ensureAlive(self);
    // Rows are made as the replies come, so that a reply is gone once it is read. The rare entry
    // that comes without attributes waits for its own stat below.
    RemoteEntries rows;
    QList<QByteArray> withoutAttrs;
    SftpChannel::NameSink sink = [&rows, &withoutAttrs](QByteArrayView name, const Attrs &attrs, bool hasAttrs) {
        // A name with "/" is not one entry of this folder: a careful client never follows it.
        if (name.isEmpty() || name == "." || name == ".." || name.contains('/'))
            return;
        if (!hasAttrs)
            withoutAttrs.append(name.toByteArray());
        else
            appendRow(rows, name, attrs);
    };
    auto reading = channel().readDirectoryInto(path, std::move(sink), m_maxListingEntries);
    co_await std::move(reading);
    for (const QByteArray &name : std::as_const(withoutAttrs)) {
        Attrs attrs;
        try {
            ensureAlive(self);
            attrs = co_await channel().stat(joinRemote(path, sftpnames::decode(name)));
        } catch (...) {
            continue;
        }
        appendRow(rows, name, attrs);
    }
    rows.squeeze();
    co_await sortRemoteEntries(rows);
    co_return rows;
}

QCoro::Task<void> SftpSession::remove(QString path)
{
    co_await channel().remove(path);
}

QCoro::Task<void> SftpSession::rename(QString oldPath, QString newPath)
{
    co_await channel().rename(oldPath, newPath);
}

QCoro::Task<void> SftpSession::mkdir(QString path)
{
    co_await channel().mkdir(path);
}

QCoro::Task<void> SftpSession::createEmptyFile(QString path)
{
    // The handle is closed on the channel it was opened on, whatever the session holds later.
    const QPointer<SftpChannel> opener(&channel());
    QByteArray handle = co_await opener->open(path, FXF_WRITE | FXF_CREAT | FXF_EXCL);
    SftpFile(opener.data(), std::move(handle)).close();
}

QCoro::Task<void> SftpSession::removeTree(QString path)
{
    const QPointer<SftpSession> self(this);
    ServerFolders server(*this, ServerFolders::Join::AsGiven);
    WalkSteps steps;
    steps.enter = [self](const WalkFolder &folder) -> QCoro::Task<bool> {
        ensureAlive(self);
        try {
            co_await self->channel().remove(folder.path);
            co_return false;
        } catch (...) {
            // Not a file: a folder, emptied first. Any other cause shows in the listing.
        }
        co_return true;
    };
    steps.entry = [self](const WalkFolder &, const WalkEntry &, QString child) -> QCoro::Task<void> {
        ensureAlive(self);
        co_await self->channel().remove(child);
    };
    steps.leave = [self](const WalkFolder &folder) -> QCoro::Task<void> {
        ensureAlive(self);
        co_await self->channel().rmdir(folder.path);
    };
    auto walking = walkFolders(server, WalkFolder{path}, std::move(steps));
    co_await std::move(walking);
}

QCoro::Task<void> SftpSession::downloadFile(QString remotePath, QString localPath, std::shared_ptr<CopyControl> control)
{
    std::optional<SftpFile> remote;
    // The old file stays as it is until the whole copy is on disk.
    LocalTarget local(localPath);
    SftpReply replies[BlockSize / RequestSize];
    CopyControl::Run run(*control, abandonOnCancel(replies));
    std::exception_ptr error;
    try {
        // The handle belongs to the channel it was opened on, whatever the session holds later.
        const QPointer<SftpChannel> opener(&channel());
        QByteArray handle = co_await opener->open(remotePath, FXF_READ);
        remote.emplace(opener.data(), std::move(handle));
        Attrs attrs = co_await remote->fstat();
        const qint64 expected = attrs.size ? qint64(*attrs.size) : 0;
        run.starting(expected);
        local.open();

        std::unique_ptr<char[]> block(new char[BlockSize]);
        qint64 offset = 0;
        for (;;) {
            if (control->cancelRequested()) {
                run.cancelled();
                break;
            }
            for (qsizetype i = 0; i < BlockSize / RequestSize; ++i)
                remote->read(replies[i], uint64_t(offset + i * RequestSize), RequestSize,
                             block.get() + i * RequestSize);
            qint64 got = 0;
            bool shortReply = false;
            for (SftpReply &reply : replies) {
                if (shortReply) {
                    reply.detach();  // behind the end of this block
                    continue;
                }
                co_await reply.wait();
                uint32_t n = SftpChannel::readResult(reply);
                got += n;
                shortReply = n < RequestSize;
            }
            if (got == 0)
                break;
            local.write(block.get(), got);
            offset += got;
            run.blockDone(offset, expected);
        }
        if (!control->cancelRequested())
            co_await local.commit();
    } catch (const CopyCancelled &) {
        run.cancelled();
    } catch (...) {
        error = std::current_exception();
    }
    endCopy(run, local, remote, error);
}

QCoro::Task<void> SftpSession::uploadFile(QString localPath, QString remotePath, std::shared_ptr<CopyControl> control)
{
    std::optional<SftpFile> remote;
    LocalSource local(localPath);
    SftpReply replies[BlockSize / RequestSize];
    CopyControl::Run run(*control, abandonOnCancel(replies));
    std::exception_ptr error;
    try {
        channel();
        // The local file is opened before the remote one is truncated.
        local.open();
        const qint64 expected = local.size();
        run.starting(expected);
        // The handle belongs to the channel it was opened on, whatever the session holds later.
        const QPointer<SftpChannel> opener(&channel());
        QByteArray handle = co_await opener->open(remotePath, FXF_CREAT | FXF_WRITE | FXF_TRUNC);
        remote.emplace(opener.data(), std::move(handle));

        std::unique_ptr<char[]> block(new char[BlockSize]);
        qint64 offset = 0;
        for (;;) {
            if (control->cancelRequested()) {
                run.cancelled();
                break;
            }
            const qint64 got = local.read(block.get(), BlockSize);
            if (got == 0)
                break;
            qsizetype pieces = 0;
            for (qint64 at = 0; at < got; at += RequestSize)
                remote->write(replies[pieces++], uint64_t(offset + at), block.get() + at,
                              uint32_t(std::min<qint64>(RequestSize, got - at)));
            for (qsizetype i = 0; i < pieces; ++i) {
                co_await replies[i].wait();
                SftpChannel::expectStatus(replies[i]);
            }
            offset += got;
            run.blockDone(offset, expected);
        }
    } catch (const CopyCancelled &) {
        run.cancelled();
    } catch (...) {
        error = std::current_exception();
    }
    endCopy(run, local, remote, error);
}

ServerFolders::ServerFolders(SftpSession &session, Join join) : m_session(&session), m_join(join) {}

QString ServerFolders::join(const QString &folder, const QString &name) const
{
    return m_join == Join::AsGiven ? joinRemoteRaw(folder, name) : joinRemote(folder, name);
}

QCoro::Task<QList<WalkEntry>> ServerFolders::list(QString folder)
{
    if (!m_session)
        throw ConnectionClosedError();
    auto listing = m_session->list(folder);
    const RemoteEntries rows = co_await std::move(listing);
    QList<WalkEntry> entries;
    entries.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const bool isDir = rows.isDirAt(i);
        entries.append(WalkEntry{rows.nameAt(i), isDir, !isDir, false, rows.sizeAt(i).value_or(0)});
    }
    co_return entries;
}
