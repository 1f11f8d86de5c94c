#pragma once

#include "platform/local_files.h"

#include <QString>

#include <qcoro/qcorotask.h>

// The local side of a download. Bytes go into a new private file beside the target, which takes
// the target's place only at commit(): a download that fails or is cancelled leaves the old file
// as it was, and after a crash a replaced file is the old one or the whole new one. Whatever sits
// at the target (a file, a link, a FIFO) is replaced, never opened or followed. Errors are AppError
// with the target's path and the system's reason.
class LocalTarget {
public:
    explicit LocalTarget(QString targetPath);
    ~LocalTarget();  // discards the temporary file unless committed
    LocalTarget(const LocalTarget &) = delete;
    LocalTarget &operator=(const LocalTarget &) = delete;

    // Creates the temporary file: exclusively, mode 0600, a random part in its name.
    void open();
    void write(const char *data, qint64 size);
    // Gives the temporary file the replaced file's mode (or the umask's for a new one) and renames
    // it over the target. When that replaces something, the file's data reaches the disk first,
    // waited for on a thread of its own so that the event loop goes on; a file that replaces
    // nothing has nothing to protect and is renamed at once.
    QCoro::Task<void> commit();
    // Whether the commit waited for the data to reach the disk before its rename.
    bool waitedForDisk() const { return m_waitedForDisk; }
    // Closes and removes the temporary file; nothing happens to the target.
    void discard();

    QString tempPath() const;
    // The prefix of every temporary name, so that leftovers can be recognised.
    static QString tempPrefix();

private:
    void checkStillOurs();
    QCoro::Task<void> syncData();
    void closeFile();
    void renameOver();

    QString m_target;
    QString m_dir, m_name, m_tempName;
    localfiles::Folder m_folder;
    localfiles::File m_file;
    bool m_committed = false;
    bool m_waitedForDisk = false;
    qint64 m_written = 0;
    qint64 m_writebackFrom = 0;  // bytes before this are on their way to the disk
};
