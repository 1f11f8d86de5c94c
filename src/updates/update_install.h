#pragma once

#include "base/lifetime.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

class CodeSignatureCheck;
class DetachedLauncher;
class HttpsClient;
class HomeServices;
class UpdateCheck;

// Taking the new version: the installer is downloaded into a new private temporary folder,
// its code signature verified, it is started detached with the manifest's arguments once no
// upload runs, and the program ends. Each call is one attempt of its own; a failure leaves the
// folder in place.
class UpdateInstall : public QObject {
    Q_OBJECT
public:
    static inline const QString FolderPrefix = QStringLiteral("quelm_file_update_");
    static inline const QString InstallerName = QStringLiteral("Quelm_File_Setup.exe");
    static inline const QString MissingUrl = QStringLiteral("URL e update mungon.");
    static inline const QString WaitingForUploads = QStringLiteral("Waiting for uploads to finish…");
    // The build setting QUELM_UPDATE_MAX_INSTALLER_MIB: a larger body is not an installer.
    static qint64 defaultMaxInstallerBytes();

    // The installer is fetched with the check's HTTPS client; no installer starts while
    // uploadsRunning() says an upload runs: it waits for uploadsIdle().
    UpdateInstall(HomeServices &services, const UpdateCheck &check, std::function<bool()> uploadsRunning,
                  CodeSignatureCheck &signatureCheck, DetachedLauncher &launcher);
    ~UpdateInstall();  // ends a signature check under way

    void setMaxInstallerBytes(qint64 bytes) { m_maxBytes = bytes; }  // tests
    QCoro::Task<void> downloadAndInstall();                          // shows its own failure behind its prefix
    // The installer file of the latest attempt that got as far as a folder; empty before.
    QString lastInstallerPath() const { return m_lastInstaller; }
    // The installer's download while it runs: bytes received, and the size the server said.
    struct Progress {
        qint64 received = 0;
        std::optional<qint64> total;
    };
    // What the footer shows of the download while it runs; none otherwise.
    std::optional<QString> downloadText() const;

    // No upload runs any more, or the window closed: a launch that waits goes on.
    void uploadsIdle();

signals:
    void changed();

private:
    QCoro::Task<void> install();
    QCoro::Task<void> download(QUrl url, QString path);

    HomeServices &m_services;
    const UpdateCheck &m_check;
    std::function<bool()> m_uploadsRunning;
    std::vector<std::coroutine_handle<>> m_waiting;  // launches that wait for uploadsIdle()
    CodeSignatureCheck &m_signatureCheck;
    DetachedLauncher &m_launcher;
    QString m_lastInstaller;
    qint64 m_maxBytes = defaultMaxInstallerBytes();
    std::optional<Progress> m_progress;
    Lifetime m_lifetime;  // a download's pieces land only while this is here
};
