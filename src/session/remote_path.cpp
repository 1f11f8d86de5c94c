#include "remote_path.h"

#include "next_turn.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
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

namespace {

struct SortKey {
    bool isDir;
    QString lower;
    qsizetype index;
};

bool keyLess(const SortKey &a, const SortKey &b)
{
    if (a.isDir != b.isDir)
        return a.isDir;
    return a.lower < b.lower;
}

}  // namespace

// A stable bottom-up merge sort that lets the event loop run whenever a
// slice has taken a few milliseconds, so that a folder of 100,000 names never stalls the window.
QCoro::Task<void> sortRemoteEntries(QList<RemoteEntry> &rows)
{
    const qsizetype n = rows.size();
    // Filled as it goes rather than built up front: touching megabytes of fresh memory at once
    // is a stall of its own.
    std::vector<SortKey> keys, tmp;
    keys.reserve(size_t(n));
    QElapsedTimer slice;
    slice.start();
    auto pause = [&slice] { return slice.elapsed() >= 4; };
    for (qsizetype i = 0; i < n; ++i) {
        keys.push_back({rows[i].isDir, rows[i].name.toLower(), i});
        if ((i & 1023) == 1023 && pause()) {
            co_await nextTurn();
            slice.restart();
        }
    }
    const qsizetype run = 1024;
    for (qsizetype lo = 0; lo < n; lo += run) {
        std::stable_sort(keys.begin() + lo, keys.begin() + std::min(n, lo + run), keyLess);
        if (pause()) {
            co_await nextTurn();
            slice.restart();
        }
    }
    tmp.reserve(size_t(n));
    for (qsizetype width = run; width < n; width *= 2) {
        tmp.clear();
        for (qsizetype lo = 0; lo < n; lo += 2 * width) {
            const qsizetype mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
            qsizetype i = lo, j = mid;
            for (qsizetype out = lo; out < hi; ++out) {
                // Ties take the left run first, which keeps the sort stable.
                const bool left = j >= hi || (i < mid && !keyLess(keys[size_t(j)], keys[size_t(i)]));
                tmp.push_back(std::move(keys[size_t(left ? i++ : j++)]));
                if ((out & 4095) == 4095 && pause()) {
                    co_await nextTurn();
                    slice.restart();
                }
            }
        }
        keys.swap(tmp);
    }
    tmp = {};
    QList<RemoteEntry> sorted;
    sorted.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        SortKey &k = keys[size_t(i)];
        sorted.append(std::move(rows[k.index]));
        k.lower = QString();  // freed a slice at a time, not all at the end
        if ((i & 1023) == 1023 && pause()) {
            co_await nextTurn();
            slice.restart();
        }
    }
    rows = std::move(sorted);
}
