// Deleting, renaming and creating entries in the current server folder.
#include "remote_ops.h"

#include "base/sftp_names.h"
#include "common/services.h"
#include "connection/connection.h"
#include "session/remote_path.h"
#include "session/sftp_session.h"

RemoteOps::RemoteOps(HomeServices &services, SftpSession &session, RemoteListing &listing,
                     ConnectionControl &connection)
    : m_services(services), m_session(session), m_listing(listing), m_connection(connection)
{}

// Hands the task of remove() to reported() under the Delete operation; the other public methods
// pair with their private ones in the same way. The entry is taken by value because the task
// outlives this call.
QCoro::Task<void> RemoteOps::deleteEntry(RemoteEntry entry)
{
    return m_services.reported(Operation::Delete, remove(std::move(entry)));
}

QCoro::Task<void> RemoteOps::remove(RemoteEntry entry)
{
    // Taken before the first await. The owner may go away while a dialog or request is pending, so
    // alive is tested after an await before members are used again.
    const Lifetime::Guard alive = m_services.guard();
    const QString dir = m_listing.remoteRowsPath();  // the entry's folder, whatever the pane shows later
    const QString question =
        QStringLiteral("Delete %1 \"%2\"?")
            .arg(entry.isDir ? QStringLiteral("folder") : QStringLiteral("file"), sftpnames::display(entry.name));
    if (!co_await m_services.ui().confirm(question) || !alive)
        co_return;
    const QString path = joinRemote(dir, entry.name);
    // A folder needs the recursive call, which takes its contents too.
    auto removing = entry.isDir ? m_session.removeTree(path) : m_session.remove(path);
    // A failure throws from here, skips the refresh and travels out through the task that
    // reported() was given.
    co_await std::move(removing);
    if (alive)
        co_await m_connection.refresh();
}

QCoro::Task<void> RemoteOps::renameEntry(RemoteEntry entry)
{
    return m_services.reported(Operation::Rename, rename(std::move(entry)));
}

QCoro::Task<void> RemoteOps::rename(RemoteEntry entry)
{
    const Lifetime::Guard alive = m_services.guard();
    // Read before the prompt, so the rename stays in the entry's own folder even if the pane moves
    // on meanwhile.
    const QString dir = m_listing.remoteRowsPath();
    // The dialog shows the name as a person sees it; that form is never sent back.
    const QString shown = sftpnames::display(entry.name);
    auto asking = m_services.ui().prompt(QStringLiteral("Rename \"%1\" to:").arg(shown), shown);
    const std::optional<QString> answer = co_await std::move(asking);
    // An answer equal to the raw name or to its displayed form counts as no change. Where the two
    // differ, accepting the untouched text would rename the entry to its display form.
    if (!answer || answer->isEmpty() || *answer == entry.name || *answer == shown || !alive)
        co_return;
    // The old path uses the raw entry.name, the name the server knows, and not the shown one.
    auto renaming = m_session.rename(joinRemote(dir, entry.name), joinRemote(dir, *answer));
    co_await std::move(renaming);
    if (alive)
        co_await m_connection.refresh();
}

QCoro::Task<void> RemoteOps::createFile()
{
    return m_services.reported(Operation::CreateFile, makeFile());
}

QCoro::Task<void> RemoteOps::makeFile()
{
    const Lifetime::Guard alive = m_services.guard();
    // Tested before the prompt, so nobody types a name that cannot be used.
    if (!m_session.isConnected()) {
        m_services.showSnack(QStringLiteral("Connect to the server first."));
        co_return;
    }
    auto asking = m_services.ui().prompt(QStringLiteral("New file name"), QString());
    const std::optional<QString> answer = co_await std::move(asking);
    if (!answer || answer->isEmpty() || !alive)
        co_return;
    // The folder is read after the answer arrives, so the file goes where the listing stands at
    // that moment.
    auto creating = m_session.createEmptyFile(joinRemote(m_listing._remotePath(), *answer));
    co_await std::move(creating);
    if (!alive)
        co_return;
    // The refresh is another await, so alive is tested once more before the message is shown.
    co_await m_connection.refresh();
    if (alive)
        m_services.showSnack(QStringLiteral("Created: ") + *answer);
}

QCoro::Task<void> RemoteOps::createFolder()
{
    return m_services.reported(Operation::CreateFolder, makeFolder());
}

// Follows the pattern of makeFile(): ask, create in the folder current at the answer, then
// refresh. A cancelled or empty answer ends it quietly.
QCoro::Task<void> RemoteOps::makeFolder()
{
    const Lifetime::Guard alive = m_services.guard();
    auto asking = m_services.ui().prompt(QStringLiteral("New folder name"), QString());
    const std::optional<QString> answer = co_await std::move(asking);
    if (!answer || answer->isEmpty() || !alive)
        co_return;
    auto making = m_session.mkdir(joinRemote(m_listing._remotePath(), *answer));
    co_await std::move(making);
    if (alive)
        co_await m_connection.refresh();
}
