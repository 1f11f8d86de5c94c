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

    const QList<std::shared_ptr<TransferItem>> &_transfers() const { return m_items; }
    const QString &_downloadStatus() const { return m_downloadStatus; }
    const QTimer *_autoClearTimer() const { return m_autoClearTimer.get(); }
    ScrollPosition *_queueScroll() const { return m_scroll.get(); }

    QString downloadStatusLabel() const;
    void checkAutoClear();
    void cancel(int index);
    void remove(int index);
    void append(const std::shared_ptr<TransferItem> &item);
    void fail(TransferItem &item, const QString &why);
    // A folder that could not be walked: a failed entry of its own, since folders have none.
    void failFolder(TransferItem::Direction direction, const QString &name, const QString &why);
    // The control of a copy that this entry shows: its progress redraws the row.
    std::shared_ptr<CopyControl> controlFor(const std::shared_ptr<TransferItem> &item);
    // Waits for the entry's copy between the server and localDir; the outcome, or the error, lands on
    // the entry, and the error is passed on. Clears the queue after it, failed or not.
    QCoro::Task<void> awaitCopy(std::shared_ptr<TransferItem> item, QString localDir, QCoro::Task<void> copying);
    void beginLocalActivity(const QString &localDir);
    void endLocalActivity(const QString &localDir);
    // Changes whenever the shown local folder should be read again.
    quint64 localFolderStamp() const { return m_localStamp; }
    // Whether an upload runs or is about to: a ↑ entry waiting or copying, or an upload command
    // between its files (it holds an UploadHold).
    bool uploadsRunning() const;
    // Calls `then` once, in a later turn in which no upload runs, or at teardown.
    void whenUploadsDone(std::function<void()> then);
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

private:
    friend class UploadHold;
    void uploadsMayBeDone();

    HomeServices &m_services;
    const LocalPaneControl &m_localPane;
    QList<std::shared_ptr<TransferItem>> m_items;
    QString m_downloadStatus = QStringLiteral("Download status");
    std::unique_ptr<QTimer> m_autoClearTimer;
    std::unique_ptr<ScrollPosition> m_scroll;
    int m_uploadCommands = 0;
    int m_uploadCopies = 0;  // ↑ copies under way, a cancelled one until it has wound down
    std::vector<std::function<void()>> m_uploadsDone;
    int m_autoClearMs = 3000;
    // The label's view of the queue: the list as last seen, and its downloads active then.
    mutable QList<std::shared_ptr<TransferItem>> m_labelList;
    mutable QList<const TransferItem *> m_activeDownloads;
    QHash<QString, int> m_localActivity;  // running copies by local folder
    QTimer m_localRereadTimer;
    quint64 m_localStamp = 0;
};

// Held by an upload command for its whole run, so that the moments between its files count as
// uploading too.
class UploadHold {
public:
    explicit UploadHold(TransferQueue &queue);
    ~UploadHold();
    UploadHold(const UploadHold &) = delete;
    UploadHold &operator=(const UploadHold &) = delete;

private:
    TransferQueue &m_queue;
    const Lifetime::Guard m_alive;
};

// Downloads into the local folder. A command returns when its folders are downloaded and its single
// files started; single files run side by side, folders one file at a time, depth first.
class Downloads {
public:
    Downloads(HomeServices &services, SftpSession &session, const RemoteListing &listing, LocalPaneControl &localPane,
              TransferQueue &queue);

    QCoro::Task<void> downloadSelected();
    QCoro::Task<void> downloadEntry(RemoteEntry entry);
    QCoro::Task<void> doDownload(RemoteEntry entry);
    QCoro::Task<void> downloadDir(QString remoteDir, QString localDir);

private:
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

    QCoro::Task<void> uploadSelectedLocal();
    QCoro::Task<void> dropRemote(QStringList paths);
    QCoro::Task<void> uploadPaths(QStringList paths);
    QCoro::Task<void> uploadDir(QString localDir, QString remoteDir);

private:
    QCoro::Task<void> uploadOneFile(QString localPath, QString remotePath);

    HomeServices &m_services;
    SftpSession &m_session;
    const RemoteListing &m_listing;
    const LocalPaneControl &m_localPane;
    ServerPaneControl &m_serverPane;
    ConnectionControl &m_connection;
    TransferQueue &m_queue;
};
