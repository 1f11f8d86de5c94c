#pragma once

#include "base/lifetime.h"
#include "base/limits.h"

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class HttpsClient;
class HomeServices;

namespace updates {

inline const QString ManifestPath = QStringLiteral("/json/quelm_file/quelm_file_update.json");
using limits::MaxManifestBytes;

// The manifest's address on an update server given as "https://host[:port]".
QUrl manifestUrl(const QString &host);
// The one built into this program (the build setting QUELM_UPDATE_HOST).
QUrl builtInManifestUrl();

// Negative, zero or positive when `version` is older than, equal to or newer than `own`: parts
// split at ".", each a signed 64-bit decimal (anything else counts as 0), missing parts 0.
int compareVersions(const QString &version, const QString &own);
// One part of a version; 0 when it is not a decimal whole number in the signed 64-bit range.
qint64 versionPart(const QString &part);

// A JSON value as text: strings as they are, numbers in decimal, true and false, arrays and
// objects as compact JSON; null and undefined as the empty text.
QString textForm(const QJsonValue &value);
// Non-empty trimmed lines: an array's elements, or any other value's text split at line feeds.
QStringList stringListFromJson(const QJsonValue &value);

// What a manifest says, with the keys' order of precedence applied.
struct Manifest {
    QString latestVersion;  // trimmed; empty when no version key is there
    QString notes;          // lines joined with "\n"
    QString url;            // trimmed
    QStringList args;       // untrimmed

    friend bool operator==(const Manifest &, const Manifest &) = default;
};
// Decodes the body strictly as UTF-8 and reads it. Throws AppError when the body is not UTF-8, not
// JSON, not a JSON object, or when "args" is neither absent, null nor an array.
Manifest readManifest(const QByteArray &body);

QString upToDateText(const QString &ownVersion);
QString availableText(const QString &ownVersion, const QString &latestVersion);
// The "New update" dialog's text: the notes when there are any, else a sentence with the version.
QString updateDialogText(const std::optional<QString> &notes, const std::optional<QString> &latestVersion);
// The installer's download as the footer shows it while it runs: the bytes so far, and of how many
// with the percentage where the server said the size.
QString downloadProgressText(qint64 received, std::optional<qint64> total);

// The footer's update chip, as plain data; the window picks colour and icon by kind.
struct UpdateChip {
    enum class Kind { Checking, UpToDate, Available };
    Kind kind;
    QString label;
    QString toolTip;

    friend bool operator==(const UpdateChip &, const UpdateChip &) = default;
};
UpdateChip updateChip(bool available, bool checking, const std::optional<QString> &latestVersion,
                      const QString &status);

}  // namespace updates

// The update check over the state's fields: one check at a time, silent at start-up, with dialogs
// when the user asked.
class UpdateCheck : public QObject {
    Q_OBJECT
public:
    // A server that trickles keeps a check no longer than this, headers and body together.
    static constexpr int ManifestDeadlineMs = 60000;

    // startInstall starts the installer's download when "Update now" closes the dialog.
    UpdateCheck(HomeServices &services, HttpsClient &client, QUrl manifestUrl, std::function<void()> startInstall);
    ~UpdateCheck() override;

    bool _updateAvailable() const { return m_available; }
    const std::optional<QString> &_latestVersion() const { return m_latestVersion; }
    const std::optional<QString> &_updateNotes() const { return m_notes; }
    const std::optional<QString> &_updateUrl() const { return m_url; }
    const QStringList &_updateArgs() const { return m_args; }
    bool _checkingUpdate() const { return m_checking; }
    const QString &_updateStatus() const { return m_status; }
    updates::UpdateChip _updateChip() const
    {
        return updates::updateChip(m_available, m_checking, m_latestVersion, m_status);
    }
    // Tests set the fields through this, then the check says it changed.
    struct Fields {
        bool &_updateAvailable;
        std::optional<QString> &_latestVersion;
        std::optional<QString> &_updateUrl;
        QStringList &_updateArgs;
        QString &_updateStatus;
    };
    void changeForTest(const std::function<void(Fields)> &change);

    HttpsClient &client() const { return m_client; }
    // Shows its own failure behind its prefix.
    QCoro::Task<void> checkForUpdates(bool silent);

signals:
    void changed();

private:
    QCoro::Task<void> check(bool silent);
    QCoro::Task<QByteArray> fetchManifest();
    // Opens "New update" without waiting; "Update now" starts the installer's download.
    void showUpdateDialog();
    QCoro::Task<void> answerUpdateDialog();

    HomeServices &m_services;
    HttpsClient &m_client;
    const QUrl m_manifestUrl;
    const std::function<void()> m_startInstall;
    bool m_available = false;
    std::optional<QString> m_latestVersion;
    std::optional<QString> m_notes;
    std::optional<QString> m_url;
    QStringList m_args;
    bool m_checking = false;
    QString m_status;
    // A check goes on after the window has closed, until this goes.
    Lifetime m_lifetime;
};
