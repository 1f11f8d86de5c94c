#pragma once

#include "base/lifetime.h"
#include "platform/editor.h"
#include "session/remote_entry.h"
#include "session/sftp_session.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ConnectionControl;
class HomeServices;
class RemoteListing;
class TransferQueue;
// One server file open in the plain-text editor: its private copy, the editor's process and the
// watch that uploads every save of the copy until the editor exits (or, when the editor handed the
// copy to another process, until the window closes).
class RemoteEdit : public std::enable_shared_from_this<RemoteEdit> {
public:
    // What an edit works with; all of it outlives the edit while the window state lives.
    struct Given {
        HomeServices &services;
        SftpSession &session;
        ConnectionControl &connection;
        TransferQueue &queue;
    };
    // finished: once, when the edit is over (not after abandon()).
    RemoteEdit(Given given, RemoteEntry entry, QString remotePath, std::optional<SftpSession::Endpoint> server,
               std::function<void(const RemoteEdit *)> finished);
    ~RemoteEdit();

    // Downloads the copy, starts the editor on it and the watch; returns once the editor runs.
    QCoro::Task<void> begin(PlainTextEditor editor);
    // Uploads the copy once; a save made meanwhile is uploaded right after.
    QCoro::Task<void> doUpload(QString localCopy);
    // Ends the watch: a save not uploaded yet goes first, then the folder is removed.
    QCoro::Task<void> stopAll();
    // At teardown: the watch ends and the editor is left open with its copy.
    void abandon();

    const QString &localCopy() const { return m_copy; }

private:
    // The copy as a poll sees it; none while it does not exist.
    struct Stamp {
        qint64 modifiedNs = 0;
        qint64 size = -1;
        friend bool operator==(const Stamp &, const Stamp &) = default;
    };
    static std::optional<Stamp> stampOf(const QString &path);
    void editorExited(int exitCode, QProcess::ExitStatus exitStatus);
    void poll();
    void judgeHandOff();
    QCoro::Task<bool> uploadOnce(QString localCopy);
    void finish();

    // The edit may outlive the window state: its tasks check this after every wait.
    const Lifetime::Guard m_alive;
    const Given m_given;
    const std::function<void(const RemoteEdit *)> m_finishedCallback;
    const RemoteEntry m_entry;
    const QString m_remotePath;
    const std::optional<SftpSession::Endpoint> m_server;  // the connection the file came from
    QString m_folder;
    QString m_copy;
    std::optional<qint64> m_lastModified;
    qint64 m_lastSize = -1;
    QTimer m_pollTimer;
    QTimer m_settleTimer;
    bool m_uploading = false;
    bool m_stopped = false;
    bool m_finished = false;
    std::unique_ptr<QProcess> m_editor;
    bool m_editorStarted = false;
    QElapsedTimer m_editorClock;
    // An exit seen before the start was: judged once the start has been taken in.
    std::optional<std::pair<int, QProcess::ExitStatus>> m_exitBeforeStart;
    bool m_handedOff = false;       // the editor's process handed the copy to another and exited
    bool m_judgingHandOff = false;  // it exited early, and no process was seen with the copy yet
    QElapsedTimer m_exitClock;
    std::optional<Stamp> m_attempted;  // the copy as the last upload read it (the download at first)
    std::optional<Stamp> m_uploaded;   // the copy as the server last received it
};

// The edits of the window, each independent of the others. Says `changed()` when an edit starts
// or ends.
class RemoteEdits : public QObject {
    Q_OBJECT
public:
    static constexpr int PollMs = 400;
    static constexpr int SettleMs = 700;
    static inline const QString FolderPrefix = QStringLiteral("quelm_file_edit_np_");

    RemoteEdits(HomeServices &services, SftpSession &session, const RemoteListing &listing,
                ConnectionControl &connection, TransferQueue &queue);
    ~RemoteEdits() override;

    // Shows its own failure behind its prefix; the edit runs on by itself after this returns.
    QCoro::Task<void> editRemoteInNotepad(RemoteEntry entry);
    qsizetype running() const { return qsizetype(m_edits.size()); }

signals:
    void changed();

private:
    QCoro::Task<void> edit(RemoteEntry entry);
    void forget(const RemoteEdit *edit);

    const RemoteEdit::Given m_given;
    const RemoteListing &m_listing;
    std::vector<std::shared_ptr<RemoteEdit>> m_edits;
};
