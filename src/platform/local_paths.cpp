#include "local_paths.h"

#include "base/sftp_names.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

#ifdef Q_OS_WIN
bool isWindowsDeviceName(const QString &name)
{
    // "NUL", "nul.txt" and "COM1.log" all name a device.
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList fixed{QStringLiteral("CON"), QStringLiteral("PRN"),    QStringLiteral("AUX"),
                                   QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (fixed.contains(stem))
        return true;
    return stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
        && stem[3] >= QLatin1Char('1') && stem[3] <= QLatin1Char('9');
}
#endif

}  // namespace

QString localpaths::join(const QString &folder, const QString &name)
{
    // A root ("/", "C:\") already ends with its separator.
    if (folder.endsWith(QDir::separator()) || folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QDir::separator() + name;
}

QString localpaths::parent(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(QDir::cleanPath(path)).path());
}

std::optional<QString> localpaths::nameProblem(const QString &name)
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

QString localpaths::fromServerName(const QString &serverName)
{
    if (!sftpnames::hasRawBytes(serverName))
        return serverName;
    QString out;
    for (QChar c : serverName) {
        const int byte = sftpnames::rawByte(c);
        if (byte >= 0)
            out += QLatin1Char('%') + QString::number(byte, 16).toUpper();
        else
            out += c;
    }
    return out;
}

QHash<QString, QString> localpaths::fromServerNames(const QStringList &serverNames)
{
    QHash<QString, QString> local;
    local.reserve(serverNames.size());
    QSet<QString> derived;  // every entry's first choice, kept free for that entry
    for (const QString &name : serverNames) {
        const QString own = fromServerName(name);
        local.insert(name, own);
        derived.insert(own);
    }
    if (derived.size() == local.size())
        return local;     // no two names alike
    QSet<QString> taken;  // names that are an entry's own, then those given out
    for (const QString &name : serverNames)
        if (!sftpnames::hasRawBytes(name))
            taken.insert(name);
    for (const QString &name : serverNames) {
        if (!sftpnames::hasRawBytes(name))
            continue;
        QString &chosen = local[name];
        if (taken.contains(chosen)) {
            const qsizetype dot = chosen.lastIndexOf(u'.');
            const qsizetype at = dot > 0 ? dot : chosen.size();
            QString candidate;
            for (int n = 2;; ++n) {
                candidate = chosen.left(at) + QStringLiteral(" (%1)").arg(n) + chosen.mid(at);
                if (!taken.contains(candidate) && !derived.contains(candidate))
                    break;
            }
            chosen = candidate;
        }
        taken.insert(chosen);
    }
    return local;
}

QString localpaths::forProgram(const QString &serverName)
{
#ifdef Q_OS_WIN
    return fromServerName(serverName);
#else
    return serverName;
#endif
}

QByteArray localpaths::encode(const QString &path)
{
    return sftpnames::encode(path);
}

QString localpaths::decode(const QByteArray &bytes)
{
    return sftpnames::decode(bytes);
}

namespace {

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
        out.append({decode(QByteArray(e->d_name)), statusAt(fd, e->d_name)});
    }
    ::closedir(dir);
    return out;
}

QString localpaths::fromFileUrl(const QUrl &url)
{
    if (!url.isLocalFile() || !url.host().isEmpty())  // a share, as Qt gives it
        return url.toLocalFile();
    // Bytes that are not UTF-8 stay percent-encoded in the address; decoded here as bytes.
    return decode(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

bool localpaths::makePath(const QString &path)
{
    const QByteArray bytes = encode(QDir::cleanPath(path));
    // Each prefix that ends before a separator, then the whole path.
    for (qsizetype i = 1; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '/')
            continue;
        const QByteArray part = bytes.left(i);
        if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return ::stat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

bool removeTreeAt(int parentFd, const char *name)
{
    if (::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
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
