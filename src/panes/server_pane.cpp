// The server pane's rows: clicks, opening a folder, going up.
#include "panes.h"

#include "home/quelm_file_home_state.h"
#include "panes/selection.h"
#include "session/remote_path.h"

namespace {

selection::KeyAt nameAt(const QList<RemoteEntry> &rows)
{
    return [&rows](qsizetype i) { return rows[i].name; };
}

}  // namespace

QString QuelmFileHomeState::_joinRemote(const QString &dir, const QString &name)
{
    return joinRemote(dir, name);
}

ServerPaneControl::ServerPaneControl(QuelmFileHomeState &state) : m_state(state) {}

void ServerPaneControl::clickRow(int index, bool shift, bool ctrlOrCmd)
{
    if (m_state._remoteFocus)
        m_state._remoteFocus->requestFocus();
    selection::click(m_state._selRemote, m_state._remoteAnchor, index, m_state._remoteEntries.size(),
                     nameAt(m_state._remoteEntries), shift, ctrlOrCmd);
    m_state.notifyChanged();
}

void ServerPaneControl::toggleRange(int index)
{
    selection::toggleRange(m_state._selRemote, m_state._remoteAnchor, index, m_state._remoteEntries.size(),
                           nameAt(m_state._remoteEntries));
    m_state.notifyChanged();
}

void ServerPaneControl::selectAll()
{
    OrderedTextSet all;
    for (const RemoteEntry &e : std::as_const(m_state._remoteEntries))
        all.insert(e.name);
    m_state._selRemote = std::move(all);
    m_state.notifyChanged();
}

void ServerPaneControl::goUp()
{
    if (!m_state._session.isConnected() || m_state._remotePath.isEmpty() || m_state._remotePath == QLatin1String("/"))
        return;
    const QString parent = m_state._joinRemote(m_state._remotePath, QStringLiteral(".."));
    m_state._remotePath = parent.isEmpty() ? QStringLiteral("/") : parent;
    m_state._selRemote.clear();
    m_state._remoteAnchor.reset();
    m_state.notifyChanged();
    m_state.runDetached(m_state.refreshRemote(), QStringLiteral("Listing failed: "));
}

void ServerPaneControl::openRow(int index)
{
    if (m_state._remoteFocus)
        m_state._remoteFocus->requestFocus();
    if (index < 0 || index >= m_state._remoteEntries.size() || !m_state._remoteEntries[index].isDir)
        return;
    m_state._remotePath = m_state._joinRemote(m_state.remoteRowsPath(), m_state._remoteEntries[index].name);
    m_state._selRemote.clear();
    m_state._remoteAnchor.reset();
    m_state.notifyChanged();
    m_state.runDetached(m_state.refreshRemote(), QStringLiteral("Listing failed: "));
}
