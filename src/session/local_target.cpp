#include "local_target.h"

#include "base/errors.h"
#include "base/sftp_names.h"
#include "platform/local_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QRandomGenerator>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr int kNameAttempts = 16;

AppError systemError(const QString &path, int code)
{
    return AppError(
        QStringLiteral("%1: %2").arg(sftpnames::display(path), QString::fromLocal8Bit(std::strerror(code))));
}

// The process's umask, read without changing it where the system allows.
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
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
    return localpaths::decode(m_dir) + u'/' + localpaths::decode(m_tempName);
}

void LocalTarget::open()
{
    const QFileInfo info(m_target);
    m_dir = localpaths::encode(info.path());
    m_name = localpaths::encode(info.fileName());
    if (m_name.isEmpty())
        throw systemError(m_target, EISDIR);
    m_dirFd = ::open(m_dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_dirFd < 0)
        throw systemError(m_target, errno);
    // A folder at the target would only fail at the rename, after the whole copy.
    struct stat st;
    if (::fstatat(m_dirFd, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        throw systemError(m_target, EISDIR);

    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const quint64 random = QRandomGenerator::system()->generate64();
        const QByteArray name =
            QFile::encodeName(tempPrefix()) + QByteArray::number(random, 16).rightJustified(16, '0');
        const int fd = ::openat(m_dirFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_fd = fd;
            m_tempName = name;
            return;
        }
        if (errno != EEXIST)
            throw systemError(m_target, errno);
    }
    throw systemError(m_target, EEXIST);
}

void LocalTarget::write(const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw systemError(m_target, errno);
        }
        data += n;
        size -= n;
        m_written += n;
    }
#ifdef __linux__
    // The disk starts writing while the copy goes on, without waiting for it, so that dirty pages
    // never pile up until a write of ours is held back for them, and a replacing file has little
    // left to flush before its rename.
    constexpr qint64 WritebackChunk = 4 << 20;
    if (m_written - m_writebackFrom >= WritebackChunk) {
        ::sync_file_range(m_fd, m_writebackFrom, m_written - m_writebackFrom, SYNC_FILE_RANGE_WRITE);
        m_writebackFrom = m_written;
    }
#endif
}

void LocalTarget::checkStillOurs()
{
    // Only our own file may take the target's place, whatever appeared under its name meanwhile.
    struct stat ours, named;
    if (::fstat(m_fd, &ours) != 0)
        throw systemError(m_target, errno);
    if (::fstatat(m_dirFd, m_tempName.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || ours.st_dev != named.st_dev
        || ours.st_ino != named.st_ino) {
        m_tempName.clear();  // not ours to remove
        throw AppError(QStringLiteral("%1: the temporary file was replaced").arg(m_target));
    }
}

// fdatasync on a thread of its own with its own descriptor: a disk busy with other writes can take
// far longer than a frame, and the window must keep turning meanwhile.
QCoro::Task<void> LocalTarget::syncData()
{
    m_waitedForDisk = true;
    const int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throw systemError(m_target, errno);
    QPromise<int> promise;
    QFuture<int> synced = promise.future();
    promise.start();
    try {
        std::thread([fd, promise = std::move(promise)]() mutable {
            const int code = ::fdatasync(fd) == 0 ? 0 : errno;
            ::close(fd);
            promise.addResult(code);
            promise.finish();
        }).detach();
    } catch (const std::system_error &) {
        // No thread to be had: wait here rather than give up the promise.
        const int code = ::fdatasync(fd) == 0 ? 0 : errno;
        ::close(fd);
        if (code != 0)
            throw systemError(m_target, code);
        co_return;
    }
    if (const int code = co_await synced; code != 0)
        throw systemError(m_target, code);
}

void LocalTarget::closeFile()
{
    if (::close(std::exchange(m_fd, -1)) != 0)
        throw systemError(m_target, errno);
}

void LocalTarget::renameOver()
{
    if (::renameat(m_dirFd, m_tempName.constData(), m_dirFd, m_name.constData()) != 0)
        throw systemError(m_target, errno);
    m_committed = true;
    discard();
}

QCoro::Task<void> LocalTarget::commit()
{
    m_waitedForDisk = false;
    struct stat at;
    const bool replaces = ::fstatat(m_dirFd, m_name.constData(), &at, AT_SYMLINK_NOFOLLOW) == 0;
    const mode_t mode = replaces && S_ISREG(at.st_mode) ? at.st_mode & 0777 : 0666 & ~currentUmask();
    if (::fchmod(m_fd, mode) != 0)
        throw systemError(m_target, errno);
    checkStillOurs();
    if (!replaces) {
#ifdef __linux__
        // Only while the name is still free; otherwise the data is made durable first after all.
        if (::renameat2(m_dirFd, m_tempName.constData(), m_dirFd, m_name.constData(), RENAME_NOREPLACE) == 0) {
            m_committed = true;
            closeFile();
            discard();
            co_return;
        }
        if (errno != EEXIST && errno != EINVAL && errno != ENOSYS)
            throw systemError(m_target, errno);
#endif
    }
    co_await syncData();
    checkStillOurs();
    closeFile();
    renameOver();
}

void LocalTarget::discard()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (m_dirFd >= 0) {
        if (!m_committed && !m_tempName.isEmpty())
            ::unlinkat(m_dirFd, m_tempName.constData(), 0);
        ::close(std::exchange(m_dirFd, -1));
    }
    m_tempName.clear();
}
