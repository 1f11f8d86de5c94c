#include "remote_path.h"

#include <QStringList>

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

QString joinRemoteRaw(const QString &dir, const QString &name)
{
    if (name.startsWith(u'/'))
        return name;
    if (dir.isEmpty())
        return name;
    if (name.isEmpty())
        return dir;
    if (dir.endsWith(u'/'))
        return dir + name;
    return dir + u'/' + name;
}

QString normalizeRemote(const QString &path)
{
    const bool absolute = path.startsWith(u'/');
    QStringList kept;
    for (const QStringView piece : QStringView(path).split(u'/', Qt::SkipEmptyParts)) {
        if (piece == u".")
            continue;
        if (piece == u"..") {
            if (!kept.isEmpty() && kept.last() != u"..")
                kept.removeLast();
            else if (!absolute)
                kept.append(QStringLiteral(".."));
            continue;
        }
        kept.append(piece.toString());
    }
    if (kept.isEmpty())
        return absolute ? QStringLiteral("/") : QStringLiteral(".");
    const QString joined = kept.join(u'/');
    return absolute ? u'/' + joined : joined;
}

QString joinRemote(const QString &dir, const QString &name)
{
    return normalizeRemote(joinRemoteRaw(dir, name));
}

bool remoteEntryLess(const RemoteEntry &a, const RemoteEntry &b)
{
    if (a.isDir != b.isDir)
        return a.isDir;
    return a.name.toLower() < b.name.toLower();
}

void sortRemoteEntries(QList<RemoteEntry> &entries)
{
    // Lower-case each name once; a listing can hold a hundred thousand entries.
    struct Key {
        bool isDir;
        QString name;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(entries.size()));
    for (const RemoteEntry &e : std::as_const(entries))
        keys.push_back({e.isDir, e.name.toLower()});

    std::vector<qsizetype> order(size_t(entries.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        const Key &a = keys[size_t(x)], &b = keys[size_t(y)];
        if (a.isDir != b.isDir)
            return a.isDir;
        return a.name < b.name;
    });

    QList<RemoteEntry> sorted;
    sorted.reserve(entries.size());
    for (qsizetype i : order)
        sorted.append(std::move(entries[i]));
    entries = std::move(sorted);
}
