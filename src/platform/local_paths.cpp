#include "local_paths.h"

#include "base/sftp_names.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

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

QString localpaths::fromFileUrl(const QUrl &url)
{
    if (!url.isLocalFile() || !url.host().isEmpty())  // a share, as Qt gives it
        return url.toLocalFile();
#ifdef Q_OS_WIN
    // Windows names are UTF-16: the address holds them as UTF-8 that Qt decodes.
    return QDir::toNativeSeparators(url.toLocalFile());
#else
    // Bytes that are not UTF-8 stay percent-encoded in the address; decoded here as bytes.
    return decode(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
#endif
}
