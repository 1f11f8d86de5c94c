#pragma once

#include "base/lifetime.h"
#include "common/state_types.h"
#include "session/remote_entry.h"
#include "transfers/transfer_item.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

class ConnectionControl;
class HomeServices;
class LocalPaneControl;
class RemoteListing;
class ServerPaneControl;
class SftpSession;

class TransferCommand;

// The transfer queue: its entries, the header label and the timer that resets it, the list's
// scroll position; automatic clearing of finished entries, Cancel and Remove, and what a running
// copy tells the queue and the local pane.
class TransferQueue : public QObject {
    Q_OBJECT
public:
    // While a copy runs in the shown local folder, the pane reads it again this often: file sizes
    // change, the folder itself does not, so nothing else would tell it.
    static constexpr int LocalRereadMs = 500;

    TransferQueue(HomeServices &services, const LocalPaneControl &localPane);
    ~TransferQueue() override;

    const QList<std::shared_ptr<TransferItem>> &_transfers() const { return m_items; }
    // The folder and selection commands under way, oldest first.
    const QList<const TransferCommand *> &_commands() const { return m_commands; }
    const QString &_downloadStatus() const { return m_downloadStatus; }
    const QTimer *_autoClearTimer() const { return m_autoClearTimer.get(); }
    ScrollPosition *_queueScroll() const { return m_scroll.get(); }

    QString downloadStatusLabel() const;
    void checkAutoClear();
    // Both ignore an entry that is no longer in the queue, or (Cancel) no longer active, or
    // (Remove) still active.
    void cancel(TransferItem &item);
    void remove(const TransferItem &item);
    // A new entry at the end of the queue, queued.
    std::shared_ptr<TransferItem> add(TransferItem::Direction direction, QString fileName, qint64 totalBytes);
    void fail(TransferItem &item, const QString &why);
    // A folder that could not be walked: a failed entry of its own, since folders have none.
    void failFolder(TransferItem::Direction direction, const QString &name, const QString &why);
    // Waits for the entry's copy between the server and localDir, which updates the entry; an error
    // lands on the entry and is passed on. Clears the queue after it, failed or not.
    QCoro::Task<void> awaitCopy(std::shared_ptr<TransferItem> item, QString localDir, QCoro::Task<void> copying);
    void beginLocalActivity(const QString &localDir);
    void endLocalActivity(const QString &localDir);
    // Changes whenever the shown local folder should be read again.
    quint64 localFolderStamp() const { return m_localStamp; }
    // Whether an upload runs or is about to: a ↑ entry waiting or copying, or an upload command
    // between its files.
    bool uploadsRunning() const;
    void setAutoClearDuration(int milliseconds) { m_autoClearMs = milliseconds; }  // tests
    void stop();                                                                   // at teardown

    // Tests set the fields through this, then the queue says it changed.
    struct Fields {
        QList<std::shared_ptr<TransferItem>> &_transfers;
        QString &_downloadStatus;
        std::unique_ptr<QTimer> &_autoClearTimer;
    };
    void changeForTest(const std::function<void(Fields)> &change);

signals:
    void changed();
    void transferAdded(const std::shared_ptr<TransferItem> &item);
    // In a later turn after uploads may have ended, when none runs; and at teardown. Checked only
    // while something listens.
    void uploadsIdle();

private:
    friend class TransferItem;
    friend class TransferCommand;
    void transferChanged() { emit changed(); }
    void adopt(TransferItem &item) { item.m_queue = this; }
    void release(const std::shared_ptr<TransferItem> &item) { item->m_queue = nullptr; }
    void uploadsMayBeDone();
    QList<std::shared_ptr<TransferItem>>::const_iterator find(const TransferItem &item) const;

