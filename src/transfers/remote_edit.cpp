// Editing a server file in the plain-text editor: a private copy, the editor on it, and a watch
// that uploads every save until the editor exits, without losing the last one.
#include "remote_edit.h"

#include "base/errors.h"
#include "common/services.h"
#include "connection/connection.h"
#include "panes/panes.h"
#include "platform/file_in_use.h"
#include "platform/local_paths.h"
#include "session/remote_path.h"
#include "session/sftp_session.h"
#include "transfers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcoroprocess.h>

#include <algorithm>

namespace {

const QString HandedOff =
    QStringLiteral("The editor handed the file to another window; saves are uploaded until Quelm File closes.");

QString describe(const SftpSession::Endpoint &server)
{
    return QStringLiteral("%1@%2 port %3").arg(server.user, server.host).arg(server.port);
}

}  // namespace

RemoteEdit::RemoteEdit(Given given, RemoteEntry entry, QString remotePath, std::optional<SftpSession::Endpoint> server,
                       std::function<void(const RemoteEdit *)> finished)
    : m_alive(given.services.guard()),
      m_given(given),
      m_finishedCallback(std::move(finished)),
      m_entry(std::move(entry)),
      m_remotePath(std::move(remotePath)),
      m_server(std::move(server))
{
    m_pollTimer.setInterval(RemoteEdits::PollMs);
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(RemoteEdits::SettleMs);
}

RemoteEdit::~RemoteEdit()
{
    leaveEditorRunning(std::move(m_editor));
}

std::optional<RemoteEdit::Stamp> RemoteEdit::stampOf(const QString &path)
{
    const localpaths::Status info = localpaths::status(path);
    if (!info.isFile)
        return std::nullopt;
    return Stamp{info.modifiedNs, info.size};
}

QCoro::Task<void> RemoteEdit::begin(PlainTextEditor editor)
{
    const std::shared_ptr<RemoteEdit> self = shared_from_this();
    std::exception_ptr error;
    try {
        // The copy's bytes are used everywhere below: the download, the editor's argument, the
        // watch, the uploads and the removal.
        const QString localName = localpaths::forProgram(m_entry.name);
        if (const std::optional<QString> problem = localpaths::nameProblem(localName))
            throw AppError(*problem);
        QTemporaryDir folder(QDir::tempPath() + QLatin1Char('/') + RemoteEdits::FolderPrefix
                             + QStringLiteral("XXXXXX"));
        if (!folder.isValid())
            throw AppError(QStringLiteral("Could not create a temporary folder: %1").arg(folder.errorString()));
        folder.setAutoRemove(false);
        m_folder = folder.path();
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_copy = localpaths::join(m_folder, localName);

        auto item = m_given.queue.add(TransferItem::Down, m_entry.name, m_entry.size.value_or(0));
        auto copying =
            m_given.queue.awaitCopy(item, m_folder, m_given.session.downloadFile(m_remotePath, m_copy, item));
        co_await std::move(copying);
        if (!m_alive)
            co_return;
        // A partial copy in the editor would be uploaded over the whole file.
        if (item->status() != TransferItem::Done)
            throw AppError::raised(QStringLiteral("The download was cancelled"));

        const std::optional<Stamp> downloaded = stampOf(m_copy);
        if (downloaded) {
            m_lastModified = downloaded->modifiedNs;
            m_lastSize = downloaded->size;
        }
        m_attempted = m_uploaded = downloaded;

        m_editor = std::make_unique<QProcess>();
        editor.prepare(*m_editor, m_copy);
        m_editor->setProcessChannelMode(QProcess::ForwardedChannels);
        m_editor->setStandardInputFile(QProcess::nullDevice());
        const std::weak_ptr<RemoteEdit> weak = weak_from_this();
        QObject::connect(m_editor.get(), &QProcess::finished, &m_given.services,
                         [weak](int exitCode, QProcess::ExitStatus exitStatus) {
                             if (const std::shared_ptr<RemoteEdit> edit = weak.lock(); edit && edit->m_alive)
                                 edit->editorExited(exitCode, exitStatus);
                         });
        auto process = qCoro(m_editor.get());
        auto starting = process.start(QIODevice::ReadOnly);
        const bool started = co_await std::move(starting);
        if (!m_alive)
            co_return;
        if (!started)
            throw AppError::raised(
                QStringLiteral("Could not start the editor \"%1\": %2").arg(editor.program, m_editor->errorString()));
        m_editorStarted = true;
        m_editorClock.start();
        m_given.services.showSnack(QStringLiteral("Notepad opened. Every time you press Save → automatic upload."));

        QObject::connect(&m_pollTimer, &QTimer::timeout, &m_given.services, [weak] {
            if (const std::shared_ptr<RemoteEdit> edit = weak.lock())
                edit->poll();
        });
        QObject::connect(&m_settleTimer, &QTimer::timeout, &m_given.services, [weak] {
            const std::shared_ptr<RemoteEdit> edit = weak.lock();
            if (edit && !edit->m_stopped && edit->m_alive)
                edit->m_given.services.runDetached(edit->doUpload(edit->m_copy), Operation::Upload);
        });
        if (!m_stopped)
            m_pollTimer.start();
        if (m_exitBeforeStart)
            editorExited(m_exitBeforeStart->first, m_exitBeforeStart->second);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error || !m_alive)
        co_return;
    co_await stopAll();
    if (m_alive)
        m_given.services.showFailure(Operation::Edit, errorText(error));
}

