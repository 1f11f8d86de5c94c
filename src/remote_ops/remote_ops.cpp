// Deleting, renaming and creating entries in the current server folder.
#include "home/quelm_file_home_state.h"

#include "session/errors.h"
#include "session/remote_path.h"
#include "session/sftp_file.h"

QString QuelmFileHomeState::_joinRemote(const QString &dir, const QString &name)
{
    return joinRemote(dir, name);
}

QCoro::Task<void> QuelmFileHomeState::deleteEntry(RemoteEntry entry)
{
    const Alive alive = this->alive();
    const QString dir = remoteRowsPath();  // the entry's folder, whatever the pane shows later
    const QString question = QStringLiteral("Delete %1 \"%2\"?")
                                 .arg(entry.isDir ? QStringLiteral("folder") : QStringLiteral("file"), entry.name);
    if (!co_await _confirm(question) || !alive)
        co_return;
    const QString path = _joinRemote(dir, entry.name);
    try {
        auto removing = entry.isDir ? _session.removeTree(path) : _session.remove(path);
        co_await std::move(removing);
        if (alive)
            co_await refreshRemote();
    } catch (const std::exception &e) {
        if (alive)
            _showSnack(QStringLiteral("Delete failed: ") + errorText(e));
    }
}

QCoro::Task<void> QuelmFileHomeState::renameEntry(RemoteEntry entry)
{
    const Alive alive = this->alive();
    const QString dir = remoteRowsPath();
    auto asking = _prompt(QStringLiteral("Rename \"%1\" to:").arg(entry.name), entry.name);
    const std::optional<QString> answer = co_await std::move(asking);
    if (!answer || answer->isEmpty() || *answer == entry.name || !alive)
        co_return;
    try {
        auto renaming = _session.rename(_joinRemote(dir, entry.name), _joinRemote(dir, *answer));
        co_await std::move(renaming);
        if (alive)
            co_await refreshRemote();
    } catch (const std::exception &e) {
        if (alive)
            _showSnack(QStringLiteral("Rename failed: ") + errorText(e));
    }
}

QCoro::Task<void> QuelmFileHomeState::createFile()
{
    const Alive alive = this->alive();
    if (!_session.isConnected()) {
        _showSnack(QStringLiteral("Connect to the server first."));
        co_return;
    }
    auto asking = _prompt(QStringLiteral("New file name"));
    const std::optional<QString> answer = co_await std::move(asking);
    if (!answer || answer->isEmpty() || !alive)
        co_return;
    const QString path = _joinRemote(_remotePath, *answer);
    try {
        auto creating = _session.createEmptyFile(path);
        co_await std::move(creating);
        if (!alive)
            co_return;
        co_await refreshRemote();
        if (alive)
            _showSnack(QStringLiteral("Created: ") + *answer);
    } catch (const std::exception &e) {
        if (alive)
            _showSnack(QStringLiteral("File creation failed: ") + errorText(e));
    }
}

QCoro::Task<void> QuelmFileHomeState::createFolder()
{
    const Alive alive = this->alive();
    auto asking = _prompt(QStringLiteral("New folder name"));
    const std::optional<QString> answer = co_await std::move(asking);
    if (!answer || answer->isEmpty() || !alive)
        co_return;
    try {
        auto making = _session.mkdir(_joinRemote(_remotePath, *answer));
        co_await std::move(making);
        if (alive)
            co_await refreshRemote();
    } catch (const std::exception &e) {
        if (alive)
            _showSnack(QStringLiteral("Create failed: ") + errorText(e));
    }
}
