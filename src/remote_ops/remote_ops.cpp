// Deleting, renaming and creating entries in the current server folder.
#include "remote_ops.h"

#include "base/errors.h"
#include "base/sftp_names.h"
#include "home/quelm_file_home_state.h"

RemoteOps::RemoteOps(QuelmFileHomeState &state) : m_state(state) {}

QCoro::Task<void> RemoteOps::deleteEntry(RemoteEntry entry)
{
    const QuelmFileHomeState::Alive alive = m_state.alive();
    const QString dir = m_state.remoteRowsPath();  // the entry's folder, whatever the pane shows later
    const QString question =
        QStringLiteral("Delete %1 \"%2\"?")
            .arg(entry.isDir ? QStringLiteral("folder") : QStringLiteral("file"), sftpnames::display(entry.name));
    if (!co_await m_state._confirm(question) || !alive)
        co_return;
    const QString path = m_state._joinRemote(dir, entry.name);
    try {
        auto removing = entry.isDir ? m_state._session.removeTree(path) : m_state._session.remove(path);
        co_await std::move(removing);
        if (alive)
            co_await m_state.refreshRemote();
    } catch (const std::exception &e) {
        if (alive)
            m_state._showSnack(QStringLiteral("Delete failed: ") + errorText(e));
    }
}

QCoro::Task<void> RemoteOps::renameEntry(RemoteEntry entry)
{
    const QuelmFileHomeState::Alive alive = m_state.alive();
    const QString dir = m_state.remoteRowsPath();
    // The dialog shows the name as a person sees it; that form is never sent back.
    const QString shown = sftpnames::display(entry.name);
    auto asking = m_state._prompt(QStringLiteral("Rename \"%1\" to:").arg(shown), shown);
    const std::optional<QString> answer = co_await std::move(asking);
    if (!answer || answer->isEmpty() || *answer == entry.name || *answer == shown || !alive)
        co_return;
    try {
        auto renaming =
            m_state._session.rename(m_state._joinRemote(dir, entry.name), m_state._joinRemote(dir, *answer));
        co_await std::move(renaming);
        if (alive)
            co_await m_state.refreshRemote();
    } catch (const std::exception &e) {
        if (alive)
            m_state._showSnack(QStringLiteral("Rename failed: ") + errorText(e));
    }
}

QCoro::Task<void> RemoteOps::createFile()
{
    const QuelmFileHomeState::Alive alive = m_state.alive();
    if (!m_state._session.isConnected()) {
        m_state._showSnack(QStringLiteral("Connect to the server first."));
        co_return;
    }
    auto asking = m_state._prompt(QStringLiteral("New file name"));
    const std::optional<QString> answer = co_await std::move(asking);
    if (!answer || answer->isEmpty() || !alive)
        co_return;
    const QString path = m_state._joinRemote(m_state._remotePath, *answer);
    try {
        auto creating = m_state._session.createEmptyFile(path);
        co_await std::move(creating);
        if (!alive)
            co_return;
        co_await m_state.refreshRemote();
        if (alive)
            m_state._showSnack(QStringLiteral("Created: ") + *answer);
    } catch (const std::exception &e) {
        if (alive)
            m_state._showSnack(QStringLiteral("File creation failed: ") + errorText(e));
    }
}

QCoro::Task<void> RemoteOps::createFolder()
{
    const QuelmFileHomeState::Alive alive = m_state.alive();
    auto asking = m_state._prompt(QStringLiteral("New folder name"));
    const std::optional<QString> answer = co_await std::move(asking);
    if (!answer || answer->isEmpty() || !alive)
        co_return;
    try {
        auto making = m_state._session.mkdir(m_state._joinRemote(m_state._remotePath, *answer));
        co_await std::move(making);
        if (alive)
            co_await m_state.refreshRemote();
    } catch (const std::exception &e) {
        if (alive)
            m_state._showSnack(QStringLiteral("Create failed: ") + errorText(e));
    }
}
