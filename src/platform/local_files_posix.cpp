/*
 * Implements the local file operations with POSIX calls on descriptors, which the handle objects
 * own and close. A folder is opened once, and names in it are then resolved against its
 * descriptor, so renaming a parent folder does not redirect them. Failures that are reported
 * become an Error built from errno; the calls marked noexcept are best effort and drop theirs. A
 * new file is meant to be created private, written, synced and closed, then renamed into place.
 */
#include "local_files.h"

#include "local_paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

// Takes the code by value, so closing a descriptor while the exception unwinds cannot change the
// reason reported.
[[noreturn]] void fail(int code)
{
    throw localfiles::Error(code == EEXIST ? localfiles::Error::Kind::Exists : localfiles::Error::Kind::Other,
                            QString::fromLocal8Bit(std::strerror(code)));
}

int fdOf(qintptr handle)
{
    return int(handle);
}

// The process's umask, read without changing it where the system allows. Read for every file a
// download creates, so by plain calls into a buffer on the stack.
mode_t currentUmask()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[4096];
        ssize_t got = 0, n = 0;
        // Reads may come back short, so they are collected until the end or until only the byte
        // for the terminator is left.
        while (got < ssize_t(sizeof buf) - 1 && (n = ::read(fd, buf + got, sizeof buf - 1 - size_t(got))) > 0)
            got += n;
        ::close(fd);
        buf[got] = 0;
        if (const char *at = std::strstr(buf, "\nUmask:")) {
            char *end = nullptr;
            // The label with its leading line break is 7 characters long. The digits are octal:
            // "0022" gives 022, which turns 0666 into 0644.
            const unsigned long mask = std::strtoul(at + 7, &end, 8);
            if (end != at + 7)
                return mode_t(mask & 0777);
        }
    }
    // The call can only report the mask by setting one, so the old value is put back at once. The
    // mask belongs to the whole process: a file another thread creates in between gets 022.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

}  // namespace

