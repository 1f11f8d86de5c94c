// Downloading the installer, checking its signature, starting it, and ending the program.
#include "update_install.h"

#include "base/errors.h"
#include "common/services.h"
#include "platform/code_signature.h"
#include "platform/detached_launch.h"
#include "platform/https_client.h"
#include "updates/updates.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <coroutine>

#ifndef QUELM_UPDATE_MAX_INSTALLER_MIB
#define QUELM_UPDATE_MAX_INSTALLER_MIB 1024
#endif

namespace {

constexpr qint64 MiB = 1024 * 1024;

QString tooLarge(qint64 maxBytes)
{
    return QStringLiteral("The installer is larger than %1")
        .arg(maxBytes % MiB == 0 ? QStringLiteral("%1 MiB").arg(maxBytes / MiB)
                                 : QStringLiteral("%1 bytes").arg(maxBytes));
}

// Resumes the waiting task in a turn in which no upload runs, or when the window closes.
struct NoUploads {
    const std::function<bool()> &uploadsRunning;
    std::vector<std::coroutine_handle<>> &waiting;
    bool await_ready() const { return !uploadsRunning(); }
    void await_suspend(std::coroutine_handle<> handle) { waiting.push_back(handle); }
    void await_resume() const noexcept {}
};

// A new folder for this attempt, readable by the user only; it is never removed.
QString makeFolder()
{
    QTemporaryDir folder(QDir::tempPath() + QLatin1Char('/') + UpdateInstall::FolderPrefix + QStringLiteral("XXXXXX"));
    if (!folder.isValid())
        throw AppError(QStringLiteral("Could not create a temporary folder: %1").arg(folder.errorString()));
    folder.setAutoRemove(false);
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder.path();
}

}  // namespace

UpdateInstall::UpdateInstall(HomeServices &services, const UpdateCheck &check, std::function<bool()> uploadsRunning,
                             CodeSignatureCheck &signatureCheck, DetachedLauncher &launcher)
    : m_services(services),
      m_check(check),
      m_uploadsRunning(std::move(uploadsRunning)),
      m_signatureCheck(signatureCheck),
      m_launcher(launcher)
{}

qint64 UpdateInstall::defaultMaxInstallerBytes()
{
    return qint64(QUELM_UPDATE_MAX_INSTALLER_MIB) * MiB;
}

UpdateInstall::~UpdateInstall()
{
    // The window has closed: the checker must not run on after the program.
    m_signatureCheck.stop();
}

std::optional<QString> UpdateInstall::downloadText() const
{
    if (m_progress)
        return updates::downloadProgressText(m_progress->received, m_progress->total);
    return std::nullopt;
}

QCoro::Task<void> UpdateInstall::download(QUrl url, QString path)
{
    const qint64 maxBytes = m_maxBytes;
    const Lifetime::Guard here = m_lifetime.guard();
    auto getting = m_check.client().get(std::move(url));
    std::unique_ptr<HttpsResponse> response = co_await std::move(getting);
    if (!here)
        co_return;
    if (response->status() != 200)
        throw AppError(QStringLiteral("HTTP %1").arg(response->status()));
    if (response->contentLength().value_or(0) > maxBytes)
        throw AppError(tooLarge(maxBytes));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw AppError(QStringLiteral("Could not create %1: %2").arg(path, file.errorString()));
    m_progress = Progress{0, response->contentLength()};
    emit changed();
    const auto ended = qScopeGuard([this, here] {
        if (!here)
            return;
        m_progress.reset();
        emit changed();
    });
    // Each piece goes to the file as it arrives; the body is never held whole.
    qint64 written = 0;
    while (true) {
        auto reading = response->read();
        std::optional<QByteArray> piece;
        try {
            piece = co_await std::move(reading);
        } catch (const AppError &e) {
            throw AppError(QStringLiteral("The download broke off: ") + e.text());
        }
        if (!piece)
            break;
        written += piece->size();
        if (written > maxBytes) {
            file.remove();  // a body this large is not kept on the disk
            throw AppError(tooLarge(maxBytes));
        }
        if (file.write(*piece) != piece->size())
            throw AppError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
        if (!here)
            co_return;
        m_progress->received = written;
        emit changed();
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw AppError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}

void UpdateInstall::uploadsIdle()
{
    for (const std::coroutine_handle<> handle : std::exchange(m_waiting, {}))
        handle.resume();
}

QCoro::Task<void> UpdateInstall::downloadAndInstall()
{
    return m_services.reported(Operation::Update, install());
}

QCoro::Task<void> UpdateInstall::install()
{
    const QString address = m_check._updateUrl().value_or(QString());
    if (address.isEmpty()) {
        m_services.showSnack(MissingUrl);
        co_return;
    }
    // The arguments belong to the installer this attempt fetches, whatever a later check finds.
    const QStringList arguments = m_check._updateArgs();
    const Lifetime::Guard alive = m_services.guard();
    try {
        // Where nothing can be started, nothing is fetched.
        if (const std::optional<QString> reason = m_launcher.unavailableReason())
            throw AppError::raised(*reason);
        const QString installer = makeFolder() + QLatin1Char('/') + InstallerName;
        m_lastInstaller = installer;
        m_services.showSnack(QStringLiteral("Downloading update…"));
        auto downloading = download(QUrl(address), installer);
        co_await std::move(downloading);
        if (!alive)
            co_return;
        auto verifying = m_signatureCheck.verify(installer);
        co_await std::move(verifying);
        if (!alive)
            co_return;
        // Ending the program cuts a running upload, which leaves a truncated file on the server.
        if (m_uploadsRunning()) {
            m_services.showSnack(WaitingForUploads);
            co_await NoUploads{m_uploadsRunning, m_waiting};
            if (!alive)
                co_return;
        }
        m_services.showSnack(QStringLiteral("Launching installer…"));
        m_launcher.startDetached(installer, arguments);
    } catch (const std::exception &e) {
        if (alive)
            m_services.showFailure(Operation::Update, errorText(e));
        co_return;
    }
    // The installer replaces this program: transfers stop, the connection drops, the window
    // closes, and the program ends with 0.
    m_services.endProgram(0);
}