    HomeServices &m_services;
    const LocalPaneControl &m_localPane;
    QList<std::shared_ptr<TransferItem>> m_items;
    QList<const TransferCommand *> m_commands;
    QString m_downloadStatus = QStringLiteral("Download status");
    std::unique_ptr<QTimer> m_autoClearTimer;
    std::unique_ptr<ScrollPosition> m_scroll;
    int m_uploadCopies = 0;  // ↑ copies under way, a cancelled one until it has wound down
    bool m_idleCheckPosted = false;
    int m_autoClearMs = 3000;
    // The label's view of the queue: the list as last seen, and its downloads active then.
    mutable QList<std::shared_ptr<TransferItem>> m_labelList;
    mutable QList<const TransferItem *> m_activeDownloads;
    QHash<QString, int> m_localActivity;  // running copies by local folder
    QTimer m_localRereadTimer;
    quint64 m_localStamp = 0;
};

// A folder download or upload, or the upload of a selection: one command from its start to its
// end, which the queue sees, so that the moments between its files count as its direction's work.
class TransferCommand {
public:
    TransferCommand(TransferQueue &queue, TransferItem::Direction direction, QString name);
    ~TransferCommand();
    TransferCommand(const TransferCommand &) = delete;
    TransferCommand &operator=(const TransferCommand &) = delete;

    TransferItem::Direction direction() const { return m_direction; }
    const QString &name() const { return m_name; }

private:
    TransferQueue &m_queue;
    const Lifetime::Guard m_alive;
    const TransferItem::Direction m_direction;
    const QString m_name;
};

// Downloads into the local folder. A command returns when its folders are downloaded and its single
// files started; single files run side by side, folders one file at a time, depth first.
class Downloads {
public:
    Downloads(HomeServices &services, SftpSession &session, const RemoteListing &listing, LocalPaneControl &localPane,
              TransferQueue &queue);

    // The controls: each shows its own failure behind its prefix.
    QCoro::Task<void> downloadSelected();
    QCoro::Task<void> downloadEntry(RemoteEntry entry);
    QCoro::Task<void> doDownload(RemoteEntry entry);
    // One folder into localDir; a failure is thrown (the folder's failed entry says it too).
    QCoro::Task<void> downloadDir(QString remoteDir, QString localDir);

private:
    QCoro::Task<void> getSelected();
    QCoro::Task<void> getEntry(RemoteEntry entry);
    QCoro::Task<void> getFile(RemoteEntry entry);
    void start(const RemoteEntry &entry, const QString &remoteDir, const QString &localDir, const QString &localName);
    QCoro::Task<void> run(QString remotePath, QString localPath, std::shared_ptr<TransferItem> item);
    QCoro::Task<void> dirEntry(RemoteEntry entry, QString remoteDir, QString localDir, QString localName);
    void refuseBadFolderName(const QString &name, const QString &localName);
    QString localNameOf(const QString &serverName) const;  // among the current server rows
    QCoro::Task<bool> haveLocalFolder();                   // asks for one when none is set

    HomeServices &m_services;
    SftpSession &m_session;
    const RemoteListing &m_listing;
    LocalPaneControl &m_localPane;
    TransferQueue &m_queue;
};

// Uploads of local selections and drops into the current server folder, one file at a time.
class Uploads {
public:
    Uploads(HomeServices &services, SftpSession &session, const RemoteListing &listing,
            const LocalPaneControl &localPane, ServerPaneControl &serverPane, ConnectionControl &connection,
            TransferQueue &queue);

    // The controls: each shows its own failure behind its prefix.
    QCoro::Task<void> uploadSelectedLocal();
    QCoro::Task<void> dropRemote(QStringList paths);
    QCoro::Task<void> uploadPaths(QStringList paths);
    QCoro::Task<void> uploadDir(QString localDir, QString remoteDir);

private:
    QCoro::Task<void> putSelected();
    QCoro::Task<void> putDropped(QStringList paths);
    QCoro::Task<void> putPaths(QStringList paths);
    QCoro::Task<void> uploadOneFile(QString localPath, QString remotePath);

    HomeServices &m_services;
    SftpSession &m_session;
    const RemoteListing &m_listing;
    const LocalPaneControl &m_localPane;
    ServerPaneControl &m_serverPane;
    ConnectionControl &m_connection;
    TransferQueue &m_queue;
};
