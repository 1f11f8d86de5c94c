// The server pane's rows: clicks, opening a folder, going up.
#include "home/quelm_file_home_state.h"
#include "panes/selection.h"

namespace {

selection::KeyAt nameAt(const QList<RemoteEntry> &rows)
{
    return [&rows](qsizetype i) { return rows[i].name; };
}

}  // namespace

void QuelmFileHomeState::_clickRemoteRow(int index, bool shift, bool ctrlOrCmd)
{
    if (_remoteFocus)
        _remoteFocus->requestFocus();
    selection::click(_selRemote, _remoteAnchor, index, _remoteEntries.size(), nameAt(_remoteEntries), shift, ctrlOrCmd);
    notifyChanged();
}

void QuelmFileHomeState::_toggleRangeRemote(int index)
{
    selection::toggleRange(_selRemote, _remoteAnchor, index, _remoteEntries.size(), nameAt(_remoteEntries));
    notifyChanged();
}

void QuelmFileHomeState::_selectAllRemote()
{
    OrderedTextSet all;
    for (const RemoteEntry &e : std::as_const(_remoteEntries))
        all.insert(e.name);
    _selRemote = std::move(all);
    notifyChanged();
}

void QuelmFileHomeState::goUp()
{
    if (!_session.isConnected() || _remotePath.isEmpty() || _remotePath == QLatin1String("/"))
        return;
    const QString parent = _joinRemote(_remotePath, QStringLiteral(".."));
    _remotePath = parent.isEmpty() ? QStringLiteral("/") : parent;
    _selRemote.clear();
    _remoteAnchor.reset();
    notifyChanged();
    runDetached(refreshRemote(), QStringLiteral("Listing failed: "));
}

void QuelmFileHomeState::_openRemoteRow(int index)
{
    if (_remoteFocus)
        _remoteFocus->requestFocus();
    if (index < 0 || index >= _remoteEntries.size() || !_remoteEntries[index].isDir)
        return;
    _remotePath = _joinRemote(remoteRowsPath(), _remoteEntries[index].name);
    _selRemote.clear();
    _remoteAnchor.reset();
    notifyChanged();
    runDetached(refreshRemote(), QStringLiteral("Listing failed: "));
}
