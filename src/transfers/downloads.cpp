// Downloads: selected server rows or one row into the local folder; single files run side by
// side, folders one file at a time, depth first.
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

#include <QFileInfo>

#include <vector>

namespace {

QHash<QString, QString> localNames(const QList<RemoteEntry> &entries)
{
    QStringList names;
    names.reserve(entries.size());
    for (const RemoteEntry &entry : entries)
        names.append(entry.name);
    return localpaths::fromServerNames(names);
}

}  // namespace

Downloads::Downloads(HomeServices &services, SftpSession &session, const RemoteListing &listing,
                     LocalPaneControl &localPane, TransferQueue &queue)
    : m_services(services), m_session(session), m_listing(listing), m_localPane(localPane), m_queue(queue)
{}

QCoro::Task<bool> Downloads::haveLocalFolder()
{
    const Lifetime::Guard alive = m_services.guard();
    if (!m_localPane._localPath())
        co_await m_localPane.chooseFolder();
    co_return bool(alive) && m_localPane._localPath().has_value();
}

QCoro::Task<void> Downloads::downloadSelected()
{
    const Lifetime::Guard alive = m_services.guard();
    if (!alive || m_listing._selRemote().isEmpty())
        co_return;
    // The rows and their folder, taken together before anything is awaited.
    const QString remoteDir = m_listing.remoteRowsPath();
    QList<RemoteEntry> chosen;
    for (const RemoteEntry &entry : std::as_const(m_listing._remoteEntries()))
        if (m_listing._selRemote().contains(entry.name))
            chosen.append(entry);
    if (chosen.isEmpty())
        co_return;
    const QHash<QString, QString> local = localNames(m_listing._remoteEntries());
    if (!co_await haveLocalFolder())
        co_return;
    const QString localDir = *m_localPane._localPath();
    m_services.showSnack(QStringLiteral("Downloading %1 item(s)…").arg(chosen.size()));
    try {
        for (const RemoteEntry &entry : std::as_const(chosen)) {
            if (entry.isDir) {
                co_await dirEntry(entry, remoteDir, localDir, local.value(entry.name));
                if (!alive)
                    co_return;
            } else {
                start(entry, remoteDir, localDir, local.value(entry.name));
            }
        }
    } catch (...) {
        co_return;  // the failed entry shows it
    }
    if (!alive)
        co_return;
    m_queue.checkAutoClear();
}

QCoro::Task<void> Downloads::downloadEntry(RemoteEntry entry)
{
    const Lifetime::Guard alive = m_services.guard();
    if (!alive)
        co_return;
    if (!entry.isDir) {
        co_await doDownload(std::move(entry));
        co_return;
    }
    const QString remoteDir = m_listing.remoteRowsPath();
    const QString localName = localNameOf(entry.name);
    if (!co_await haveLocalFolder())
        co_return;
    try {
        co_await dirEntry(std::move(entry), remoteDir, *m_localPane._localPath(), localName);
    } catch (...) {
    }
}

QCoro::Task<void> Downloads::doDownload(RemoteEntry entry)
{
    const Lifetime::Guard alive = m_services.guard();
    if (!alive)
        co_return;
    const QString remoteDir = m_listing.remoteRowsPath();
    const QString localName = localNameOf(entry.name);
    if (!co_await haveLocalFolder())
        co_return;
    start(entry, remoteDir, *m_localPane._localPath(), localName);
}

QString Downloads::localNameOf(const QString &serverName) const
{
    return localNames(m_listing._remoteEntries()).value(serverName, localpaths::fromServerName(serverName));
}

void Downloads::start(const RemoteEntry &entry, const QString &remoteDir, const QString &localDir,
                      const QString &localName)
{
    auto item = std::make_shared<TransferItem>(TransferItem::Down, entry.name, entry.size.value_or(0));
    m_queue.append(item);
    if (const std::optional<QString> problem = localpaths::nameProblem(localName)) {
        m_queue.fail(*item, *problem);
        m_queue.checkAutoClear();
        return;
    }
    m_services.runDetached(run(joinRemote(remoteDir, entry.name), localpaths::join(localDir, localName), item),
                        Operation::Download);
}

