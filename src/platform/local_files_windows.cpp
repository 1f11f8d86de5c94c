// Local files through the wide-character Win32 calls. Names are UTF-16 as the file system keeps
// them, and a reparse point (a link, a junction) at a name is never followed.
#include "local_files.h"

#include "local_paths.h"
#include "wide_path_windows.h"
#include "windows/system_error.h"

#include <windows.h>

#include <utility>

namespace {

[[noreturn]] void fail(DWORD code)
{
    const bool exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    throw localfiles::Error(exists ? localfiles::Error::Kind::Exists : localfiles::Error::Kind::Other,
                            systemErrorText(code));
}

[[noreturn]] void failLast()
{
    fail(::GetLastError());
}

HANDLE handleOf(qintptr value)
{
    return reinterpret_cast<HANDLE>(value);
}

qintptr valueOf(HANDLE handle)
{
    return reinterpret_cast<qintptr>(handle);
}

// Others may read and rename or remove the file meanwhile (a rename over the target while it is
// still open needs that), but not write to it.
constexpr DWORD ShareForOwnFile = FILE_SHARE_READ | FILE_SHARE_DELETE;

// Opens what is at the path itself, a reparse point too, only to look at it.
HANDLE openName(const QString &path)
{
    return ::CreateFileW(WidePath(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool identify(HANDLE handle, BY_HANDLE_FILE_INFORMATION &info)
{
    return ::GetFileInformationByHandle(handle, &info) != 0;
}

}  // namespace

namespace localfiles {

void Handle::reset() noexcept
{
    if (m_value != -1)
        ::CloseHandle(handleOf(std::exchange(m_value, -1)));
}

File File::openForReading(const QString &path)
{
    const HANDLE handle =
        ::CreateFileW(WidePath(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        failLast();
    File file(valueOf(handle));
    // A device (a serial port, a pipe) is not a file to copy.
    if (::GetFileType(handle) != FILE_TYPE_DISK)
        fail(ERROR_INVALID_FUNCTION);
    return file;
}

qint64 File::size() const
{
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handleOf(m_value), &size))
        failLast();
    return qint64(size.QuadPart);
}

qint64 File::read(char *data, qint64 size)
{
    DWORD got = 0;
    const DWORD want = DWORD(std::min<qint64>(size, 1 << 30));
    if (!::ReadFile(handleOf(m_value), data, want, &got, nullptr))
        failLast();
    return qint64(got);
}

void File::write(const char *data, qint64 size)
{
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<qint64>(size, 1 << 30));
        if (!::WriteFile(handleOf(m_value), data, chunk, &written, nullptr))
            failLast();
        data += written;
        size -= written;
    }
}

void File::startWriteback(qint64 offset, qint64 size) noexcept
{
    // Windows writes cached data back by itself; it has no call that starts it without waiting.
    Q_UNUSED(offset);
    Q_UNUSED(size);
}

void File::syncData()
{
    if (!::FlushFileBuffers(handleOf(m_value)))
        failLast();
}

void File::syncAll()
{
    syncData();
}

File File::duplicate() const
{
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), handleOf(m_value), ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        failLast();
    return File(valueOf(copy));
}

void File::takePermissions(const std::optional<NameInfo> &replaced)
{
    // A new file already has what the folder passes on to its files, as any new file there would;
    // a file it replaces keeps only its read-only attribute.
    if (!replaced || replaced->kind != NameInfo::Kind::File || !(replaced->permissions & FILE_ATTRIBUTE_READONLY))
        return;
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(handleOf(m_value), FileBasicInfo, &basic, sizeof basic))
        failLast();
    basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (!::SetFileInformationByHandle(handleOf(m_value), FileBasicInfo, &basic, sizeof basic))
        failLast();
}

void File::close()
{
    if (!::CloseHandle(handleOf(std::exchange(m_value, -1))))
        failLast();
}

Folder Folder::open(const QString &path)
{
    // Without FILE_SHARE_DELETE: nobody renames or removes the folder while it is held open.
    const HANDLE handle =
        ::CreateFileW(WidePath(path), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        failLast();
    Folder folder(valueOf(handle));
    folder.m_path = path;
    return folder;
}

std::optional<NameInfo> Folder::info(const QString &name) const
{
    const HANDLE handle = openName(localpaths::join(m_path, name));
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION found;
    const bool ok = identify(handle, found);
    ::CloseHandle(handle);
    if (!ok)
        return std::nullopt;
    NameInfo info;
    const DWORD attributes = found.dwFileAttributes;
    info.kind = attributes & FILE_ATTRIBUTE_REPARSE_POINT ? NameInfo::Kind::Other
        : attributes & FILE_ATTRIBUTE_DIRECTORY           ? NameInfo::Kind::Folder
                                                          : NameInfo::Kind::File;
    info.permissions = quint32(attributes & FILE_ATTRIBUTE_READONLY);
    return info;
}

File Folder::createPrivate(const QString &name) const
{
    // CREATE_NEW fails on any name that is taken, a link's too, and the file is not shared for
    // writing. Its access is what the folder gives its new files: on Windows a user's folders are
    // that user's own.
    const HANDLE handle =
        ::CreateFileW(WidePath(localpaths::join(m_path, name)), GENERIC_READ | GENERIC_WRITE, ShareForOwnFile, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        failLast();
    return File(valueOf(handle));
}

bool Folder::holds(const QString &name, const File &file) const
{
    BY_HANDLE_FILE_INFORMATION ours;
    if (!identify(handleOf(file.m_value), ours))
        failLast();
    const HANDLE handle = openName(localpaths::join(m_path, name));
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION named;
    const bool ok = identify(handle, named);
    ::CloseHandle(handle);
    return ok && ours.dwVolumeSerialNumber == named.dwVolumeSerialNumber && ours.nFileIndexHigh == named.nFileIndexHigh
        && ours.nFileIndexLow == named.nFileIndexLow;
}

void Folder::replace(const QString &from, const QString &to) const
{
    if (!::MoveFileExW(WidePath(localpaths::join(m_path, from)), WidePath(localpaths::join(m_path, to)),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        failLast();
}

bool Folder::moveIfFree(const QString &from, const QString &to) const
{
    // Without MOVEFILE_REPLACE_EXISTING the rename fails on a name that is taken.
    if (::MoveFileExW(WidePath(localpaths::join(m_path, from)), WidePath(localpaths::join(m_path, to)),
                      MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
        fail(error);
    return false;
}

void Folder::remove(const QString &name) const noexcept
{
    ::DeleteFileW(WidePath(localpaths::join(m_path, name)));
}

void Folder::sync() const noexcept
{
    // MOVEFILE_WRITE_THROUGH already waited for the rename.
}

bool Folder::tryLock() const
{
    if (m_lock.isOpen())
        return true;
    // Not shared at all: a second process's open fails while this one holds it.
    const HANDLE handle =
        ::CreateFileW(WidePath(localpaths::join(m_path, QStringLiteral(".lock"))), GENERIC_READ | GENERIC_WRITE, 0,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_SHARING_VIOLATION)
            return false;
        fail(error);
    }
    m_lock = File(valueOf(handle));
    return true;
}

void makeFolder(const QString &path, bool ownerOnly)
{
    // The new folder gets what its parent passes on; the per-user folders this is used in (the
    // application data) are that user's own already.
    Q_UNUSED(ownerOnly);
    if (!::CreateDirectoryW(WidePath(path), nullptr)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS)
            fail(error);
    }
}

}  // namespace localfiles
