#pragma once

#include "base/limits.h"
#include "byte_transport.h"
#include "copy_control.h"
#include "folder_walk.h"
#include "remote_entry.h"
#include "ssh_options.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class AbortToken;
class KnownHostsStore;
class SftpChannel;
struct HostKeyInfo;
namespace sftp {
struct Attrs;
}

// The window's one SSH connection and the SFTP channel over it. Connecting and disconnecting
// change what it holds, never the object itself.
class SftpSession : public QObject {
    Q_OBJECT
public:
    using ConfirmHostKey =
        std::function<QCoro::Task<bool>(QString host, int port, QString algorithm, QString fingerprint)>;

    static constexpr qint64 BlockSize = 65536;
    static constexpr uint32_t RequestSize = 16384;

    explicit SftpSession(KnownHostsStore *knownHosts, QObject *parent = nullptr);
    ~SftpSession() override;

    bool isConnected() const { return _ssh && _sftp; }
    // Changes with every connect and disconnect: a result obtained under another value belongs to
    // a connection that is gone.
    quint64 generation() const { return m_generation; }
    // Host, port and user that the current connection was opened with; none without one.
    struct Endpoint {
        QString host;
        int port = 0;
        QString user;
        friend bool operator==(const Endpoint &, const Endpoint &) = default;
    };
    std::optional<Endpoint> endpoint() const
    {
        return isConnected() && m_endpointGeneration == m_generation ? m_endpoint : std::nullopt;
    }

    QCoro::Task<void> connect(QString host, int port, QString user, QString password, ConfirmHostKey confirmHostKey);
    // Steps after the SSH handshake, over any byte stream: start SFTP and take the connection.
    QCoro::Task<void> connectOver(std::unique_ptr<ByteTransport> transport);
    QCoro::Task<QString> pickStartDir(QString user);
    QCoro::Task<RemoteEntries> list(QString path);
    QCoro::Task<void> remove(QString path);
    QCoro::Task<void> removeTree(QString path);
    QCoro::Task<void> rename(QString oldPath, QString newPath);
    QCoro::Task<void> mkdir(QString path);
    // Creates an empty file; an existing one is refused by the server and keeps its content.
    QCoro::Task<void> createEmptyFile(QString path);
    QCoro::Task<void> disconnect();

    QCoro::Task<void> downloadFile(QString remotePath, QString localPath, std::shared_ptr<CopyControl> control);
    QCoro::Task<void> uploadFile(QString localPath, QString remotePath, std::shared_ptr<CopyControl> control);

    static bool _modeIsDir(std::optional<uint32_t> permissions);
    static std::optional<QDateTime> _mtimeSec(const sftp::Attrs &attrs);

signals:
    // The connection ended by itself (the server closed it, keep-alives unanswered, a socket
    // error); not emitted for disconnect() or a new connect().
    void connectionLost(const QString &reason);

public:
    // Settings of the SSH layer (keep-alive interval and so on) for the next connect; tests shorten
    // them.
    const SshOptions &connectionOptions() const { return m_options; }
    void setConnectionOptions(const SshOptions &options) { m_options = options; }
    // Names one listing may hold; tests lower it.
    void setMaxListingEntries(qsizetype entries) { m_maxListingEntries = entries; }
    // "cipher / MAC" of the current connection, for reports.
    QString negotiatedAlgorithms() const;

private:
    SftpChannel &channel();
    void closeAll();
    QCoro::Task<bool> checkHostKey(QString host, int port, ConfirmHostKey confirm, HostKeyInfo key, quint64 generation);
    void abortOpening();
    QCoro::Task<bool> exists(QString path);

    std::unique_ptr<ByteTransport> _ssh;
    std::unique_ptr<SftpChannel> _sftp;
    KnownHostsStore *m_knownHosts;
    quint64 m_generation = 0;               // bumped by every connect and disconnect
    std::shared_ptr<AbortToken> m_opening;  // ends the connect that is still running
    std::optional<Endpoint> m_endpoint;
    quint64 m_endpointGeneration = 0;
    SshOptions m_options;
    qsizetype m_maxListingEntries = limits::MaxListingEntries;
};

// Server folders through the session's listing: its order (folders first, each group by name),
// its entry cap, names that are one entry each. ConnectionClosedError once the session is gone.
class ServerFolders : public FolderSource {
public:
    enum class Join { Normalised, AsGiven };
    explicit ServerFolders(SftpSession &session, Join join = Join::Normalised);
    QString join(const QString &folder, const QString &name) const override;
    QCoro::Task<QList<WalkEntry>> list(QString folder) override;

private:
    QPointer<SftpSession> m_session;
    Join m_join;
};
