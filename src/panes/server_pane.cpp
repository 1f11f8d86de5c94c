// The server pane's rows: clicks, opening a folder, going up.
#include "panes.h"

#include "common/services.h"
#include "connection/connection.h"
#include "session/remote_path.h"
#include "session/sftp_session.h"

ServerPaneControl::ServerPaneControl(HomeServices &services, SftpSession &session, RemoteListing &listing,
                                     ConnectionControl &connection)
    : m_services(services),
      m_session(session),
      m_listing(listing),
      m_connection(connection),
      m_focus(std::make_unique<FocusHandle>(QStringLiteral("remote-list")))
{}

void ServerPaneControl::clickRow(int index, bool shift, bool ctrlOrCmd)
{
    if (m_focus)
        m_focus->requestFocus();
    m_listing.click(index, shift, ctrlOrCmd);
}

void ServerPaneControl::selectAll()
{
    m_listing.selectAll();
}

void ServerPaneControl::restoreSelection(Selection selection)
{
    m_listing.restoreSelection(std::move(selection));
}

void ServerPaneControl::showFolder(const QString &path)
{
    // The path changes before the refresh is started; the old rows stay in the listing until new
    // ones are stored.
    m_listing.moveTo(path);
    m_services.start(m_connection.refreshRemote());
}

void ServerPaneControl::goUp()
{
    const QString &path = m_listing._remotePath();
    // Without a connection nothing could be listed, and the root has no parent.
    if (!m_session.isConnected() || path.isEmpty() || path == QLatin1String("/"))
        return;
    const QString parent = joinRemote(path, QStringLiteral(".."));
    // An empty parent is shown as the root.
    showFolder(parent.isEmpty() ? QStringLiteral("/") : parent);
}

void ServerPaneControl::openRow(int index)
{
    if (m_focus)
        m_focus->requestFocus();
    const RemoteEntries &rows = m_listing._remoteEntries();
    // The range is tested before isDirAt, since the index may come from rows that have been
    // replaced. Files are not opened.
    if (index < 0 || index >= rows.size() || !rows.isDirAt(index))
        return;
    // Joined to the rows' own folder: with rows from /a and the pane already moved to /b, opening
    // "x" leads to /a/x.
    showFolder(joinRemote(m_listing.remoteRowsPath(), rows.nameAt(index)));
}

void ServerPaneControl::setDragOver(bool over)
{
    // Repeated reports of the same hover state cause no redraw.
    if (m_dragOver == over)
        return;
    m_dragOver = over;
    emit changed();
}

void ServerPaneControl::release()
{
    m_focus.reset();
}
