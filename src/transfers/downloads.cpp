// Downloads: selected server rows or one row into the local folder; single files run side by
// side, folders one file at a time, depth first.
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

#include <QFileInfo>

namespace {

// Hands over all names of a folder in one call, so that the mapping sees siblings together. The
// result is looked up by server name.
QHash<QString, QString> localNames(const QList<WalkEntry> &entries)
{
    QStringList names;
    names.reserve(entries.size());
    for (const WalkEntry &entry : entries)
        names.append(entry.name);
    return localpaths::fromServerNames(names);
}

QHash<QString, QString> localNames(const RemoteEntries &entries)
{
    QStringList names;
    names.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        names.append(entries.nameAt(i));
    return localpaths::fromServerNames(names);
}

}  // namespace

Downloads::Downloads(HomeServices &services, SftpSession &session, const RemoteListing &listing,
                     LocalPaneControl &localPane, TransferQueue &queue)
    : m_services(services), m_session(session), m_listing(listing), m_localPane(localPane), m_queue(queue)
{}

QCoro::Task<bool> Downloads::haveLocalFolder()
{
    // Taken before the wait, because the services may end while the folder chooser is open. The
    // guard is tested first below, so the pane is not touched after that. A chooser left without a
    // choice gives false.
    const Lifetime::Guard alive = m_services.guard();
    if (!m_localPane._localPath())
        co_await m_localPane.chooseFolder();
    co_return bool(alive) && m_localPane._localPath().has_value();
}

QCoro::Task<void> Downloads::downloadSelected()
{
    // Not a coroutine itself: it returns the wrapped task, and the work is in getSelected(). The
    // next two methods do the same for a single row.
    return m_services.reported(Operation::Download, getSelected());
}

QCoro::Task<void> Downloads::downloadEntry(RemoteEntry entry)
{
    return m_services.reported(Operation::Download, getEntry(std::move(entry)));
}

QCoro::Task<void> Downloads::doDownload(RemoteEntry entry)
{
    return m_services.reported(Operation::Download, getFile(std::move(entry)));
}

