// Uploads: local selections and drops into the current server folder, one file at a time.
#include "transfers.h"

#include "base/errors.h"
#include "base/limits.h"
#include "base/sftp_names.h"
#include "connection/connection.h"
#include "home/services.h"
#include "panes/panes.h"
#include "session/sftp_session.h"
#include "platform/local_paths.h"
#include "session/remote_path.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The last part of a local path; "/tmp/F/" is "F", not "".
QString baseName(const QString &path)
{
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
    co_await uploadPaths(m_localPane._selLocal().items());
}

QCoro::Task<void> Uploads::dropRemote(QStringList paths)
{
    if (m_services.ended())
        co_return;
    m_serverPane.setDragOver(false);
    paths.removeAll(QString());
    if (paths.isEmpty())
        co_return;
    co_await uploadPaths(std::move(paths));
}

QCoro::Task<void> Uploads::uploadPaths(QStringList paths)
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
    const UploadHold hold(m_queue);
    m_services.showSnack(QStringLiteral("Uploading %1 item(s)…").arg(paths.size()));
    // Taken once, so that moving about the server pane meanwhile does not scatter the files.
    const QString remoteDir = m_listing._remotePath();
    try {
        for (const QString &path : std::as_const(paths)) {
            const localpaths::Status info = localpaths::status(path);  // links followed
            const QString name = baseName(path);
            if (name.isEmpty())
                continue;  // a root has no name to give it on the server
            if (info.isDir)
                co_await uploadDir(path, remoteDir);
            else if (info.isFile || !info.exists)  // a vanished path fails its entry
                co_await uploadOneFile(path, joinRemote(remoteDir, name));
            if (!alive)
                co_return;
        }
    } catch (...) {
        co_return;  // the failed entry shows it; the server pane stays as it was
    }
    co_await m_connection.refreshRemote();
}

QCoro::Task<void> Uploads::uploadDir(QString localDir, QString remoteDir)
{
    const Lifetime::Guard alive = m_services.guard();
    const UploadHold hold(m_queue);
    // Depth first in the order the file system lists, with a stack of folders instead of
    // recursion; links inside are skipped, and the depth is capped all the same.
    struct Folder {
        QString local, remote;
        QList<localpaths::Child> children;
        qsizetype next = -1;  // -1: not read yet
    };
    std::vector<Folder> stack;
    stack.push_back({localDir, joinRemote(remoteDir, baseName(localDir)), {}, -1});
    while (!stack.empty()) {
        if (stack.back().next < 0) {
            const QString local = stack.back().local, target = stack.back().remote;
            std::optional<QList<localpaths::Child>> children;
            try {
                if (int(stack.size()) - 1 > limits::MaxFolderDepth)
                    throw limits::tooDeep(local);
                try {
                    auto creating = m_session.mkdir(target);
                    co_await std::move(creating);
                } catch (...) {
                    // An existing folder, or a refusal: the uploads into it tell.
                }
                if (!alive)
                    co_return;
                children = localpaths::children(local);
                if (!children)
                    throw AppError(QStringLiteral("Could not read the folder \"%1\"").arg(sftpnames::display(local)));
            } catch (...) {
                const QString why = errorText(std::current_exception());
                if (alive)
                    m_queue.failFolder(TransferItem::Up, baseName(local), why);
                throw;
            }
            stack.back().children = std::move(*children);
            stack.back().next = 0;
            continue;
        }
        Folder &folder = stack.back();
        if (folder.next == folder.children.size()) {
            stack.pop_back();
            continue;
        }
        const localpaths::Child child = folder.children.at(folder.next++);
        if (child.status.isLink)
            continue;
        const QString childPath = localpaths::join(folder.local, child.name);
        if (child.status.isDir) {
            stack.push_back({childPath, joinRemote(folder.remote, child.name), {}, -1});
            continue;
        }
        if (child.status.isFile) {
            co_await uploadOneFile(childPath, joinRemote(folder.remote, child.name));
            if (!alive)
                co_return;
        }
    }
}

QCoro::Task<void> Uploads::uploadOneFile(QString localPath, QString remotePath)
{
    const localpaths::Status info = localpaths::status(localPath);
    auto item = std::make_shared<TransferItem>(TransferItem::Up, baseName(localPath), info.size);
    m_queue.append(item);
    if (!info.exists) {
        m_queue.fail(*item, QStringLiteral("%1: No such file or directory").arg(sftpnames::display(localPath)));
        m_queue.checkAutoClear();
        throw AppError(item->error);
    }
    auto copying = m_queue.awaitCopy(item, localpaths::parent(localPath),
                                     m_session.uploadFile(localPath, remotePath, m_queue.controlFor(item)));
    co_await std::move(copying);
}
