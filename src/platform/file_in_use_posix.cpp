/*
 * Looks for the file among the descriptors of other processes, stopping at the first match. Files
 * are compared by device and inode, not by path, so one opened through a hard link or renamed
 * since still counts.
 */
#include "file_in_use.h"

#include "local_paths.h"

#include <QByteArray>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#endif

FileUse fileUse(const QString &path)
{
#ifdef Q_OS_LINUX
    struct stat target {};
    // Without the file's identity there is nothing to compare, so a missing file gives Unknown,
    // not Closed.
    if (::stat(localpaths::encode(path).constData(), &target) != 0)
        return FileUse::Unknown;
    const std::unique_ptr<DIR, int (*)(DIR *)> proc(::opendir("/proc"), ::closedir);
    if (!proc)
        return FileUse::Unknown;
    const pid_t self = ::getpid();
    bool sawAny = false;
    while (const dirent *process = ::readdir(proc.get())) {
        char *end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        // Keeps only names that are whole positive numbers: "self" parses to 0 and is skipped,
        // "1234" passes.
        if (pid <= 0 || *end != '\0' || pid == self)
            continue;
        const QByteArray fds = QByteArray("/proc/") + process->d_name + "/fd";
        const std::unique_ptr<DIR, int (*)(DIR *)> list(::opendir(fds.constData()), ::closedir);
        if (!list)
            continue;  // ended meanwhile, or another user's
        // One readable descriptor directory is enough for Closed, even if others were refused.
        sawAny = true;
        while (const dirent *fd = ::readdir(list.get())) {
            if (fd->d_name[0] == '.')
                continue;
            // A descriptor closed since it was listed fails the stat and counts as no match.
            struct stat open {};
            // The link leads to the open file itself, whatever its path is now.
            if (::stat((fds + '/' + fd->d_name).constData(), &open) == 0 && open.st_dev == target.st_dev
                && open.st_ino == target.st_ino)
                return FileUse::Open;
        }
    }
    // A /proc that shows no process's descriptors (hidepid, a sandbox) tells nothing.
    return sawAny ? FileUse::Closed : FileUse::Unknown;
#else
    Q_UNUSED(path);
    return FileUse::Unknown;
#endif
}