void RemoteEdit::editorExited(int exitCode, QProcess::ExitStatus exitStatus)
{
    // An editor that ends at once may be reported before its start is.
    if (!m_editorStarted) {
        m_exitBeforeStart.emplace(exitCode, exitStatus);
        return;
    }
    const bool early = m_editorClock.isValid() && m_editorClock.elapsed() < PlainTextEditor::HandOffMs;
    if (early && exitStatus == QProcess::NormalExit && exitCode == 0) {
        m_exitClock.start();
        judgeHandOff();
        return;
    }
    if (early) {
        const QString why = exitStatus == QProcess::NormalExit
            ? QStringLiteral("The editor ended at once with exit code %1").arg(exitCode)
            : QStringLiteral("The editor crashed at once");
        m_given.services.runDetached(
            [](std::shared_ptr<RemoteEdit> edit, QString why) -> QCoro::Task<void> {
                co_await edit->stopAll();
                if (edit->m_alive)
                    edit->m_given.services.showFailure(Operation::Edit, why);
            }(shared_from_this(), why),
            Operation::Edit);
        return;
    }
    m_given.services.runDetached(stopAll(), Operation::Edit);
}

// An editor that exited early either handed the copy to another process, which the watch cannot
// follow (it goes on until the window closes, and the copy stays for that process), or was simply
// closed quickly. A copy that no process opens within a short while was closed; where the platform
// cannot tell, it counts as handed on.
void RemoteEdit::judgeHandOff()
{
    if (m_stopped || m_handedOff)
        return;
    const FileUse use = fileUse(m_copy);
    m_judgingHandOff = use == FileUse::Closed && m_exitClock.elapsed() < PlainTextEditor::HandOffGraceMs;
    if (m_judgingHandOff)
        return;  // the next polls look again
    if (use == FileUse::Closed) {
        m_given.services.runDetached(stopAll(), Operation::Edit);
        return;
    }
    m_handedOff = true;
    m_given.services.showSnack(HandedOff);
}

void RemoteEdit::poll()
{
    if (m_stopped)
        return;
    const std::optional<Stamp> now = stampOf(m_copy);
    if (now && (!m_lastModified || now->modifiedNs > *m_lastModified || now->size != m_lastSize)) {
        m_lastModified = now->modifiedNs;
        m_lastSize = now->size;
        m_settleTimer.start();  // restarts a pending one
    }
    if (m_judgingHandOff)
        judgeHandOff();
}

QCoro::Task<void> RemoteEdit::doUpload(QString localCopy)
{
    const std::shared_ptr<RemoteEdit> self = shared_from_this();
    if (m_uploading)
        co_return;  // the running upload looks at the copy again when it ends
    const std::optional<Stamp> current = stampOf(localCopy);
    if (!current || current == m_attempted) {
        // Gone for now (a poll sees it come back), or already sent by the upload before.
        if (m_stopped)
            finish();
        co_return;
    }
    m_uploading = true;
    for (;;) {
        const std::optional<Stamp> before = stampOf(localCopy);
        m_attempted = before;
        const bool reached = co_await uploadOnce(localCopy);
        if (!m_alive)
            co_return;
        if (reached)
            m_uploaded = before;
        // A save made while the upload ran: sent now, unless a settle timer is about to.
        const std::optional<Stamp> after = stampOf(localCopy);
        if (!after || after == before || (m_settleTimer.isActive() && !m_stopped))
            break;
    }
    m_uploading = false;
    if (m_stopped)
        finish();
}

