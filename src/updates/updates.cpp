// The update check: the manifest's rules as plain functions, and the check over the state.
#include "updates.h"

#include "base/errors.h"
#include "base/version.h"
#include "common/services.h"
#include "platform/https_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStringDecoder>

#include <cmath>
#include <limits>

namespace updates {

QUrl manifestUrl(const QString &host)
{
    // Trailing slashes go, so that a host given as "host//" and one given as "host" lead to the
    // same address.
    QString base = host.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + ManifestPath);
}

QUrl builtInManifestUrl()
{
    return manifestUrl(QStringLiteral(QUELM_UPDATE_HOST));
}

// The number in one part of a version, with an optional sign: " 12 " is 12 and "-3" is -3.
// Whatever is not wholly a number counts as 0, such as "", "+" or "4b", and so does a number too
// large for the type. Nothing is thrown.
qint64 versionPart(const QString &part)
{
    const QString s = part.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    if (i == s.size())
        return 0;
    // Accumulated as a negative number, which reaches the type's minimum.
    qint64 value = 0;
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        const int digit = c - u'0';
        // Tests before multiplying, since signed overflow is undefined. The division rounds toward
        // zero, which makes the limit exact: after 922337203685477580 a digit 8 still fits and
        // gives the minimum, while a 9 makes the limit -922337203685477579 and the result 0.
        if (value < (min + digit) / 10)
            return 0;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // The minimum has no positive counterpart: 9223372036854775808 without a minus sign is out of
    // range, and negating would overflow.
    if (value == min)
        return 0;
    return -value;
}

