#include "remote_path.h"

#include "next_turn.h"

#include <QElapsedTimer>
#include <QHash>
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

// A heap sort of the rows' offsets in place, so that sorting needs no memory of its own, which lets
// the event loop run whenever a slice has taken a few milliseconds: a folder of 100,000 names never
// stalls the window. Rows are appended in the server's order, so their offsets break ties between
// names that are equal after lower-casing and the result is that of a stable sort. ASCII names are
// compared lower-cased byte by byte as they are; only the other names get a lower-cased copy, and
// only while sorting.
QCoro::Task<void> sortRemoteEntries(RemoteEntries &entries)
{
    using Row = RemoteEntries::Row;
    const qsizetype n = entries.size();
    if (n < 2)
        co_return;
    QElapsedTimer slice;
    slice.start();
    qsizetype steps = 0;
    auto pause = [&] { return (++steps & 255) == 0 && slice.elapsed() >= 4; };

    QHash<uint32_t, QString> lower;
    for (qsizetype i = 0; i < n; ++i) {
        const uint32_t at = entries.m_rows.at(i);
        if (entries.row(at).flags & RemoteEntries::Ascii)
            continue;
        lower.insert(at, entries.nameAt(i).toLower());
        if (pause()) {
            co_await nextTurn();
            slice.restart();
        }
    }
    const auto less = [&](uint32_t a, uint32_t b) {
        const Row ra = entries.row(a), rb = entries.row(b);
        const bool dirA = ra.flags & RemoteEntries::IsDir, dirB = rb.flags & RemoteEntries::IsDir;
        if (dirA != dirB)
            return dirA;
        const bool asciiA = ra.flags & RemoteEntries::Ascii, asciiB = rb.flags & RemoteEntries::Ascii;
        const QString *la = asciiA ? nullptr : &*lower.constFind(a);
        const QString *lb = asciiB ? nullptr : &*lower.constFind(b);
        const qsizetype na = asciiA ? ra.name.size() : la->size(), nb = asciiB ? rb.name.size() : lb->size();
        const auto unit = [](const Row &r, const QString *l, qsizetype k) -> char16_t {
            if (!l) {
                const char c = r.name[k];
                return char16_t(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            }
            return l->at(k).unicode();
        };
        for (qsizetype k = 0, m = std::min(na, nb); k < m; ++k) {
            const char16_t ca = unit(ra, la, k), cb = unit(rb, lb, k);
            if (ca != cb)
                return ca < cb;
        }
        if (na != nb)
            return na < nb;
        return a < b;
    };

    uint32_t *rows = entries.m_rows.data();
    const auto siftDown = [&](qsizetype root, qsizetype end) {
        const uint32_t value = rows[root];
        for (;;) {
            qsizetype child = 2 * root + 1;
            if (child >= end)
                break;
            if (child + 1 < end && less(rows[child], rows[child + 1]))
                ++child;
            if (!less(value, rows[child]))
                break;
            rows[root] = rows[child];
            root = child;
        }
        rows[root] = value;
    };
    // Only this task touches the rows while it runs, so the pointer stays good across the pauses.
    for (qsizetype i = n / 2; i-- > 0;) {
        siftDown(i, n);
        if (pause()) {
            co_await nextTurn();
            slice.restart();
        }
    }
    for (qsizetype end = n - 1; end > 0; --end) {
        std::swap(rows[0], rows[end]);
        siftDown(0, end);
        if (pause()) {
            co_await nextTurn();
            slice.restart();
        }
    }
}
