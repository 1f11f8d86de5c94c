// Downloads: selected server rows or one row into the local folder; single files run side by
// side, folders one file at a time, depth first.
#include "home/quelm_file_home_state.h"
#include "session/errors.h"
#include "session/limits.h"
#include "session/remote_path.h"

#include <QDir>
#include <QFileInfo>

namespace {

#ifdef Q_OS_WIN
bool isWindowsDeviceName(const QString &name)
{
    // "NUL", "nul.txt" and "COM1.log" all name a device.
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList fixed{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                   QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (fixed.contains(stem))
        return true;
    return stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
        && stem[3] >= QLatin1Char('1') && stem[3] <= QLatin1Char('9');
}
#endif

}  // namespace

std::optional<QString> QuelmFileHomeState::_localNameProblem(const QString &name)
{
    auto refuse = [&name] {
        QString shown = name;
        shown.replace(QChar(0), QStringLiteral("\\0"));
        return QStringLiteral("The server name \"%1\" cannot be a local file name").arg(shown);
    };
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return refuse();
    // The server's separator and the local one; a NUL would cut the local path short.
    if (name.contains(QLatin1Char('/')) || name.contains(QDir::separator()) || name.contains(QChar(0)))
        return refuse();
#ifdef Q_OS_WIN
    for (QChar c : name)
        if (c.unicode() < 0x20 || QStringLiteral("<>:\"|?*\\").contains(c))
            return refuse();
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')) || isWindowsDeviceName(name))
        return refuse();
#endif
    return std::nullopt;
}

void QuelmFileHomeState::_appendTransfer(const std::shared_ptr<TransferItem> &item)
{
    _transfers.append(item);
    notifyChanged();
    emit transferAdded(item);
}

void QuelmFileHomeState::failTransfer(TransferItem &item, const QString &why)
{
    item.status = TransferItem::Failed;
    item.error = why;
    notifyChanged();
}

void QuelmFileHomeState::failFolder(const QString &direction, const QString &name, const QString &why)
{
    auto item = std::make_shared<TransferItem>(direction, name, 0);
    _appendTransfer(item);
    failTransfer(*item, why);
    _checkAutoClearTransfers();
}

SftpSession::Progress QuelmFileHomeState::redrawOnProgress()
{
    return [this, alive = alive()](qint64, qint64) {
        if (alive)
            notifyChanged();
    };
}

QCoro::Task<void> QuelmFileHomeState::awaitCopy(std::shared_ptr<TransferItem> item, QString localDir,
                                                QCoro::Task<void> copying)
{
    const Alive alive = this->alive();
    beginLocalActivity(localDir);
    std::exception_ptr error;
    try {
        co_await std::move(copying);
    } catch (...) {
        error = std::current_exception();
        item->error = errorText(error);
    }
    if (alive) {
        endLocalActivity(localDir);
        _checkAutoClearTransfers();
        notifyChanged();
    }
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<bool> QuelmFileHomeState::haveLocalFolder()
{
    const Alive alive = this->alive();
    if (!_localPath)
        co_await choorLocalFolder();
    co_return alive && _localPath;
}

QCoro::Task<void> QuelmFileHomeState::downloadSelected()
{
    const Alive alive = this->alive();
    if (!alive || _selRemote.isEmpty())
        co_return;
    // The rows and their folder, taken together before anything is awaited.
    const QString remoteDir = remoteRowsPath();
    QList<RemoteEntry> chosen;
    for (const RemoteEntry &entry : std::as_const(_remoteEntries))
        if (_selRemote.contains(entry.name))
            chosen.append(entry);
    if (chosen.isEmpty())
        co_return;
    if (!co_await haveLocalFolder())
        co_return;
    const QString localDir = *_localPath;
    _showSnack(QStringLiteral("Downloading %1 item(s)…").arg(chosen.size()));
    try {
        for (const RemoteEntry &entry : std::as_const(chosen)) {
            if (entry.isDir) {
                co_await downloadDirEntry(entry, remoteDir, localDir);
                if (!alive)
                    co_return;
            } else {
                startDownload(entry, remoteDir, localDir);
            }
        }
    } catch (...) {
        co_return;  // the failed entry shows it
    }
    if (!alive)
        co_return;
    _checkAutoClearTransfers();
    notifyChanged();
}

QCoro::Task<void> QuelmFileHomeState::downloadEntry(RemoteEntry entry)
{
    const Alive alive = this->alive();
    if (!alive)
        co_return;
    if (!entry.isDir) {
        co_await doDownload(std::move(entry));
        co_return;
    }
    const QString remoteDir = remoteRowsPath();
    if (!co_await haveLocalFolder())
        co_return;
    try {
        co_await downloadDirEntry(std::move(entry), remoteDir, *_localPath);
    } catch (...) {
    }
}

QCoro::Task<void> QuelmFileHomeState::doDownload(RemoteEntry entry)
{
    const Alive alive = this->alive();
    if (!alive)
        co_return;
    const QString remoteDir = remoteRowsPath();
    if (!co_await haveLocalFolder())
        co_return;
    startDownload(entry, remoteDir, *_localPath);
}

void QuelmFileHomeState::startDownload(const RemoteEntry &entry, const QString &remoteDir, const QString &localDir)
{
    auto item = std::make_shared<TransferItem>(TransferItem::Down, entry.name, entry.size.value_or(0));
    _appendTransfer(item);
    if (const std::optional<QString> problem = _localNameProblem(entry.name)) {
        failTransfer(*item, *problem);
        _checkAutoClearTransfers();
        return;
    }
    runDetached(runDownload(joinRemote(remoteDir, entry.name), localDir, item), QStringLiteral("Download failed: "));
}

QCoro::Task<void> QuelmFileHomeState::runDownload(QString remotePath, QString localDir,
                                                  std::shared_ptr<TransferItem> item)
{
    try {
        auto copying = awaitCopy(item, localDir,
                                 _session.downloadFile(remotePath, _joinLocal(localDir, item->fileName), item,
                                                       redrawOnProgress()));
        co_await std::move(copying);
    } catch (...) {
        // Shown by the entry, which awaitCopy has already handled.
    }
}

QCoro::Task<void> QuelmFileHomeState::downloadDirEntry(RemoteEntry entry, QString remoteDir, QString localDir)
{
    refuseBadFolderName(entry.name);
    co_await _downloadDir(joinRemote(remoteDir, entry.name), _joinLocal(localDir, entry.name));
}

// A folder has no entry of its own; one that cannot be downloaded gets a failed one, so that it
// does not vanish without a trace.
void QuelmFileHomeState::refuseBadFolderName(const QString &name)
{
    if (const std::optional<QString> problem = _localNameProblem(name)) {
        failFolder(TransferItem::Down, name, *problem);
        throw AppError(*problem);
    }
}

QCoro::Task<void> QuelmFileHomeState::_downloadDir(QString remoteDir, QString localDir)
{
    const Alive alive = this->alive();
    // Depth first in listing order, walked with a stack of folders instead of recursion, so that
    // a server folder that contains itself costs neither stack nor more than MaxFolderDepth levels.
    struct Folder {
        QString remote, local;
        QList<RemoteEntry> entries;
        qsizetype next = -1;  // -1: not listed yet
    };
    std::vector<Folder> stack;
    stack.push_back({remoteDir, localDir, {}, -1});
    while (!stack.empty()) {
        if (stack.back().next < 0) {
            const QString remote = stack.back().remote, local = stack.back().local;
            const QString name = QFileInfo(local).fileName();
            try {
                if (int(stack.size()) - 1 > limits::MaxFolderDepth)
                    throw limits::tooDeep(remote);
                if (!QDir().mkpath(local))
                    throw AppError(QStringLiteral("Could not create the folder \"%1\"").arg(local));
                auto listing = _session.list(remote);
                QList<RemoteEntry> entries = co_await std::move(listing);
                if (!alive)
                    co_return;
                stack.back().entries = std::move(entries);
                stack.back().next = 0;
            } catch (...) {
                const QString why = errorText(std::current_exception());
                if (alive)
                    failFolder(TransferItem::Down, name, why);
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
        if (entry.isDir) {
            refuseBadFolderName(entry.name);
            stack.push_back({joinRemote(folder.remote, entry.name), _joinLocal(folder.local, entry.name), {}, -1});
            continue;
        }
        auto item = std::make_shared<TransferItem>(TransferItem::Down, entry.name, entry.size.value_or(0));
        _appendTransfer(item);
        if (const std::optional<QString> problem = _localNameProblem(entry.name)) {
            failTransfer(*item, *problem);
            _checkAutoClearTransfers();
            throw AppError(*problem);
        }
        const QString folderLocal = folder.local;
        auto copying = awaitCopy(item, folderLocal,
                                 _session.downloadFile(joinRemote(folder.remote, entry.name),
                                                       _joinLocal(folderLocal, entry.name), item, redrawOnProgress()));
        co_await std::move(copying);
        if (!alive)
            co_return;
    }
    _checkAutoClearTransfers();
    notifyChanged();
}