QCoro::Task<void> Downloads::getSelected()
{
    const Lifetime::Guard alive = m_services.guard();
    if (!alive || m_listing._selRemote().isEmpty())
        co_return;
    // The rows and their folder, taken together before anything is awaited.
    const QString remoteDir = m_listing.remoteRowsPath();
    QList<RemoteEntry> chosen;
    const RemoteEntries &rows = m_listing._remoteEntries();
    // Going through the rows rather than the selection gives the listing's order and drops
    // selected names that have no row.
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (m_listing._selRemote().contains(rows.nameAt(i)))
            chosen.append(rows.at(i));
    if (chosen.isEmpty())
        co_return;
    // Built from all rows, not just the chosen ones, so that a file gets the same local name here
    // as through localNameOf(), which also maps the full listing.
    const QHash<QString, QString> local = localNames(m_listing._remoteEntries());
    if (!co_await haveLocalFolder())
        co_return;
    // A copy, so that every entry of this command goes to the same folder even if the pane moves
    // on while a folder is being awaited.
    const QString localDir = *m_localPane._localPath();
    m_services.showSnack(QStringLiteral("Downloading %1 item(s)…").arg(chosen.size()));
    try {
        // Files are only started here, folders are awaited to their end. With a.txt, folder B and
        // c.txt chosen, a.txt starts, B is walked while a.txt may still be copying, and c.txt
        // starts after B. An exception from a folder leaves the loop: later entries are not
        // started, but files already started carry on.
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

QCoro::Task<void> Downloads::getEntry(RemoteEntry entry)
{
    const Lifetime::Guard alive = m_services.guard();
    if (!alive)
        co_return;
    if (!entry.isDir) {
        co_await getFile(std::move(entry));
        co_return;
    }
    // Folder and local name are read before the wait, since the listing may show another folder by
    // the time the user has chosen a local one.
    const QString remoteDir = m_listing.remoteRowsPath();
    const QString localName = localNameOf(entry.name);
    if (!co_await haveLocalFolder())
        co_return;
    try {
        co_await dirEntry(std::move(entry), remoteDir, *m_localPane._localPath(), localName);
    } catch (...) {
    }
}

QCoro::Task<void> Downloads::getFile(RemoteEntry entry)
{
    const Lifetime::Guard alive = m_services.guard();
    if (!alive)
        co_return;
    const QString remoteDir = m_listing.remoteRowsPath();
    const QString localName = localNameOf(entry.name);
    if (!co_await haveLocalFolder())
        co_return;
    // Returns without waiting for the copy, so this task ends while the transfer runs on.
    start(entry, remoteDir, *m_localPane._localPath(), localName);
}

QString Downloads::localNameOf(const QString &serverName) const
{
    // A name that is not among the current rows is mapped on its own.
    return localNames(m_listing._remoteEntries()).value(serverName, localpaths::fromServerName(serverName));
}

void Downloads::start(const RemoteEntry &entry, const QString &remoteDir, const QString &localDir,
                      const QString &localName)
{
    // Added before the name is checked, so that a refused file still appears, as a failed entry.
    // An unknown size counts as 0.
    auto item = m_queue.add(TransferItem::Down, entry.name, entry.size.value_or(0));
    if (const std::optional<QString> problem = localpaths::nameProblem(localName)) {
        m_queue.fail(*item, *problem);
        m_queue.checkAutoClear();
        return;
    }
    m_services.runDetached(run(joinRemote(remoteDir, entry.name), localpaths::join(localDir, localName), item),
                           Operation::Download);
}

// The parameters are taken by value because the coroutine runs detached and outlives the strings
// that start() built them from. The shared pointer keeps the item alive for as long as the copy
// needs it.
QCoro::Task<void> Downloads::run(QString remotePath, QString localPath, std::shared_ptr<TransferItem> item)
{
    try {
        auto copying =
            m_queue.awaitCopy(item, localpaths::parent(localPath), m_session.downloadFile(remotePath, localPath, item));
        co_await std::move(copying);
    } catch (...) {
        // Shown by the entry, which awaitCopy has already handled.
    }
}

QCoro::Task<void> Downloads::dirEntry(RemoteEntry entry, QString remoteDir, QString localDir, QString localName)
{
    // Comes before the walk, so a folder with an unusable local name causes no request to the
    // server.
    refuseBadFolderName(entry.name, localName);
    co_await downloadDir(joinRemote(remoteDir, entry.name), localpaths::join(localDir, localName));
}

// A folder has no entry of its own; one that cannot be downloaded gets a failed one, so that it
// does not vanish without a trace.
void Downloads::refuseBadFolderName(const QString &name, const QString &localName)
{
    // Records the failure first and then throws, which keeps the caller from going on to the
    // folder. Both the top folder and the subfolders met during the walk pass through here.
    if (const std::optional<QString> problem = localpaths::nameProblem(localName)) {
        m_queue.failFolder(TransferItem::Down, name, *problem);
        throw AppError(*problem);
    }
}

QCoro::Task<void> Downloads::downloadDir(QString remoteDir, QString localDir)
{
    const Lifetime::Guard alive = m_services.guard();
    // The command is named after the last part of the path: for "/srv/data" the last slash is at
    // 4, and mid(5) gives "data". Without a slash, lastIndexOf() gives -1 and the whole string is
    // used.
    const TransferCommand command(m_queue, TransferItem::Down, remoteDir.mid(remoteDir.lastIndexOf(u'/') + 1));
    ServerFolders server(m_session);
    WalkSteps steps;
    // The hooks refer to this frame's guard and to this object. That holds because the walk is
    // awaited below, before the frame ends.
    steps.goOn = [&alive] { return bool(alive); };
    steps.descend = [this](const WalkFolder &parent, const WalkEntry &entry) {
        // Relies on the listed hook having filled targetNames for the parent; without it the
        // lookup would give an empty name.
        const QString localName = parent.targetNames.value(entry.name);
        refuseBadFolderName(entry.name, localName);
        return localpaths::join(parent.target, localName);
    };
    steps.enter = [](const WalkFolder &folder) -> QCoro::Task<bool> {
        if (!localpaths::makePath(folder.target))
            throw AppError(QStringLiteral("Could not create the folder \"%1\"").arg(sftpnames::display(folder.target)));
        co_return true;
    };
    steps.listed = [](WalkFolder &folder) { folder.targetNames = localNames(folder.entries); };
    // Can be called after the services have ended, hence the guard before the queue is used. The
    // entry shows the folder's local name, taken from the target path.
    steps.failed = [this, &alive](const WalkFolder &folder, std::exception_ptr error) {
        if (alive)
            m_queue.failFolder(TransferItem::Down, QFileInfo(folder.target).fileName(), errorText(error));
    };
    steps.entry = [this](const WalkFolder &folder, const WalkEntry &entry, QString remotePath) -> QCoro::Task<void> {
        auto item = m_queue.add(TransferItem::Down, entry.name, entry.size);
        const QString localName = folder.targetNames.value(entry.name);
        if (const std::optional<QString> problem = localpaths::nameProblem(localName)) {
            m_queue.fail(*item, *problem);
            m_queue.checkAutoClear();
            // Unlike start(), which just returns, this throws, so that the walk learns that the
            // entry failed.
            throw AppError(*problem);
        }
        auto copying = m_queue.awaitCopy(
            item, folder.target, m_session.downloadFile(remotePath, localpaths::join(folder.target, localName), item));
        // Awaited rather than detached, and not caught here: the walk stays on this file until its
        // copy ends, and a failed copy reaches it as an exception.
        co_await std::move(copying);
    };
    auto walking = walkFolders(server, WalkFolder{remoteDir, localDir}, std::move(steps));
    co_await std::move(walking);
    // The services may have ended during the walk, so the queue is left alone then.
    if (!alive)
        co_return;
    m_queue.checkAutoClear();
}
