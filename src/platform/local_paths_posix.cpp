// Status, listing, folder creation and removal by the name's bytes, with POSIX calls.
#include "local_paths.h"

#include <QDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Looks at the path itself first and follows a link only in a second call, so a link that leads
// nowhere comes back with isLink true and exists false. A relative path is resolved against dirFd,
// an open folder or AT_FDCWD for the current directory.
localpaths::Status statusAt(int dirFd, const char *path)
{
    localpaths::Status st;
    struct stat link;
    if (::fstatat(dirFd, path, &link, AT_SYMLINK_NOFOLLOW) != 0)
        return st;
    st.isLink = S_ISLNK(link.st_mode);
    struct stat target = link;
    if (st.isLink && ::fstatat(dirFd, path, &target, 0) != 0)
        return st;
    st.exists = true;
    st.isDir = S_ISDIR(target.st_mode);
    st.isFile = S_ISREG(target.st_mode);
    st.size = qint64(target.st_size);
    // Seconds and the nanosecond rest become one count: 2 s and 500 ns give 2,000,000,500.
    st.modifiedNs = qint64(target.st_mtim.tv_sec) * 1'000'000'000 + target.st_mtim.tv_nsec;
    return st;
}

}  // namespace

localpaths::Status localpaths::status(const QString &path)
{
    if (path.isEmpty())
        return {};
    return statusAt(AT_FDCWD, encode(path).constData());
}

std::optional<QList<localpaths::Child>> localpaths::children(const QString &folder)
{
    if (folder.isEmpty())
        return std::nullopt;
    const int fd = ::open(encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    QList<Child> out;
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        // The raw name is looked up relative to the open folder, so a rename of that folder
        // meanwhile does no harm. fd belongs to dir since fdopendir and stays open until closedir.
        out.append({decode(QByteArray(e->d_name)), statusAt(fd, e->d_name)});
    }
    ::closedir(dir);
    return out;
}

bool localpaths::makePath(const QString &path)
{
    const QByteArray bytes = encode(QDir::cleanPath(path));
    // Each prefix that ends before a separator, then the whole path.
    for (qsizetype i = 1; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '/')
            continue;
        const QByteArray part = bytes.left(i);
        // For "/a/b" this makes "/a", then "/a/b". EEXIST also comes back when a file holds the
        // name, so the stat after the loop decides.
        if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return ::stat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Tries a plain unlink first, which takes files and links themselves; only EISDIR or EPERM, the
// possible answers for a folder, lead on to emptying it. An entry already gone counts as removed.
bool removeTreeAt(int parentFd, const char *name)
{
    if (::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    // O_NOFOLLOW makes the open fail if a link has taken the folder's place since the unlink, so
    // its target is not emptied.
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool all = true;
    while (const dirent *e = ::readdir(dir)) {
        // The recursive call stands left of && so that it still runs for later entries after one
        // has failed.
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            all = removeTreeAt(fd, e->d_name) && all;
    }
    ::closedir(dir);
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && all;
}

}  // namespace

bool localpaths::removeTree(const QString &path)
{
    if (path.isEmpty())
        return false;
    return removeTreeAt(AT_FDCWD, encode(path).constData());
}

std::optional<QString> localpaths::systemNameProblem(const QString &)
{
    return std::nullopt;
}

localpaths::NameCase localpaths::localNameCase()
{
    return NameCase::Sensitive;
}

QString localpaths::forProgram(const QString &serverName)
{
    return serverName;
}

QString localpaths::fromFileUrl(const QUrl &url)
{
    if (!url.isLocalFile() || !url.host().isEmpty())  // a share, as Qt gives it
        return url.toLocalFile();
    // Bytes that are not UTF-8 stay percent-encoded in the address; decoded here as bytes.
    return decode(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}