QCoro::Task<void> Downloads::run(QString remotePath, QString localPath, std::shared_ptr<TransferItem> item)
{
    try {
        auto copying =
            m_queue.awaitCopy(item, localpaths::parent(localPath),
                              m_session.downloadFile(remotePath, localPath, m_queue.controlFor(item)));
        co_await std::move(copying);
    } catch (...) {
        // Shown by the entry, which awaitCopy has already handled.
    }
}

QCoro::Task<void> Downloads::dirEntry(RemoteEntry entry, QString remoteDir, QString localDir, QString localName)
{
    refuseBadFolderName(entry.name, localName);
    co_await downloadDir(joinRemote(remoteDir, entry.name), localpaths::join(localDir, localName));
}

// A folder has no entry of its own; one that cannot be downloaded gets a failed one, so that it
// does not vanish without a trace.
void Downloads::refuseBadFolderName(const QString &name, const QString &localName)
{
    if (const std::optional<QString> problem = localpaths::nameProblem(localName)) {
        m_queue.failFolder(TransferItem::Down, name, *problem);
        throw AppError(*problem);
    }
}

QCoro::Task<void> Downloads::downloadDir(QString remoteDir, QString localDir)
{
    const Lifetime::Guard alive = m_services.guard();
    // Depth first in listing order, walked with a stack of folders instead of recursion, so that
    // a server folder that contains itself costs neither stack nor more than MaxFolderDepth levels.
    struct Folder {
        QString remote, local;
        QList<RemoteEntry> entries;
        QHash<QString, QString> localOf;  // by server name
        qsizetype next = -1;              // -1: not listed yet
    };
    std::vector<Folder> stack;
    stack.push_back({remoteDir, localDir, {}, {}, -1});
    while (!stack.empty()) {
        if (stack.back().next < 0) {
            const QString remote = stack.back().remote, local = stack.back().local;
            const QString name = QFileInfo(local).fileName();
            try {
                if (int(stack.size()) - 1 > limits::MaxFolderDepth)
                    throw limits::tooDeep(remote);
                if (!localpaths::makePath(local))
                    throw AppError(QStringLiteral("Could not create the folder \"%1\"").arg(sftpnames::display(local)));
                auto listing = m_session.list(remote);
                QList<RemoteEntry> entries = co_await std::move(listing);
                if (!alive)
                    co_return;
                stack.back().localOf = localNames(entries);
                stack.back().entries = std::move(entries);
                stack.back().next = 0;
            } catch (...) {
                const QString why = errorText(std::current_exception());
                if (alive)
                    m_queue.failFolder(TransferItem::Down, name, why);
                throw;
            }
            continue;
        }
        Folder &folder = stack.back();
        if (folder.next == folder.entries.size()) {
            stack.pop_back();
            continue;
        }
        const RemoteEntry entry = folder.entries.at(folder.next++);
        const QString localName = folder.localOf.value(entry.name);
        if (entry.isDir) {
            refuseBadFolderName(entry.name, localName);
            stack.push_back(
                {joinRemote(folder.remote, entry.name), localpaths::join(folder.local, localName), {}, {}, -1});
            continue;
        }
        auto item = std::make_shared<TransferItem>(TransferItem::Down, entry.name, entry.size.value_or(0));
        m_queue.append(item);
        if (const std::optional<QString> problem = localpaths::nameProblem(localName)) {
            m_queue.fail(*item, *problem);
            m_queue.checkAutoClear();
            throw AppError(*problem);
        }
        const QString folderLocal = folder.local;
        auto copying = m_queue.awaitCopy(item, folderLocal,
                                         m_session.downloadFile(joinRemote(folder.remote, entry.name),
                                                                       localpaths::join(folderLocal, localName),
                                                                       m_queue.controlFor(item)));
        co_await std::move(copying);
        if (!alive)
            co_return;
    }
    m_queue.checkAutoClear();
}
