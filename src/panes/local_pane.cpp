// The local pane: listing a folder, moving between folders, clicks and drops.
#include "panes.h"

#include "common/services.h"
#include "platform/local_paths.h"

#include <QDir>

#include <algorithm>
#include <vector>

QList<LocalEntry> listLocal(const QString &folder)
{
    // By bytes: a name that is not UTF-8 must stay the name it is on the disk.
    const std::optional<QList<localpaths::Child>> children = localpaths::children(folder);
    // An unreadable folder gives the same empty list as a folder without entries.
    if (!children)
        return {};
    struct Keyed {
        QString key;
        LocalEntry entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(children->size()));
    for (const localpaths::Child &c : *children) {
        // Lower-cased once per child, so the sort does not convert names again at each comparison.
        QString key = c.name.toLower();
        keyed.push_back({std::move(key), {localpaths::join(folder, c.name), c.name, c.status.isDir, c.status.size}});
    }
    // Folders "b" and "A" with a file "a.txt" come out as A, b, a.txt. Names that differ only in
    // case, such as "Readme" and "README", have equal keys and keep the order in which they were
    // read.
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

LocalPaneControl::LocalPaneControl(HomeServices &services)
    : m_services(services), m_focus(std::make_unique<FocusHandle>(QStringLiteral("local-list")))
{}

void LocalPaneControl::moveTo(QString folder)
{
    m_path = std::move(folder);
    m_selection.clear();
    emit changed();
}

void LocalPaneControl::clickRow(int index, const QList<LocalEntry> &rows, bool shift, bool ctrlOrCmd)
{
    if (m_focus)
        m_focus->requestFocus();
    // The index counts within the rows passed in, so these must be the rows the user clicked on;
    // the selection itself keeps paths.
    m_selection.click(
        index, rows.size(), [&rows](qsizetype i) { return rows[i].path; }, shift, ctrlOrCmd);
    emit changed();
}

void LocalPaneControl::selectAll()
{
    if (!m_path)
        return;
    OrderedTextSet all;
    // Reads the folder from the disk again, so entries that appeared since the last listing are
    // selected too.
    for (const LocalEntry &e : listLocal(*m_path))
        all.insert(e.path);
    m_selection.setKeys(std::move(all));
    emit changed();
}

void LocalPaneControl::restoreSelection(Selection selection)
{
    m_selection = std::move(selection);
    emit changed();
}

void LocalPaneControl::goUp()
{
    if (!m_path)
        return;
    const QString parent = localpaths::parent(*m_path);
    // A path that is its own parent has nothing above it; returning here also keeps the selection,
    // which moveTo would clear.
    if (parent == *m_path)
        return;
    moveTo(parent);
}

QCoro::Task<void> LocalPaneControl::choorLocalFolder()
{
    return m_services.reported(Operation::ChooseFolder, chooseFolder());
}

QCoro::Task<void> LocalPaneControl::chooseFolder()
{
    const Lifetime::Guard alive = m_services.guard();
    auto picking = m_services.ui().pickFolder(QStringLiteral("Select local folder"), m_path.value_or(QString()));
    const std::optional<QString> picked = co_await std::move(picking);
    // The guard is tested before moveTo because the pane may be gone after the dialog; picked is a
    // local and can still be read. A cancelled dialog leaves the folder and selection alone.
    if (!picked || picked->isEmpty() || !alive)
        co_return;
    moveTo(*picked);
}

void LocalPaneControl::openRow(const LocalEntry &entry)
{
    if (m_focus)
        m_focus->requestFocus();
    if (!entry.isDir)
        return;
    moveTo(entry.path);
}

void LocalPaneControl::drop(const QStringList &paths)
{
    // The hover ends with the drop, even when no usable path came with it.
    m_dragOver = false;
    emit changed();
    QStringList taken;
    for (const QString &p : paths)
        if (!p.isEmpty())
            taken.append(QDir::toNativeSeparators(p));  // so they match the rows' keys
    if (taken.isEmpty())
        return;
    // Replaces the earlier selection; the paths are not checked against the folder shown.
    m_selection.selectOnly(taken);
    // Only a pane without a folder takes one from the drop: /home/u/a.txt makes it show /home/u.
    // The path is set directly, since moveTo would clear the selection just made.
    if (!m_path)
        m_path = localpaths::parent(taken.first());
    emit changed();
    m_services.showSnack(QStringLiteral("U shtuan ") + QString::number(taken.size())
                         + QStringLiteral(" element(e) (Local)."));
}

void LocalPaneControl::setDragOver(bool over)
{
    if (m_dragOver == over)
        return;
    m_dragOver = over;
    emit changed();
}

void LocalPaneControl::release()
{
    // _localFocus() returns null from here on, which is why the click handlers test the handle
    // first.
    m_focus.reset();
}

void LocalPaneControl::changeForTest(const std::function<void(Fields)> &change)
{
    change(Fields{m_path, m_selection, m_dragOver});
    emit changed();
}
