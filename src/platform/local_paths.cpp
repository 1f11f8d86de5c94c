#include "local_paths.h"

#include "base/sftp_names.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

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
    if (const std::optional<QString> why = systemNameProblem(name))
        return refuse(*why);
    // The server's separator and the local one.
    if (name.contains(QLatin1Char('/')) || name.contains(QDir::separator()))
        return refuse();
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

QByteArray localpaths::encode(const QString &path)
{
    return sftpnames::encode(path);
}

QString localpaths::decode(const QByteArray &bytes)
{
    return sftpnames::decode(bytes);
}