QCoro::Task<bool> RemoteEdit::uploadOnce(QString localCopy)
{
    const std::shared_ptr<RemoteEdit> self = shared_from_this();
    bool reached = false;
    bool sent = false;
    try {
        auto item = m_given.queue.add(TransferItem::Up, m_entry.name, localpaths::status(localCopy).size);
        // A save goes only to the server the file came from, never to whatever the window holds now.
        SftpSession &session = m_given.session;
        if (session.isConnected() && session.endpoint() != m_server) {
            const QString why = m_server
                ? QStringLiteral("Connected to another server: this file belongs to %1").arg(describe(*m_server))
                : QStringLiteral("Connected to another server than the one this file came from");
            const AppError refused = AppError::raised(why);
            m_given.queue.fail(*item, refused.text());
            m_given.queue.checkAutoClear();
            throw refused;
        }
        auto copying = m_given.queue.awaitCopy(item, m_folder, session.uploadFile(localCopy, m_remotePath, item));
        sent = true;
        co_await std::move(copying);
        if (!m_alive)
            co_return false;
        // A cancelled upload shows as such in the queue.
        if (item->status() == TransferItem::Done) {
            reached = true;
            m_given.services.showSnack(QStringLiteral("Saved → Uploaded: ") + m_entry.name);
        }
    } catch (...) {
        if (m_alive)
            m_given.services.showFailure(Operation::Upload, errorText(std::current_exception()));
    }
    // Uploads write in place: one that failed or was cancelled halfway changed the file too.
    if (sent && m_alive) {
        auto refreshing = m_given.connection.refresh();
        co_await std::move(refreshing);
    }
    co_return reached;
}

QCoro::Task<void> RemoteEdit::stopAll()
{
    const std::shared_ptr<RemoteEdit> self = shared_from_this();
    if (m_stopped)
        co_return;
    m_stopped = true;
    m_settleTimer.stop();
    m_pollTimer.stop();
    if (m_uploading)
        co_return;  // it looks at the copy again when it ends, then finishes
    // The last save may not have been seen by a poll yet, or may still be settling.
    const std::optional<Stamp> now = stampOf(m_copy);
    if (m_editorStarted && m_alive && now && now != m_attempted) {
        co_await doUpload(m_copy);
        co_return;
    }
    finish();
}

void RemoteEdit::abandon()
{
    m_stopped = m_finished = true;
    m_settleTimer.stop();
    m_pollTimer.stop();
    leaveEditorRunning(std::move(m_editor));
}

void RemoteEdit::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (!m_alive)
        return;
    const std::optional<Stamp> now = m_editorStarted ? stampOf(m_copy) : std::nullopt;
    if (now && now != m_uploaded) {
        // The server never got this save: the copy is all there is, so it stays.
        m_given.services.showSnack(QStringLiteral("The last save of %1 did not reach the server; it is kept in %2")
                                       .arg(m_entry.name, QDir::toNativeSeparators(m_copy)));
    } else if (!m_folder.isEmpty()) {
        localpaths::removeTree(m_folder);  // a file still held open elsewhere may keep it
    }
    m_finishedCallback(this);
}

RemoteEdits::RemoteEdits(HomeServices &services, SftpSession &session, const RemoteListing &listing,
                         ConnectionControl &connection, TransferQueue &queue)
    : m_given{services, session, connection, queue}, m_listing(listing)
{}

RemoteEdits::~RemoteEdits()
{
    for (const std::shared_ptr<RemoteEdit> &edit : m_edits)
        edit->abandon();
}

void RemoteEdits::forget(const RemoteEdit *edit)
{
    if (std::erase_if(m_edits, [edit](const std::shared_ptr<RemoteEdit> &e) { return e.get() == edit; }))
        emit changed();
}

QCoro::Task<void> RemoteEdits::editRemoteInNotepad(RemoteEntry entry)
{
    return m_given.services.reported(Operation::Edit, edit(std::move(entry)));
}

QCoro::Task<void> RemoteEdits::edit(RemoteEntry entry)
{
    if (m_given.services.ended())
        co_return;
    if (!m_given.session.isConnected()) {
        m_given.services.showSnack(QStringLiteral("Connect to the server first."));
        co_return;
    }
    if (entry.isDir) {
        m_given.services.showSnack(QStringLiteral("Folders cannot be edited. Select a file."));
        co_return;
    }
    const QString remotePath = joinRemote(m_listing.remoteRowsPath(), entry.name);
    PlainTextEditor editor = PlainTextEditor::find();  // before anything is downloaded
    auto edit = std::make_shared<RemoteEdit>(m_given, std::move(entry), remotePath, m_given.session.endpoint(),
                                             [this](const RemoteEdit *ended) { forget(ended); });
    m_edits.push_back(edit);
    emit changed();
    co_await edit->begin(std::move(editor));
}
