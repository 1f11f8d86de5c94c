#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <exception>
#include <optional>
#include <utility>

// Local files by the platform's own calls, for what needs more than a path: a file held open, a
// folder whose names are looked up without following a link, a replace by rename, a lock. Names
// and paths keep the bytes of names that are not UTF-8 (see localpaths::encode). Each platform
// has its own local_files_<platform>.cpp.
namespace localfiles {

// A call that failed, with the system's reason in its own words ("Permission denied").
class Error : public std::exception {
public:
    enum class Kind { Exists, Other };
    Error(Kind kind, QString reason) : m_kind(kind), m_reason(std::move(reason)), m_utf8(m_reason.toUtf8()) {}
    Kind kind() const { return m_kind; }
    const QString &reason() const { return m_reason; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    Kind m_kind;
    QString m_reason;
    QByteArray m_utf8;
};

// What a name in a folder is, the name itself and never a link's target.
struct NameInfo {
    enum class Kind { Folder, File, Other };
    Kind kind = Kind::Other;
    quint32 permissions = 0;  // the platform's own bits, for File::takePermissions
};

// A handle of the platform's, closed with the object.
class Handle {
public:
    Handle() = default;
    ~Handle() { reset(); }
    Handle(Handle &&other) noexcept : m_value(std::exchange(other.m_value, -1)) {}
    Handle &operator=(Handle &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_value = std::exchange(other.m_value, -1);
        }
        return *this;
    }
    bool isOpen() const { return m_value != -1; }

protected:
    explicit Handle(qintptr value) : m_value(value) {}
    void reset() noexcept;
    qintptr m_value = -1;
};

// An open file.
class File : public Handle {
public:
    File() = default;

    // A regular file to read, links followed; a folder or a device is refused, without waiting
    // for a FIFO's writer.
    static File openForReading(const QString &path);

    qint64 size() const;
    // Up to size bytes; 0 at the end.
    qint64 read(char *data, qint64 size);
    // All of it.
    void write(const char *data, qint64 size);
    // Starts writing a range to the disk without waiting for it, where the platform can.
    void startWriteback(qint64 offset, qint64 size) noexcept;
    // Waits until the data (and what reading it back needs) is on the disk.
    void syncData();
    // Waits until the data and all of the file's own metadata are on the disk.
    void syncAll();
    // Another handle to the same open file, for a wait on a thread of its own.
    File duplicate() const;
    // Gives the file the permissions of the regular file it replaces, or those a new file gets.
    void takePermissions(const std::optional<NameInfo> &replaced);
    // A close that fails (the data did not all get written) throws.
    void close();

private:
    friend class Folder;
    using Handle::Handle;
};

// A folder held open: its names are found in it whatever is renamed above it meanwhile, and a
// link at a name is never followed.
class Folder : public Handle {
public:
    static Folder open(const QString &path);

    // None when nothing is at the name.
    std::optional<NameInfo> info(const QString &name) const;
    // A new file for this user only, created exclusively: Error::Kind::Exists when the name is
    // taken, by anything, a link too.
    File createPrivate(const QString &name) const;
    // Whether the name still leads to this very file.
    bool holds(const QString &name, const File &file) const;
    // Renames over whatever is at `to`, in one step.
    void replace(const QString &from, const QString &to) const;
    // Renames only while `to` is free: false when the platform cannot promise that, or the name
    // is taken after all.
    bool moveIfFree(const QString &from, const QString &to) const;
    // Removes a file; what cannot be removed stays.
    void remove(const QString &name) const noexcept;
    // Makes the renames in it durable, where the platform can.
    void sync() const noexcept;
    // An exclusive lock between processes, held until the folder closes: false while another
    // holds it.
    bool tryLock() const;

private:
    using Handle::Handle;
    // Where names are opened by path (Windows): the folder's path, which the open handle keeps
    // from being renamed or removed.
    QString m_path;
    // Where a folder itself cannot be locked (Windows): a lock file in it, held open.
    mutable File m_lock;
};

// Creates one folder, for this user only or with the usual permissions; one already there is fine.
void makeFolder(const QString &path, bool ownerOnly);

}  // namespace localfiles
