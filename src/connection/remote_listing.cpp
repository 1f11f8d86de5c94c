/*
 * Holds what the server pane shows and announces each change. Every mutator writes its fields and
 * then emits changed(), without comparing old and new values. The folder shown and the folder the
 * rows came from are kept apart, because a move happens before the new listing arrives.
 */
#include "connection/remote_listing.h"

QString statusText(ConnectionStatus status)
{
    switch (status) {
    case ConnectionStatus::NotConnected:
        return QStringLiteral("Not connected");
    case ConnectionStatus::Connecting:
        return QStringLiteral("Connecting…");
    case ConnectionStatus::Connected:
        return QStringLiteral("Connected");
    case ConnectionStatus::Disconnected:
        return QStringLiteral("Disconnected");
    }
    return {};
}

namespace {

// The returned function refers to rows and does not copy them, so it must not be kept beyond the
// life of that object.
selection::KeyAt nameAt(const RemoteEntries &rows)
{
    return [&rows](qsizetype i) { return rows.nameAt(i); };
}

}  // namespace

// Rows and their folder stay: after a listing of /a, moving to /b leaves remoteRowsPath() at /a
// until storeRows runs.
void RemoteListing::moveTo(QString path)
{
    m_path = std::move(path);
    m_selection.clear();
    emit changed();
}

void RemoteListing::storeRows(QString path, RemoteEntries rows)
{
    // Copied first, since the next line moves the string away.
    m_path = path;
    m_rowsPath = std::move(path);
    m_rows = std::move(rows);
    m_selection.clear();
    emit changed();
}

void RemoteListing::forgetRows()
{
    m_rows.clear();
    // remoteRowsPath() falls back to m_path from here on.
    m_rowsPath.reset();
    m_selection.clear();
    emit changed();
}

void RemoteListing::setLoading(bool loading)
{
    m_loading = loading;
    emit changed();
}

void RemoteListing::setStatus(ConnectionStatus status)
{
    m_status = status;
    emit changed();
}

void RemoteListing::click(int index, bool shift, bool ctrlOrCmd)
{
    m_selection.click(index, m_rows.size(), nameAt(m_rows), shift, ctrlOrCmd);
    emit changed();
}

void RemoteListing::selectAll()
{
    OrderedTextSet all;
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        all.insert(m_rows.nameAt(i));
    m_selection.setKeys(std::move(all));
    emit changed();
}

void RemoteListing::select(const QStringList &names)
{
    m_selection.selectOnly(names);
    emit changed();
}

void RemoteListing::restoreSelection(Selection selection)
{
    m_selection = std::move(selection);
    emit changed();
}

void RemoteListing::changeForTest(const std::function<void(Fields)> &change)
{
    change(Fields{m_path, m_rows, m_loading, m_status, m_selection});
    emit changed();
}
