#include "https_client.h"

#include "base/errors.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <coroutine>
#include <vector>

namespace {

// Resumes the waiting coroutine on the reply's next readyRead or finished, or when the reply is
// destroyed (its client went away): then the pointer reads null.
class ReplyEvent {
public:
    explicit ReplyEvent(QNetworkReply *reply) : m_reply(reply) {}
    ReplyEvent(const ReplyEvent &) = delete;
    ReplyEvent &operator=(const ReplyEvent &) = delete;
    ~ReplyEvent() { disconnectAll(); }

    // The event itself stays put (its address is handed out); co_await gets a small proxy.
    struct Awaiter {
        ReplyEvent *self;
        bool await_ready() const noexcept { return !self->m_reply; }
        void await_suspend(std::coroutine_handle<> handle) { self->suspend(handle); }
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() & { return Awaiter{this}; }

private:
    void suspend(std::coroutine_handle<> handle)
    {
        m_handle = handle;
        QNetworkReply *reply = m_reply;
        auto wake = [this] { resume(); };
        m_connections.push_back(QObject::connect(reply, &QNetworkReply::readyRead, reply, wake));
        m_connections.push_back(QObject::connect(reply, &QNetworkReply::finished, reply, wake));
        m_connections.push_back(QObject::connect(reply, &QObject::destroyed, wake));
    }
    void resume()
    {
        disconnectAll();
        if (auto handle = std::exchange(m_handle, {}))
            handle.resume();
    }
    void disconnectAll()
    {
        for (const QMetaObject::Connection &c : m_connections)
            QObject::disconnect(c);
        m_connections.clear();
    }

    QPointer<QNetworkReply> m_reply;
    std::coroutine_handle<> m_handle;
    std::vector<QMetaObject::Connection> m_connections;
};

// Errors below the HTTP layer: connection, TLS, time-out, redirect, proxy. HTTP statuses are
// answers, not errors, here.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

// Set on a reply that was ended by its deadline, in milliseconds.
constexpr char DeadlineProperty[] = "quelmDeadlineMs";

AppError transportError(QNetworkReply *reply)
{
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        const int deadlineMs = reply->property(DeadlineProperty).toInt();
        if (deadlineMs > 0)
            return AppError(
                QStringLiteral("The server did not send its whole answer within %1 s").arg((deadlineMs + 999) / 1000));
        return AppError(QStringLiteral("The server stopped sending (time-out)"));
    }
    return AppError(reply->errorString());
}

AppError cancelled()
{
    return AppError::raised(QStringLiteral("The request was cancelled"));
}

class NetworkResponse : public HttpsResponse {
public:
    explicit NetworkResponse(QNetworkReply *reply) : m_reply(reply) {}
    ~NetworkResponse() override
    {
        if (m_reply) {
            // One that already failed (an HTTP error status) stops when deleted; aborting it would
            // report a second error.
            if (m_reply->isRunning() && m_reply->error() == QNetworkReply::NoError)
                m_reply->abort();
            m_reply->deleteLater();
        }
    }

    // Waits until the body begins or the request ends, and reads the status.
    QCoro::Task<void> begin()
    {
        while (m_reply && !m_reply->isFinished() && m_reply->bytesAvailable() == 0) {
            ReplyEvent event(m_reply);
            co_await event;
        }
        if (!m_reply)
            throw cancelled();
        if (isTransportError(m_reply->error()))
            throw transportError(m_reply);
        if (m_reply->url().scheme() != QLatin1String("https"))
            throw AppError::raised(QStringLiteral("Refused a redirect away from HTTPS"));
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            throw AppError(m_reply->errorString());
        m_status = status.toInt();
        // Asked for unencoded: bytes in another encoding would pass for the body itself.
        const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (isSuccess(m_status) && !encoding.isEmpty() && encoding != "identity")
            throw AppError(QStringLiteral("The server sent the body encoded (%1)").arg(QString::fromLatin1(encoding)));
    }

    int status() const override { return m_status; }
    std::optional<qint64> contentLength() const override
    {
        bool ok = false;
        const qint64 length = m_reply ? m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok) : 0;
        if (!ok || length < 0)
            return std::nullopt;
        return length;
    }

    QCoro::Task<std::optional<QByteArray>> read() override
    {
        while (m_reply && m_reply->bytesAvailable() == 0 && !m_reply->isFinished()) {
            ReplyEvent event(m_reply);
            co_await event;
        }
        if (!m_reply)
            throw cancelled();
        if (m_reply->bytesAvailable() > 0)
            co_return m_reply->readAll();
        // In a successful answer every error counts, content errors too ("Decompression failed"):
        // what came so far is not the whole body.
        const QNetworkReply::NetworkError error = m_reply->error();
        if (isTransportError(error) || (error != QNetworkReply::NoError && isSuccess(m_status)))
            throw transportError(m_reply);
        co_return std::nullopt;
    }

private:
    QPointer<QNetworkReply> m_reply;
    int m_status = 0;
};

}  // namespace

NetworkHttpsClient::NetworkHttpsClient(std::optional<QList<QSslCertificate>> trustedAuthorities, int transferTimeoutMs)
    : m_trusted(std::move(trustedAuthorities)), m_transferTimeoutMs(transferTimeoutMs)
{}

NetworkHttpsClient::~NetworkHttpsClient() = default;

QCoro::Task<std::unique_ptr<HttpsResponse>> NetworkHttpsClient::get(QUrl url)
{
    return getWithin(std::move(url), 0);
}

QCoro::Task<std::unique_ptr<HttpsResponse>> NetworkHttpsClient::getWithin(QUrl url, int deadlineMs)
{
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw AppError::raised(QStringLiteral("Not an HTTPS address: ") + url.toDisplayString());
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(m_transferTimeoutMs);
    request.setRawHeader("Accept-Encoding", "identity");
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (m_trusted)
        tls.setCaCertificates(*m_trusted);
    request.setSslConfiguration(tls);
    // Made at the first request: every window state holds a client, most never ask.
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    QNetworkReply *reply = m_network->get(request);
    // Reading stops while this much waits unread, so a large body never piles up in memory.
    reply->setReadBufferSize(ReadBufferBytes);
    if (deadlineMs > 0)
        QTimer::singleShot(deadlineMs, reply, [reply, deadlineMs] {
            if (!reply->isRunning())
                return;
            reply->setProperty(DeadlineProperty, deadlineMs);
            reply->abort();
        });
    auto response = std::make_unique<NetworkResponse>(reply);
    co_await response->begin();
    co_return response;
}

QCoro::Task<std::unique_ptr<HttpsResponse>> OfflineHttpsClient::get(QUrl)
{
    throw AppError(m_reason);
    co_return std::unique_ptr<HttpsResponse>();
}
