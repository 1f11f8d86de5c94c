/*
 * Keeps server host keys in a text file or in memory and refuses to swap a stored key for a
 * different one. A lookup reads the whole file and parses it line by line. An add validates the
 * entry, takes a lock on the folder, reads the file again under that lock, appends one line and
 * swaps the complete new content in by rename. The memory store applies the same checks to a hash.
 * Errors from the local file layer leave here as AppError, with the path and the system's reason
 * in the text.
 */
#include "known_hosts.h"

#include "base/errors.h"
#include "local_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// The host is held without its brackets and the key already decoded from base64.
struct ParsedLine {
    QString host;
    int port = 0;
    KnownHostEntry entry;
};

[[noreturn]] void fail(const QString &what, const QString &path, const localfiles::Error &e)
{
    throw AppError::raised(QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), e.reason()));
}

// A line break in a host would split its entry over two lines of the file.
bool validHost(const QString &host)
{
    return !host.isEmpty() && !host.contains(u'\n') && !host.contains(u'\r');
}

// Only printable ASCII without blanks passes, since parseLine finds the algorithm by the last
// blank before the key.
bool validAlgorithm(const QString &algorithm)
{
    if (algorithm.isEmpty())
        return false;
    for (QChar c : algorithm) {
        if (c.isSpace() || c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

// "[host]:port algorithm base64". Split from the right, so a host may hold blanks and brackets.
std::optional<ParsedLine> parseLine(QByteArray line)
{
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#'))
        return std::nullopt;
    // For "[a b]:22 ssh-ed25519 AAAA" the last blank cuts off the key, the next one the algorithm,
    // which leaves "[a b]:22". There "]:" is at 4, so the port text starts at 6 and the host is
    // the 3 characters from 1, "a b".
    const qsizetype blobAt = line.lastIndexOf(' ');
    if (blobAt <= 0)
        return std::nullopt;
    const QByteArray blob = line.mid(blobAt + 1);
    const QByteArray rest = line.left(blobAt).trimmed();
    const qsizetype algAt = rest.lastIndexOf(' ');
    if (algAt <= 0)
        return std::nullopt;
    const QByteArray algorithm = rest.mid(algAt + 1);
    const QByteArray hostPort = rest.left(algAt).trimmed();

    const qsizetype close = hostPort.lastIndexOf("]:");
    if (!hostPort.startsWith('[') || close < 1)
        return std::nullopt;
    const QByteArray portText = hostPort.mid(close + 2);
    // At most five digits, so toInt cannot overflow; 99999 still gets through to the range check
    // below.
    if (portText.isEmpty() || portText.size() > 5)
        return std::nullopt;
    for (char c : portText) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    const int port = portText.toInt();
    if (port > 65535)
        return std::nullopt;

    // Strict decoding turns a damaged key into a skipped line instead of a shorter, different key.
    auto decoded = QByteArray::fromBase64Encoding(blob, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;

    ParsedLine parsed;
    parsed.host = QString::fromUtf8(hostPort.mid(1, close - 1));
    parsed.port = port;
    parsed.entry.algorithm = QString::fromUtf8(algorithm);
    parsed.entry.key = decoded.decoded;
    if (!validHost(parsed.host) || !validAlgorithm(parsed.entry.algorithm))
        return std::nullopt;
    return parsed;
}

// The file's bytes; empty when it does not exist yet. A file that exists but cannot be read is an
// error: treating it as empty would ask about known servers again and drop their keys on the next write.
QByteArray readStore(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw AppError::raised(QStringLiteral("Could not read the known-hosts file %1: %2")
                                   .arg(QDir::toNativeSeparators(path), file.errorString()));
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw AppError::raised(QStringLiteral("Could not read the known-hosts file %1: %2")
                                   .arg(QDir::toNativeSeparators(path), file.errorString()));
    return data;
}

// The first matching line wins, and lines that do not parse are passed over. The host is compared
// as exact text, so another spelling or letter case of the same server counts as another entry.
std::optional<KnownHostEntry> lookup(const QByteArray &data, const QString &host, int port)
{
    for (const QByteArray &line : data.split('\n')) {
        const auto parsed = parseLine(line);
        if (parsed && parsed->port == port && parsed->host == host)
            return parsed->entry;
    }
    return std::nullopt;
}

// Creates missing parents first, because the call underneath makes one level at a time. The
// recursion ends at a folder that exists, or at the root, which is its own parent.
void makeFolder(const QString &dir)
{
    if (dir.isEmpty() || QFileInfo::exists(dir))
        return;
    const QString parent = QFileInfo(dir).absolutePath();
    if (parent != dir)
        makeFolder(parent);
    try {
        localfiles::makeFolder(dir, true);
    } catch (const localfiles::Error &e) {
        fail(QStringLiteral("Could not create the folder"), dir, e);
    }
}

// Writes a private temporary file next to the target, syncs it and renames it over the target,
// so a crash leaves either the old or the new file, never a partial one.
void writeAtomically(const QString &path, const QByteArray &data)
{
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    makeFolder(dir);
    const QString failed = QStringLiteral("Could not write the known-hosts file");

    localfiles::Folder folder;
    localfiles::File file;
    QString tmpName;
    try {
        folder = localfiles::Folder::open(dir);
        // A random name that is already taken is tried again with a new one, up to 16 times; any
        // other error ends the loop at once.
        for (int attempt = 0; attempt < 16 && !file.isOpen(); ++attempt) {
            tmpName = QStringLiteral(".") + info.fileName() + QStringLiteral(".tmp-")
                + QString::number(QRandomGenerator::global()->generate64(), 16);
            try {
                file = folder.createPrivate(tmpName);
            } catch (const localfiles::Error &e) {
                if (e.kind() != localfiles::Error::Kind::Exists || attempt == 15)
                    throw;
            }
        }
    } catch (const localfiles::Error &e) {
        fail(failed, path, e);
    }

    try {
        file.write(data.constData(), data.size());
        // The data must be on the disk before the rename. Otherwise a crash could leave the new
        // name in place with its content missing. Closing first also lets a late write error stop
        // the replacement.
        file.syncAll();
        file.close();
        folder.replace(tmpName, info.fileName());
    } catch (const localfiles::Error &e) {
        // The target has not been replaced at this point, so only the temporary file has to go.
        folder.remove(tmpName);
        fail(failed, path, e);
    }
    folder.sync();  // the rename itself made durable
}

// Holds a lock on the store's folder (the store itself is replaced on every write) from the read to
// the rename, so that two processes adding at once do not lose each other's entries.
class StoreLock {
public:
    explicit StoreLock(const QString &path)
    {
        const QString dir = QFileInfo(path).absolutePath();
        // The lock is taken on the folder, so the folder has to exist even before the first entry
        // is written.
        makeFolder(dir);
        const QString failed = QStringLiteral("Could not lock the known-hosts file");
        try {
            m_folder = localfiles::Folder::open(dir);
            // Another process holds it only for one read and write; one that hangs is not waited for.
            using namespace std::chrono;
            const auto deadline = steady_clock::now() + seconds(10);
            // Polls every 2 ms, as tryLock does not wait. After 10 seconds the error thrown here
            // is caught just below and gets the path added like any other.
            while (!m_folder.tryLock()) {
                if (steady_clock::now() > deadline)
                    throw localfiles::Error(localfiles::Error::Kind::Other,
                                            QString::fromLocal8Bit(std::strerror(EWOULDBLOCK)));
                std::this_thread::sleep_for(milliseconds(2));
            }
        } catch (const localfiles::Error &e) {
            fail(failed, path, e);
        }
    }
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

private:
    localfiles::Folder m_folder;  // closing it releases the lock
};

// Accepts only what parseLine can read back, so that an added entry is found again by the next
// lookup. Both stores call it before they look at their entries.
void checkNew(const QString &host, int port, const KnownHostEntry &entry)
{
    if (!validHost(host))
        throw AppError::raised(QStringLiteral("Invalid host name for the known-hosts store"));
    if (port < 0 || port > 65535)
        throw AppError::raised(QStringLiteral("Invalid port for the known-hosts store: %1").arg(port));
    if (!validAlgorithm(entry.algorithm) || entry.key.isEmpty())
        throw AppError::raised(QStringLiteral("Invalid host key for the known-hosts store"));
}

// Replacing a key silently would hide that the server now presents another one, so the caller gets
// an error and the stored entry stays.
[[noreturn]] void refuseReplace(const QString &host, int port)
{
    throw AppError::raised(QStringLiteral("A different host key is already stored for %1 port %2; it was not replaced")
                               .arg(host, QString::number(port)));
}

}  // namespace

FileKnownHostsStore::FileKnownHostsStore(QString path) : m_path(std::move(path)) {}

QString FileKnownHostsStore::defaultPath()
{
    // The generic data location carries no application name, so the program's own folder is added
    // here.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/quelm-file/known_hosts");
}

std::optional<KnownHostEntry> FileKnownHostsStore::find(const QString &host, int port) const
{
    // Takes no lock: writers rename a complete file into place, so a read does not meet a
    // half-written one.
    return lookup(readStore(m_path), host, port);
}

void FileKnownHostsStore::add(const QString &host, int port, const KnownHostEntry &entry)
{
    checkNew(host, port, entry);
    // Must come before the read. With the lock taken later, two processes could both start from
    // the same content, and the second rename would drop the first one's entry. It is held until
    // the function returns or throws.
    const StoreLock lock(m_path);
    QByteArray data = readStore(m_path);
    if (const auto existing = lookup(data, host, port)) {
        if (*existing == entry)
            return;
        refuseReplace(host, port);
    }
    // A file edited by hand may lack its last line break; without this the new entry would run
    // into the last line and spoil both.
    if (!data.isEmpty() && !data.endsWith('\n'))
        data += '\n';
    // The old bytes are carried over unchanged, so comments and lines that do not parse survive an
    // add.
    data += '[' + host.toUtf8() + "]:" + QByteArray::number(port) + ' ' + entry.algorithm.toUtf8() + ' '
        + entry.key.toBase64() + '\n';
    writeAtomically(m_path, data);
}

std::optional<KnownHostEntry> MemoryKnownHostsStore::find(const QString &host, int port) const
{
    const auto it = m_entries.constFind({host, port});
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

// Follows the same rules as the file store: an equal entry is a no-op, a different key for the
// same host and port throws.
void MemoryKnownHostsStore::add(const QString &host, int port, const KnownHostEntry &entry)
{
    checkNew(host, port, entry);
    const auto it = m_entries.constFind({host, port});
    if (it != m_entries.constEnd()) {
        if (*it == entry)
            return;
        refuseReplace(host, port);
    }
    m_entries.insert({host, port}, entry);
}
