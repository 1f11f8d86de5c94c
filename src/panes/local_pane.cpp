// The local pane: listing a folder, moving between folders, clicks and drops.
#include "home/quelm_file_home_state.h"
#include "panes/selection.h"
#include "platform/local_paths.h"

#include <QDir>
#include <QFileInfo>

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

QList<QuelmFileHomeState::LocalEntry> QuelmFileHomeState::_listLocal(const QString &folder)
{
    if (folder.isEmpty())  // QDir would list the working folder
        return {};
    const QFileInfoList infos = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    struct Keyed {
        QString key;
        LocalEntry entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(infos.size()));
    for (const QFileInfo &info : infos) {
        QString name = info.fileName();
        QString key = name.toLower();
        keyed.push_back({std::move(key), {_joinLocal(folder, name), name, info.isDir(), info.size()}});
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

void QuelmFileHomeState::_clickLocalRow(int index, const QList<LocalEntry> &rows, bool shift, bool ctrlOrCmd)
{
    if (_localFocus)
        _localFocus->requestFocus();
    selection::click(_selLocal, _localAnchor, index, rows.size(),
                     [&rows](qsizetype i) { return rows[i].path; }, shift, ctrlOrCmd);
    notifyChanged();
}

void QuelmFileHomeState::_toggleRangeLocal(int index, const QList<LocalEntry> &rows)
{
    selection::toggleRange(_selLocal, _localAnchor, index, rows.size(), [&rows](qsizetype i) { return rows[i].path; });
    notifyChanged();
}

void QuelmFileHomeState::_selectAllLocal()
{
    if (!_localPath)
        return;
    OrderedTextSet all;
    for (const LocalEntry &e : _listLocal(*_localPath))
        all.insert(e.path);
    _selLocal = std::move(all);
    notifyChanged();
}

void QuelmFileHomeState::localGoUp()
{
    if (!_localPath)
        return;
    const QString parent = _localParent(*_localPath);
    if (parent == *_localPath)
        return;
    _localPath = parent;
    _selLocal.clear();
    _localAnchor.reset();
    notifyChanged();
}

QCoro::Task<void> QuelmFileHomeState::choorLocalFolder()
{
    const Alive alive = this->alive();
    auto picking = m_ui->pickFolder(QStringLiteral("Select local folder"), _localPath.value_or(QString()));
    const std::optional<QString> picked = co_await std::move(picking);
    if (!picked || picked->isEmpty() || !alive)
        co_return;
    _localPath = *picked;
    _selLocal.clear();
    _localAnchor.reset();
    notifyChanged();
}

void QuelmFileHomeState::_openLocalRow(const LocalEntry &entry)
{
    if (_localFocus)
        _localFocus->requestFocus();
    if (!entry.isDir)
        return;
    _localPath = entry.path;
    _selLocal.clear();
    _localAnchor.reset();
    notifyChanged();
}

void QuelmFileHomeState::_dropLocal(const QStringList &paths)
{
    _dragLocal = false;
    notifyChanged();
    QStringList taken;
    for (const QString &p : paths)
        if (!p.isEmpty())
            taken.append(QDir::toNativeSeparators(p));  // so they match the rows' keys
    if (taken.isEmpty())
        return;
    _selLocal.clear();
    for (const QString &p : std::as_const(taken))
        _selLocal.insert(p);
    _localAnchor.reset();
    if (!_localPath)
        _localPath = _localParent(taken.first());
    _showSnack(QStringLiteral("U shtuan ") + QString::number(taken.size()) + QStringLiteral(" element(e) (Local)."));
}
