#include "local_target.h"

#include "base/errors.h"

#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QRandomGenerator>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstring>

#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr int kNameAttempts = 16;

AppError systemError(const QString &path, int code)
{
    return pathError(path, QString::fromLocal8Bit(std::strerror(code)));
}

// Runs a call on the local files; its failure is worded with the target's path.
template<typename Call>
auto forTarget(const QString &path, Call &&call) -> decltype(call())
{
    try {
        return call();
    } catch (const localfiles::Error &e) {
        throw pathError(path, e.reason());
    }
}

}  // namespace

LocalTarget::LocalTarget(QString targetPath) : m_target(std::move(targetPath)) {}

LocalTarget::~LocalTarget()
{
    discard();
}

QString LocalTarget::tempPrefix()
{
    return QStringLiteral(".quelm-part-");
}

QString LocalTarget::tempPath() const
{
    if (m_tempName.isEmpty())
        return {};
    return m_dir + u'/' + m_tempName;
}

void LocalTarget::open()
{
    const QFileInfo info(m_target);
    m_dir = info.path();
    m_name = info.fileName();
    if (m_name.isEmpty())
        throw systemError(m_target, EISDIR);
    m_folder = forTarget(m_target, [&] { return localfiles::Folder::open(m_dir); });
    // A folder at the target would only fail at the rename, after the whole copy.
    if (const auto at = m_folder.info(m_name); at && at->kind == localfiles::NameInfo::Kind::Folder)
        throw systemError(m_target, EISDIR);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const quint64 random = QRandomGenerator::system()->generate64();
        const QString name = tempPrefix() + QString::number(random, 16).rightJustified(16, u'0');
        try {
            m_file = m_folder.createPrivate(name);
            m_tempName = name;
            return;
        } catch (const localfiles::Error &e) {
            if (e.kind() != localfiles::Error::Kind::Exists)
                throw pathError(m_target, e.reason());
        }
    }
    throw systemError(m_target, EEXIST);
}

void LocalTarget::write(const char *data, qint64 size)
{
    forTarget(m_target, [&] { m_file.write(data, size); });
    m_written += size;
    // The disk starts writing while the copy goes on, without waiting for it, so that dirty pages
    // never pile up until a write of ours is held back for them, and a replacing file has little
    // left to flush before its rename.
    constexpr qint64 WritebackChunk = 4 << 20;
    if (m_written - m_writebackFrom >= WritebackChunk) {
        m_file.startWriteback(m_writebackFrom, m_written - m_writebackFrom);
        m_writebackFrom = m_written;
    }
}

void LocalTarget::checkStillOurs()
{
    // Only our own file may take the target's place, whatever appeared under its name meanwhile.
    const bool ours = forTarget(m_target, [&] { return m_folder.holds(m_tempName, m_file); });
    if (!ours) {
        m_tempName.clear();  // not ours to remove
        throw AppError(QStringLiteral("%1: the temporary file was replaced").arg(m_target));
    }
}

// The data is synced on a thread of its own with its own handle: a disk busy with other writes can
// take far longer than a frame, and the window must keep turning meanwhile.
QCoro::Task<void> LocalTarget::syncData()
{
    m_waitedForDisk = true;
    localfiles::File handle = forTarget(m_target, [&] { return m_file.duplicate(); });
    // The system's reason, or nothing once the data is on the disk.
    const auto sync = [](localfiles::File file) -> std::optional<QString> {
        try {
            file.syncData();
        } catch (const localfiles::Error &e) {
            return e.reason();
        }
        return std::nullopt;
    };
    QPromise<std::optional<QString>> promise;
    QFuture<std::optional<QString>> synced = promise.future();
    promise.start();
    try {
        std::thread([sync, file = std::move(handle), promise = std::move(promise)]() mutable {
            promise.addResult(sync(std::move(file)));
            promise.finish();
        }).detach();
    } catch (const std::system_error &) {
        // No thread to be had: wait here rather than give up the promise.
        forTarget(m_target, [&] { m_file.syncData(); });
        co_return;
    }
    if (const std::optional<QString> reason = co_await synced)
        throw pathError(m_target, *reason);
}

void LocalTarget::closeFile()
{
    forTarget(m_target, [&] { m_file.close(); });
}

void LocalTarget::renameOver()
{
    forTarget(m_target, [&] { m_folder.replace(m_tempName, m_name); });
    m_committed = true;
    discard();
}

QCoro::Task<void> LocalTarget::commit()
{
    m_waitedForDisk = false;
    const std::optional<localfiles::NameInfo> replaced = m_folder.info(m_name);
    forTarget(m_target, [&] { m_file.takePermissions(replaced); });
    checkStillOurs();
    if (!replaced) {
        // Only while the name is still free; otherwise the data is made durable first after all.
        if (forTarget(m_target, [&] { return m_folder.moveIfFree(m_tempName, m_name); })) {
            m_committed = true;
            closeFile();
            discard();
            co_return;
        }
    }
    co_await syncData();
    checkStillOurs();
    closeFile();
    renameOver();
}

void LocalTarget::discard()
{
    if (m_file.isOpen())
        m_file = localfiles::File();
    if (m_folder.isOpen()) {
        if (!m_committed && !m_tempName.isEmpty())
            m_folder.remove(m_tempName);
        m_folder = localfiles::Folder();
    }
    m_tempName.clear();
}
