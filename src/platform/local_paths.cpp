#include "local_paths.h"

#include "base/sftp_names.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

namespace {

#ifdef Q_OS_WIN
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
    auto refuse = [&name](const QString &why = QString()) {
        QString shown = name;
        shown.replace(QChar(0), QStringLiteral("\\0"));
        const QString text = QStringLiteral("The server name \"%1\" cannot be a local file name").arg(shown);
        return why.isEmpty() ? text : text + QStringLiteral(": ") + why;
    };
    // A NUL would cut the local path short.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar(0)))
        return refuse();
#ifdef Q_OS_WIN
    for (QChar c : name) {
        if (c.unicode() < 0x20)
            return refuse(QStringLiteral("Windows does not allow the control character U+%1 in names")
                              .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'))));
        if (QStringLiteral("<>:\"/\\|?*").contains(c))
            return refuse(QStringLiteral("Windows does not allow \"%1\" in names").arg(c));
    }
#endif
    // The server's separator and the local one.
    if (name.contains(QLatin1Char('/')) || name.contains(QDir::separator()))
        return refuse();
#ifdef Q_OS_WIN
    if (const std::optional<QString> device = windowsDevice(name))
        return refuse(QStringLiteral("\"%1\" names a device on Windows").arg(*device));
    if (name.endsWith(QLatin1Char('.')))
        return refuse(QStringLiteral("Windows does not allow a name that ends with a dot"));
    if (name.endsWith(QLatin1Char(' ')))
        return refuse(QStringLiteral("Windows does not allow a name that ends with a blank"));
#endif
    return std::nullopt;
}

localpaths::NameCase localpaths::localNameCase()
{
#ifdef Q_OS_WIN
    return NameCase::Blind;
#else
    return NameCase::Sensitive;
#endif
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

QHash<QString, QString> localpaths::fromServerNames(const QStringList &serverNames, NameCase nameCase)
{
    // What the file system compares: two names with one key are one file.
    const auto key = [nameCase](const QString &name) {
        return nameCase == NameCase::Blind ? name.toCaseFolded() : name;
    };
    QHash<QString, QString> local;
    local.reserve(serverNames.size());
    QSet<QString> firstChoices;  // every entry's first choice, kept free for that entry
    for (const QString &name : serverNames) {
        const QString own = fromServerName(name);
        local.insert(name, own);
        firstChoices.insert(key(own));
    }
    if (firstChoices.size() == local.size())
        return local;  // no two names alike
    QSet<QString> taken;
    QSet<QString> named;  // a name the server lists twice is one entry
    // Entries whose local name is their own come first, then derived ones; each in listing order.
    for (const bool derived : {false, true}) {
        for (const QString &name : serverNames) {
            if (sftpnames::hasRawBytes(name) != derived || named.contains(name))
                continue;
            named.insert(name);
            QString &chosen = local[name];
            if (taken.contains(key(chosen))) {
                const qsizetype dot = chosen.lastIndexOf(u'.');
                const qsizetype at = dot > 0 ? dot : chosen.size();
                QString candidate;
                for (int n = 2;; ++n) {
                    candidate = chosen.left(at) + QStringLiteral(" (%1)").arg(n) + chosen.mid(at);
                    if (!taken.contains(key(candidate)) && !firstChoices.contains(key(candidate)))
                        break;
                }
                chosen = candidate;
            }
            taken.insert(key(chosen));
        }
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