// Below 0, 0 or above 0 as version is older than, equal to or newer than own. Parts compare as
// numbers and missing ones are 0: "1.10" is newer than "1.9", and "1.2" equals "1.2.0". A suffix
// spoils its part: "1.2-beta" reads as 1.0 and is older than "1.2".
int compareVersions(const QString &version, const QString &own)
{
    const QStringList mine = version.split(u'.');
    const QStringList theirs = own.split(u'.');
    const qsizetype n = std::max(mine.size(), theirs.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 a = i < mine.size() ? versionPart(mine[i]) : 0;
        const qint64 b = i < theirs.size() ? versionPart(theirs[i]) : 0;
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

QString textForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers are written without a fraction or exponent; the bound also keeps the cast
        // within the integer's range. A version given as a JSON number loses its trailing zero:
        // 2.10 arrives as 2.1.
        if (d == std::trunc(d) && std::abs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

// Trimmed lines without the blank ones, from a list or from one text. An element of a list stays
// one entry even with line breaks inside; a text is split at them, and trimming also takes the
// "\r" of a "\r\n".
QStringList stringListFromJson(const QJsonValue &value)
{
    QStringList lines;
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            const QString line = textForm(element).trimmed();
            if (!line.isEmpty())
                lines << line;
        }
        return lines;
    }
    for (const QString &piece : textForm(value).split(u'\n')) {
        const QString line = piece.trimmed();
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

namespace {

// The value of the first of these keys that is present and not null; undefined when none is.
QJsonValue firstOf(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    // The order of the keys is their priority. An empty string counts as present, so it hides the
    // keys after it.
    for (const char *key : keys) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull())
            return value;
    }
    return QJsonValue(QJsonValue::Undefined);
}

}  // namespace

Manifest readManifest(const QByteArray &body)
{
    // Stateless makes a sequence cut off at the end of the body an error instead of a rest kept
    // for a next call.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // Storing the result as a QString runs the decoding; hasError() says nothing useful before
    // that.
    const QString text = utf8.decode(body);
    if (utf8.hasError())
        throw AppError::raised(QStringLiteral("The update manifest is not valid UTF-8"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw AppError::raised(QStringLiteral("The update manifest is not valid JSON: ") + parseError.errorString());
    if (!document.isObject())
        throw AppError::raised(QStringLiteral("The update manifest is not a JSON object"));
    const QJsonObject top = document.object();
    // Anything but an object is treated as an empty one, so the lookups below find nothing instead
    // of failing.
    const QJsonValue windowsValue = top.value(QLatin1String("windows"));
    const QJsonObject windows = windowsValue.isObject() ? windowsValue.toObject() : QJsonObject();

    Manifest m;
    m.latestVersion = textForm(firstOf(top, {"latest_version", "latest"})).trimmed();
    const QJsonValue url = firstOf(top, {"download_url"});
    // The top-level address wins whenever it is present and not null, even when empty; only
    // without it does the one under "windows" count.
    m.url = textForm(url.isUndefined() ? windows.value(QLatin1String("url")) : url).trimmed();
    const QJsonValue args = windows.value(QLatin1String("args"));
    if (args.isArray()) {
        // Neither trimmed nor filtered, unlike the notes: an empty or padded argument is passed on
        // as it stands.
        for (const QJsonValue &arg : args.toArray())
            m.args << textForm(arg);
    } else if (!args.isUndefined() && !args.isNull()) {
        // Refuses the manifest as a whole, so check() reports a failure and takes over none of its
        // fields.
        throw AppError::raised(QStringLiteral("\"args\" in the update manifest is not a list"));
    }
    const QJsonValue notes = firstOf(top, {"changelog_sq", "notes", "changelog_en"});
    if (!notes.isUndefined())
        m.notes = stringListFromJson(notes).join(u'\n');
    return m;
}

QString upToDateText(const QString &ownVersion)
{
    return QStringLiteral("Current version v%1 is the latest release.").arg(ownVersion);
}

QString availableText(const QString &ownVersion, const QString &latestVersion)
{
    return QStringLiteral("Current: v") + ownVersion + QStringLiteral(" • Latest: v") + latestVersion;
}

QString downloadProgressText(qint64 received, std::optional<qint64> total)
{
    const auto megabytes = [](qint64 bytes) {
        return QString::number(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
    };
    QString text = QStringLiteral("Downloading update… ") + megabytes(received);
    if (total && *total > 0) {
        // Rounded down, so 100% does not show before the last byte, and capped for a body longer
        // than announced. With 52400000 of 104800000 bytes the text ends in "52.4 MB of 104.8 MB
        // (50%)". An unknown or zero total leaves this part out, which also avoids dividing by
        // zero.
        const qint64 percent = std::min<qint64>(100, received * 100 / *total);
        text += QStringLiteral(" of %1 (%2%)").arg(megabytes(*total)).arg(percent);
    }
    return text;
}

QString updateDialogText(const std::optional<QString> &notes, const std::optional<QString> &latestVersion)
{
    const QString trimmed = notes.value_or(QString()).trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    return QStringLiteral("A new update is available (") + latestVersion.value_or(QString()) + QStringLiteral(").");
}

UpdateChip updateChip(bool available, bool checking, const std::optional<QString> &latestVersion, const QString &status)
{
    const QString tip = status.isEmpty() ? QStringLiteral("Update status") : status;
    // Tested before checking, so an update already found stays on offer during a new check.
    // Trimming leaves plain "Update" when no version is known.
    if (available)
        return {UpdateChip::Kind::Available, (QStringLiteral("Update ") + latestVersion.value_or(QString())).trimmed(),
                tip};
    if (checking)
        return {UpdateChip::Kind::Checking, QStringLiteral("Checking..."), tip};
    return {UpdateChip::Kind::UpToDate, QStringLiteral("Up to date"), tip};
}

}  // namespace updates

UpdateCheck::UpdateCheck(HomeServices &services, HttpsClient &client, QUrl manifestUrl,
                         std::function<void()> startInstall)
    : m_services(services),
      m_client(client),
      m_manifestUrl(std::move(manifestUrl)),
      m_startInstall(std::move(startInstall))
{}

UpdateCheck::~UpdateCheck() = default;

void UpdateCheck::changeForTest(const std::function<void(Fields)> &change)
{
    change(Fields{m_available, m_latestVersion, m_url, m_args, m_status});
    emit changed();
}

QCoro::Task<QByteArray> UpdateCheck::fetchManifest()
{
    // The members are read here, before the first wait; the rest works on locals, and check()
    // finds out afterwards whether the object still exists.
    auto getting = m_client.getWithin(m_manifestUrl, ManifestDeadlineMs);
    std::unique_ptr<HttpsResponse> response = co_await std::move(getting);
    if (response->status() != 200)
        throw AppError(QStringLiteral("HTTP %1").arg(response->status()));
    QByteArray body;
    while (true) {
        auto reading = response->read();
        std::optional<QByteArray> piece = co_await std::move(reading);
        if (!piece)
            break;
        // Tested before the piece is added, so the body held in memory never exceeds the limit.
        if (body.size() + piece->size() > updates::MaxManifestBytes)
            throw AppError::raised(QStringLiteral("The update manifest is larger than 1 MiB"));
        body += *piece;
    }
    co_return body;
}

QCoro::Task<void> UpdateCheck::checkForUpdates(bool silent)
{
    return m_services.reported(Operation::UpdateCheck, check(silent));
}

QCoro::Task<void> UpdateCheck::check(bool silent)
{
    // One check at a time: a second call returns at once and shows nothing, even when it is not
    // silent.
    if (m_checking)
        co_return;
    // Follows this object, not the window: when only the window has closed, the result is still
    // stored below.
    const Lifetime::Guard here = m_lifetime.guard();
    m_checking = true;
    emit changed();

    std::optional<updates::Manifest> manifest;
    QString failure;
    try {
        auto fetching = fetchManifest();
        const QByteArray body = co_await std::move(fetching);
        if (!here)
            co_return;
        manifest = updates::readManifest(body);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    // Needed besides the test above, because a fetch that threw may also have outlived the object.
    if (!here)
        co_return;
    // After the window has closed only the fields change: no dialog, no notification.
    const bool windowOpen = !m_services.ended();
    const QString own = AppVersion;

    if (manifest) {
        // Without a version nothing is offered. With own at 1.4.0, "1.5" is an update, while "1.4"
        // and "1.3.9" are not.
        const bool available =
            !manifest->latestVersion.isEmpty() && updates::compareVersions(manifest->latestVersion, own) > 0;
        m_available = available;
        m_latestVersion = manifest->latestVersion;
        m_notes = manifest->notes;
        m_url = manifest->url;
        m_args = manifest->args;
        m_status = available ? updates::availableText(own, manifest->latestVersion) : updates::upToDateText(own);
        // Emitted once all fields are set, so a listener never sees the new version with the old
        // address or arguments.
        emit changed();
        if (!silent && windowOpen) {
            if (available) {
                // Runs detached, so the check ends while the dialog is still open. The other
                // dialog is awaited, and until it closes m_checking holds off further checks.
                showUpdateDialog();
            } else {
                auto showing = m_services.ui().showOkDialog();
                co_await std::move(showing);
                if (!here)
                    co_return;
            }
        }
    } else {
        // Only the status changes; an update found earlier keeps its version, address and
        // arguments. The prefix is added here because the error was caught above and does not
        // reach reported().
        m_status = failurePrefix(Operation::UpdateCheck) + failure;
        if (!silent && windowOpen)
            m_services.showSnack(m_status);
    }
    m_checking = false;
    emit changed();
}

void UpdateCheck::showUpdateDialog()
{
    if (m_services.ended())
        return;
    m_services.runDetached(answerUpdateDialog(), Operation::Update);
}

QCoro::Task<void> UpdateCheck::answerUpdateDialog()
{
    const Lifetime::Guard alive = m_services.guard();
    auto showing = m_services.ui().showUpdateDialog(updates::updateDialogText(m_notes, m_latestVersion));
    const bool updateNow = co_await std::move(showing);
    // The answer may come after the window has closed; then no installation starts.
    if (updateNow && alive)
        m_startInstall();
}
