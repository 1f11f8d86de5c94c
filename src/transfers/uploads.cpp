// Uploads: local selections and drops into the current server folder, one file at a time.
#include "transfers.h"

#include "base/errors.h"
#include "base/sftp_names.h"
#include "common/services.h"
#include "connection/connection.h"
#include "panes/panes.h"
#include "platform/local_paths.h"
#include "session/folder_walk.h"
#include "session/remote_path.h"
#include "session/sftp_session.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The last part of a local path; "/tmp/F/" is "F", not "".
QString baseName(const QString &path)
{
    // cleanPath() drops the trailing slash, so fileName() sees the last part. For "/" nothing is
    // left and the name is empty, which putPaths() tests for.
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

}  // namespace

Uploads::Uploads(HomeServices &services, SftpSession &session, const RemoteListing &listing,
                 const LocalPaneControl &localPane, ServerPaneControl &serverPane, ConnectionControl &connection,
                 TransferQueue &queue)
    : m_services(services),
      m_session(session),
      m_listing(listing),
      m_localPane(localPane),
      m_serverPane(serverPane),
      m_connection(connection),
      m_queue(queue)
{}

QCoro::Task<void> Uploads::uploadSelectedLocal()
{
    return m_services.reported(Operation::Upload, putSelected());
}

QCoro::Task<void> Uploads::dropRemote(QStringList paths)
{
    return m_services.reported(Operation::Upload, putDropped(std::move(paths)));
}

QCoro::Task<void> Uploads::uploadPaths(QStringList paths)
{
    return m_services.reported(Operation::Upload, putPaths(std::move(paths)));
}

QCoro::Task<void> Uploads::putSelected()
{
    if (m_services.ended())
        co_return;
    if (!m_localPane._localPath()) {
        m_services.showSnack(QStringLiteral("Select a local folder."));
        co_return;
    }
    if (m_localPane._selLocal().isEmpty()) {
        m_services.showSnack(QStringLiteral("Select files/folders to upload."));
        co_return;
    }
    co_await putPaths(m_localPane._selLocal().items());
}

QCoro::Task<void> Uploads::putDropped(QStringList paths)
{
    if (m_services.ended())
        co_return;
    // The mark goes before the list is looked at, so a drop with nothing usable in it clears it
    // too.
    m_serverPane.setDragOver(false);
    paths.removeAll(QString());
    if (paths.isEmpty())
        co_return;
    co_await putPaths(std::move(paths));
}

QCoro::Task<void> Uploads::putPaths(QStringList paths)
{
    const Lifetime::Guard alive = m_services.guard();
    if (!alive)
        co_return;
    if (!m_session.isConnected()) {
        m_services.showSnack(QStringLiteral("Connect to the server first."));
        co_return;
    }
    if (paths.isEmpty())
        co_return;
    // Lives to the end of this coroutine, so the gaps between files and the closing refresh()
    // still count as upload work for uploadsRunning().
    const TransferCommand command(m_queue, TransferItem::Up, QString());
    // Counts the paths given, not the files below them: a folder with 40 files is one item.
    m_services.showSnack(QStringLiteral("Uploading %1 item(s)…").arg(paths.size()));
    // Taken once, so that moving about the server pane meanwhile does not scatter the files.
    const QString remoteDir = m_listing._remotePath();
    try {
        for (const QString &path : std::as_const(paths)) {
            const localpaths::Status info = localpaths::status(path);  // links followed
            const QString name = baseName(path);
            if (name.isEmpty())
                continue;  // a root has no name to give it on the server
            // uploadDir() adds the folder's own name to the target, so it gets remoteDir as it is,
            // while a file needs the joined path. Something that exists but is neither folder nor
            // file is passed over without an entry.
            if (info.isDir)
                co_await uploadDir(path, remoteDir);
            else if (info.isFile || !info.exists)  // a vanished path fails its entry
                co_await uploadOneFile(path, joinRemote(remoteDir, name));
            // The window may have closed during the wait; the members must not be touched then,
            // neither for the next path nor for the refresh.
            if (!alive)
                co_return;
        }
    } catch (...) {
        // The first error ends the whole command: when the second of three paths fails, the third
        // is not started.
        co_return;  // the failed entry shows it; the server pane stays as it was
    }
    co_await m_connection.refresh();
}

QCoro::Task<void> Uploads::uploadDir(QString localDir, QString remoteDir)
{
    const Lifetime::Guard alive = m_services.guard();
    // Called from putPaths(), this command runs inside the one for the selection, so the queue
    // lists both for that time.
    const TransferCommand command(m_queue, TransferItem::Up, baseName(localDir));
    // Links inside are skipped, and the depth is capped all the same.
    LocalFolders local;
    WalkSteps steps;
    // This step and the failed step refer to alive in this coroutine's frame, which outlasts the
    // walk because the walk is awaited below.
    steps.goOn = [&alive] { return bool(alive); };
    steps.descend = [](const WalkFolder &parent, const WalkEntry &entry) {
        return joinRemote(parent.target, entry.name);
    };
    steps.enter = [this](const WalkFolder &folder) -> QCoro::Task<bool> {
        try {
            auto creating = m_session.mkdir(folder.target);
            co_await std::move(creating);
        } catch (...) {
            // An existing folder, or a refusal: the uploads into it tell.
        }
        // True whether or not mkdir() succeeded, so uploading onto an existing folder adds to it.
        co_return true;
    };
    steps.failed = [this, &alive](const WalkFolder &folder, std::exception_ptr error) {
        if (alive)
            m_queue.failFolder(TransferItem::Up, baseName(folder.path), errorText(error));
    };
    steps.entry = [this](const WalkFolder &folder, const WalkEntry &entry, QString path) -> QCoro::Task<void> {
        // Links are passed over here even when they lead to a file, unlike the selected paths
        // themselves, whose links putPaths() follows.
        if (!entry.isFile || entry.isLink)
            co_return;
        auto uploading = uploadOneFile(path, joinRemote(folder.target, entry.name));
        co_await std::move(uploading);
    };
    // The walk's root already carries the folder's name: "/home/u/docs" sent to "/srv" has the
    // target "/srv/docs", and each subfolder's target is built from its parent's.
    auto walking =
        walkFolders(local, WalkFolder{localDir, joinRemote(remoteDir, baseName(localDir))}, std::move(steps));
    co_await std::move(walking);
}

QCoro::Task<void> Uploads::uploadOneFile(QString localPath, QString remotePath)
{
    // Looked up again for each file, since it may have changed or vanished while earlier ones were
    // copied.
    const localpaths::Status info = localpaths::status(localPath);
    // Added before the existence test, so that a vanished file has an entry to show its failure.
    auto item = m_queue.add(TransferItem::Up, baseName(localPath), info.size);
    if (!info.exists) {
        m_queue.fail(*item, QStringLiteral("%1: No such file or directory").arg(sftpnames::display(localPath)));
        // awaitCopy() does the clearing after a copy; this path never gets there and has to ask
        // for it itself.
        m_queue.checkAutoClear();
        throw AppError(item->error());
    }
    auto copying =
        m_queue.awaitCopy(item, localpaths::parent(localPath), m_session.uploadFile(localPath, remotePath, item));
    co_await std::move(copying);
}
