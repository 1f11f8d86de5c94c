#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>

class CodeSignatureCheck;
class DetachedLauncher;
class HttpsClient;
class QuelmFileHomeState;
class UpdateCheck;

// Taking the new version: the installer is downloaded into a new private temporary folder,
// its code signature verified, it is started detached with the manifest's arguments once no
// upload runs, and the program ends. Each call is one attempt of its own; a failure leaves the
// folder in place.
class UpdateInstall {
public:
    static inline const QString FolderPrefix = QStringLiteral("quelm_file_update_");
    static inline const QString InstallerName = QStringLiteral("Quelm_File_Setup.exe");
    static inline const QString MissingUrl = QStringLiteral("URL e update mungon.");
    static inline const QString Failed = QStringLiteral("Update failed: ");
    static inline const QString WaitingForUploads = QStringLiteral("Waiting for uploads to finish…");
    // The build setting QUELM_UPDATE_MAX_INSTALLER_MIB: a larger body is not an installer.
    static qint64 defaultMaxInstallerBytes();

    // The installer is fetched with the check's HTTPS client.
    UpdateInstall(QuelmFileHomeState &state, UpdateCheck &check);
    ~UpdateInstall();  // ends a signature check under way

    // The signature check and the launcher; by default the platform's own. They must outlive the
    // state.
    void setPlatform(CodeSignatureCheck *signatureCheck, DetachedLauncher *launcher);
    void setMaxInstallerBytes(qint64 bytes) { m_maxBytes = bytes; }  // tests
    QCoro::Task<void> downloadAndInstall();
    // The installer file of the latest attempt that got as far as a folder; empty before.
    QString lastInstallerPath() const { return m_lastInstaller; }
    // The installer's download while it runs: bytes received, and the size the server said.
    struct Progress {
        qint64 received = 0;
        std::optional<qint64> total;
    };
    std::optional<Progress> progress() const { return m_progress; }

private:
    QCoro::Task<void> download(QUrl url, QString path);
    CodeSignatureCheck &signatureCheck();
    DetachedLauncher &launcher();

    QuelmFileHomeState &m_state;
    UpdateCheck &m_check;
    std::shared_ptr<bool> m_gone = std::make_shared<bool>(false);
    std::unique_ptr<CodeSignatureCheck> m_ownSignatureCheck;
    std::unique_ptr<DetachedLauncher> m_ownLauncher;
    CodeSignatureCheck *m_signatureCheck = nullptr;
    DetachedLauncher *m_launcher = nullptr;
    QString m_lastInstaller;
    qint64 m_maxBytes = defaultMaxInstallerBytes();
    std::optional<Progress> m_progress;
};
