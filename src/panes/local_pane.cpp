// The local pane: listing a folder, moving between folders, clicks and drops.
#include "panes.h"

#include "home/quelm_file_home_state.h"
#include "panes/selection.h"
#include "platform/local_paths.h"

#include <QDir>

#include <algorithm>
#include <vector>

QString QuelmFileHomeState::_joinLocal(const QString &folder, const QString &name)
{
    return localpaths::join(folder, name);
}

std::optional<QString> QuelmFileHomeState::_localNameProblem(const QString &name)
{
    return localpaths::nameProblem(name);
}

QList<LocalEntry> listLocal(const QString &folder)
{
    // By bytes: a name that is not UTF-8 must stay the name it is on the disk.
    const std::optional<QList<localpaths::Child>> children = localpaths::children(folder);
    if (!children)
        return {};
    struct Keyed {
        QString key;
        LocalEntry entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(children->size()));
    for (const localpaths::Child &c : *children) {
        QString key = c.name.toLower();
        keyed.push_back({std::move(key), {localpaths::join(folder, c.name), c.name, c.status.isDir, c.status.size}});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.entry.isDir != b.entry.isDir)
            return a.entry.isDir;
        return a.key < b.key;
    });
    QList<LocalEntry> rows;
    rows.reserve(qsizetype(keyed.size()));
    for (Keyed &k : keyed)
        rows.append(std::move(k.entry));
    return rows;
}

QString QuelmFileHomeState::_localParent(const QString &path)
{
    return localpaths::parent(path);
}

LocalPaneControl::LocalPaneControl(QuelmFileHomeState &state) : m_state(state) {}

void LocalPaneControl::clickRow(int index, const QList<LocalEntry> &rows, bool shift, bool ctrlOrCmd)
{
    if (m_state._localFocus)
        m_state._localFocus->requestFocus();
    selection::click(
        m_state._selLocal, m_state._localAnchor, index, rows.size(), [&rows](qsizetype i) { return rows[i].path; },
        shift, ctrlOrCmd);
    m_state.notifyChanged();
}

void LocalPaneControl::toggleRange(int index, const QList<LocalEntry> &rows)
{
    selection::toggleRange(m_state._selLocal, m_state._localAnchor, index, rows.size(),
                           [&rows](qsizetype i) { return rows[i].path; });
    m_state.notifyChanged();
}

void LocalPaneControl::selectAll()
{
    if (!m_state._localPath)
        return;
    OrderedTextSet all;
    for (const LocalEntry &e : listLocal(*m_state._localPath))
        all.insert(e.path);
    m_state._selLocal = std::move(all);
    m_state.notifyChanged();
}

void LocalPaneControl::goUp()
{
    if (!m_state._localPath)
        return;
    const QString parent = localpaths::parent(*m_state._localPath);
    if (parent == *m_state._localPath)
        return;
    m_state._localPath = parent;
    m_state._selLocal.clear();
    m_state._localAnchor.reset();
    m_state.notifyChanged();
}

QCoro::Task<void> LocalPaneControl::chooseFolder()
{
    const QuelmFileHomeState::Alive alive = m_state.alive();
    auto picking =
        m_state.m_ui->pickFolder(QStringLiteral("Select local folder"), m_state._localPath.value_or(QString()));
    const std::optional<QString> picked = co_await std::move(picking);
    if (!picked || picked->isEmpty() || !alive)
        co_return;
    m_state._localPath = *picked;
    m_state._selLocal.clear();
    m_state._localAnchor.reset();
    m_state.notifyChanged();
}

void LocalPaneControl::openRow(const LocalEntry &entry)
{
    if (m_state._localFocus)
        m_state._localFocus->requestFocus();
    if (!entry.isDir)
        return;
    m_state._localPath = entry.path;
    m_state._selLocal.clear();
    m_state._localAnchor.reset();
    m_state.notifyChanged();
}

void LocalPaneControl::drop(const QStringList &paths)
{
    m_state._dragLocal = false;
    m_state.notifyChanged();
    QStringList taken;
    for (const QString &p : paths)
        if (!p.isEmpty())
            taken.append(QDir::toNativeSeparators(p));  // so they match the rows' keys
    if (taken.isEmpty())
        return;
    m_state._selLocal.clear();
    for (const QString &p : std::as_const(taken))
        m_state._selLocal.insert(p);
    m_state._localAnchor.reset();
    if (!m_state._localPath)
        m_state._localPath = localpaths::parent(taken.first());
    m_state._showSnack(QStringLiteral("U shtuan ") + QString::number(taken.size())
                       + QStringLiteral(" element(e) (Local)."));
}