namespace localfiles {

void Handle::reset() noexcept
{
    if (m_value != -1)
        ::close(fdOf(std::exchange(m_value, -1)));
}

File File::openForReading(const QString &path)
{
    // Without O_NONBLOCK, opening a FIFO would hang until a writer came. For the regular files
    // accepted below the flag makes no difference to reading.
    const int fd = ::open(localpaths::encode(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fail(errno);
    // Owned from here on, so the failures below close the descriptor too.
    File file(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        fail(errno);
    if (!S_ISREG(st.st_mode))
        fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return file;
}

qint64 File::size() const
{
    struct stat st;
    if (::fstat(fdOf(m_value), &st) != 0)
        fail(errno);
    return qint64(st.st_size);
}

qint64 File::read(char *data, qint64 size)
{
    for (;;) {
        const ssize_t n = ::read(fdOf(m_value), data, size_t(size));
        if (n >= 0)
            return qint64(n);
        // A signal that arrives before any data is no failure; the read is simply repeated.
        if (errno != EINTR)
            fail(errno);
    }
}

void File::write(const char *data, qint64 size)
{
    // One call may take only part of the data: if 4 of 10 bytes are written, the next round starts
    // at the fifth with 6 left.
    while (size > 0) {
        const ssize_t n = ::write(fdOf(m_value), data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        data += n;
        size -= n;
    }
}

void File::startWriteback(qint64 offset, qint64 size) noexcept
{
#ifdef __linux__
    ::sync_file_range(fdOf(m_value), offset, size, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(offset);
    Q_UNUSED(size);
#endif
}

void File::syncData()
{
    if (::fdatasync(fdOf(m_value)) != 0)
        fail(errno);
}

void File::syncAll()
{
    if (::fsync(fdOf(m_value)) != 0)
        fail(errno);
}

File File::duplicate() const
{
    // The copy shares the file position with the original, so a read or write through one moves
    // the other. It is also closed on exec, which plain dup would not arrange.
    const int fd = ::fcntl(fdOf(m_value), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        fail(errno);
    return File(fd);
}

void File::takePermissions(const std::optional<NameInfo> &replaced)
{
    // fchmod ignores the umask, so it is applied by hand for a file that replaces nothing regular.
    // This is also what widens the 0600 from createPrivate.
    const mode_t mode =
        replaced && replaced->kind == NameInfo::Kind::File ? mode_t(replaced->permissions) : 0666 & ~currentUmask();
    if (::fchmod(fdOf(m_value), mode) != 0)
        fail(errno);
}

void File::close()
{
    // The member is cleared before the call, so the destructor does not close the same number
    // again after a failure, when it may already belong to another file.
    if (::close(fdOf(std::exchange(m_value, -1))) != 0)
        fail(errno);
}

Folder Folder::open(const QString &path)
{
    const int fd = ::open(localpaths::encode(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(errno);
    return Folder(fd);
}

std::optional<NameInfo> Folder::info(const QString &name) const
{
    struct stat st;
    if (::fstatat(fdOf(m_value), localpaths::encode(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    NameInfo info;
    info.kind = S_ISDIR(st.st_mode) ? NameInfo::Kind::Folder
        : S_ISREG(st.st_mode)       ? NameInfo::Kind::File
                                    : NameInfo::Kind::Other;
    // Keeps only the read, write and execute bits; set-user-ID, set-group-ID and sticky are not
    // passed on to a replacement.
    info.permissions = quint32(st.st_mode & 0777);
    return info;
}

File Folder::createPrivate(const QString &name) const
{
    const int fd = ::openat(fdOf(m_value), localpaths::encode(name).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(errno);
    return File(fd);
}

bool Folder::holds(const QString &name, const File &file) const
{
    struct stat ours, named;
    if (::fstat(fdOf(file.m_value), &ours) != 0)
        fail(errno);
    // Inode numbers are unique only within one file system, so the device has to match as well.
    return ::fstatat(fdOf(m_value), localpaths::encode(name).constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && ours.st_dev == named.st_dev && ours.st_ino == named.st_ino;
}

void Folder::replace(const QString &from, const QString &to) const
{
    if (::renameat(fdOf(m_value), localpaths::encode(from).constData(), fdOf(m_value),
                   localpaths::encode(to).constData())
        != 0)
        fail(errno);
}

bool Folder::moveIfFree(const QString &from, const QString &to) const
{
#ifdef __linux__
    if (::renameat2(fdOf(m_value), localpaths::encode(from).constData(), fdOf(m_value),
                    localpaths::encode(to).constData(), RENAME_NOREPLACE)
        == 0)
        return true;
    // These mean that the name is taken, or that the file system or the kernel does not support
    // the flag. The caller gets false for them and an exception for anything else.
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS)
        fail(errno);
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
#endif
    return false;
}

void Folder::remove(const QString &name) const noexcept
{
    ::unlinkat(fdOf(m_value), localpaths::encode(name).constData(), 0);
}

void Folder::sync() const noexcept
{
    ::fsync(fdOf(m_value));
}

bool Folder::tryLock() const
{
    // The lock belongs to this opening of the folder, so a second Folder opened on the same path
    // is refused even within one process.
    if (::flock(fdOf(m_value), LOCK_EX | LOCK_NB) == 0)
        return true;
    // An interrupted call counts as not locked, which a caller that polls handles by trying again.
    if (errno != EWOULDBLOCK && errno != EINTR)
        fail(errno);
    return false;
}

void makeFolder(const QString &path, bool ownerOnly)
{
    // The umask can narrow the mode further. A folder that already exists keeps its own
    // permissions, whatever ownerOnly says.
    if (::mkdir(localpaths::encode(path).constData(), ownerOnly ? 0700 : 0777) != 0 && errno != EEXIST)
        fail(errno);
}

}  // namespace localfiles
