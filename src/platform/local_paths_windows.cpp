// Status, listing, folder creation and removal with the wide-character Win32 calls. A name is
// passed on as the UTF-16 the file system holds, also where it is not valid UTF-16.
#include "local_paths.h"
#include "wide_path_windows.h"

#include <QDir>

#include <windows.h>

namespace {

// The device that a name opens on Windows, as the name writes it ("nul" for "nul.txt"), or none:
// "NUL", "nul.txt" and "COM1.log" all name a device, and so do COM0, LPT0 and COM¹ to LPT³.
std::optional<QString> windowsDevice(const QString &name)
{
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed();
    const QString upper = stem.toUpper();
    static const QStringList fixed{QStringLiteral("CON"), QStringLiteral("PRN"),    QStringLiteral("AUX"),
                                   QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (fixed.contains(upper))
        return stem;
    if (upper.size() != 4 || !(upper.startsWith(QLatin1String("COM")) || upper.startsWith(QLatin1String("LPT"))))
        return std::nullopt;
    const char16_t digit = upper[3].unicode();
    if ((digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3')
        return stem;
    return std::nullopt;
}

// 100-ns intervals from 1601 to 1970.
constexpr qint64 EpochOffset = 116'444'736'000'000'000;

qint64 nanosecondsSinceEpoch(const FILETIME &time)
{
    const qint64 ticks = (qint64(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return (ticks - EpochOffset) * 100;
}

// What the attributes, size and time of an existing entry say.
localpaths::Status existing(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME &written)
{
    localpaths::Status st;
    st.exists = true;
    st.isDir = attributes & FILE_ATTRIBUTE_DIRECTORY;
    st.isFile = !st.isDir && !(attributes & FILE_ATTRIBUTE_DEVICE);
    st.size = st.isFile ? (qint64(sizeHigh) << 32) | sizeLow : 0;
    st.modifiedNs = nanosecondsSinceEpoch(written);
    return st;
}

bool isLink(DWORD attributes, DWORD reparseTag)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        && (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

// What the path leads to, a link's target; none when nothing does.
std::optional<localpaths::Status> target(const QString &path)
{
    const HANDLE handle =
        ::CreateFileW(WidePath(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    if (!ok)
        return std::nullopt;
    return existing(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime);
}

localpaths::Status statusOf(const QString &path, const WIN32_FIND_DATAW &found)
{
    if (isLink(found.dwFileAttributes, found.dwReserved0)) {
        localpaths::Status st = target(path).value_or(localpaths::Status());
        st.isLink = true;
        return st;
    }
    return existing(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow, found.ftLastWriteTime);
}

bool isDotOrDotDot(const wchar_t *name)
{
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

}  // namespace

localpaths::Status localpaths::status(const QString &path)
{
    if (path.isEmpty())
        return {};
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(WidePath(path), GetFileExInfoStandard, &data))
        return {};
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return existing(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
    // The reparse tag tells a link from other reparse points (such as cloud files).
    WIN32_FIND_DATAW found;
    const HANDLE find = ::FindFirstFileW(WidePath(path), &found);
    if (find == INVALID_HANDLE_VALUE)
        return {};
    ::FindClose(find);
    return statusOf(path, found);
}

std::optional<QList<localpaths::Child>> localpaths::children(const QString &folder)
{
    if (folder.isEmpty())
        return std::nullopt;
    WIN32_FIND_DATAW found;
    const HANDLE find = ::FindFirstFileExW(WidePath(join(folder, QStringLiteral("*"))), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        // An empty drive root has no entries at all, not even "." and "..".
        if (::GetLastError() == ERROR_FILE_NOT_FOUND && status(folder).isDir)
            return QList<Child>{};
        return std::nullopt;
    }
    QList<Child> out;
    do {
        if (isDotOrDotDot(found.cFileName))
            continue;
        const QString name = QString::fromWCharArray(found.cFileName);
        out.append({name, statusOf(join(folder, name), found)});
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    return out;
}

bool localpaths::makePath(const QString &path)
{
    const QString native = QDir::toNativeSeparators(QDir::cleanPath(path));
    // Each prefix that ends before a separator, then the whole path; a drive or share root is
    // there already.
    for (qsizetype i = 1; i <= native.size(); ++i) {
        if (i < native.size() && native[i] != QLatin1Char('\\'))
            continue;
        const QString part = native.left(i);
        if (part.endsWith(QLatin1Char(':')) || (part.startsWith(QLatin1String("\\\\")) && part.count(u'\\') < 4))
            continue;
        if (!::CreateDirectoryW(WidePath(part), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    const DWORD attributes = ::GetFileAttributesW(WidePath(native));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool localpaths::removeTree(const QString &path)
{
    if (path.isEmpty())
        return false;
    const DWORD attributes = ::GetFileAttributesW(WidePath(path));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        ::SetFileAttributesW(WidePath(path), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ::DeleteFileW(WidePath(path));
    // A link or junction to a folder is removed itself, never what it leads to.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return ::RemoveDirectoryW(WidePath(path));
    bool all = true;
    if (const std::optional<QList<Child>> entries = children(path))
        for (const Child &child : *entries)
            all = removeTree(join(path, child.name)) && all;
    return ::RemoveDirectoryW(WidePath(path)) && all;
}

std::optional<QString> localpaths::systemNameProblem(const QString &name)
{
    for (QChar c : name) {
        if (c.unicode() < 0x20)
            return QStringLiteral("Windows does not allow the control character U+%1 in names")
                .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        if (QStringLiteral("<>:\"/\\|?*").contains(c))
            return QStringLiteral("Windows does not allow \"%1\" in names").arg(c);
    }
    if (const std::optional<QString> device = windowsDevice(name))
        return QStringLiteral("\"%1\" names a device on Windows").arg(*device);
    if (name.endsWith(QLatin1Char('.')))
        return QStringLiteral("Windows does not allow a name that ends with a dot");
    if (name.endsWith(QLatin1Char(' ')))
        return QStringLiteral("Windows does not allow a name that ends with a blank");
    return std::nullopt;
}

localpaths::NameCase localpaths::localNameCase()
{
    return NameCase::Blind;
}

QString localpaths::forProgram(const QString &serverName)
{
    return fromServerName(serverName);
}

QString localpaths::fromFileUrl(const QUrl &url)
{
    if (!url.isLocalFile() || !url.host().isEmpty())  // a share, as Qt gives it
        return url.toLocalFile();
    // Windows names are UTF-16: the address holds them as UTF-8 that Qt decodes.
    return QDir::toNativeSeparators(url.toLocalFile());
}
