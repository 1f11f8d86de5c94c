#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QNetworkReply;

// One HTTPS GET under way: the status once the headers are in, then the body as it arrives.
// Destroying it aborts the request.
class HttpsResponse {
public:
    virtual ~HttpsResponse() = default;
    virtual int status() const = 0;
    // The length the server declared for the body, when it did.
    virtual std::optional<qint64> contentLength() const { return std::nullopt; }
    // The next piece of the body; none at its end. Throws AppError when the transfer fails.
    virtual QCoro::Task<std::optional<QByteArray>> read() = 0;
};

// GET over HTTPS only. A redirect may lead only to another HTTPS address; TLS errors are never
// ignored; the body is asked for unencoded, and one that comes encoded anyway is refused.
class HttpsClient {
public:
    virtual ~HttpsClient() = default;
    // Resolves once the response's headers are in. Throws AppError for an address that is not
    // HTTPS and for network and TLS failures.
    virtual QCoro::Task<std::unique_ptr<HttpsResponse>> get(QUrl url) = 0;
    // The same, but the whole request, body included, fails once deadlineMs have passed since the
    // call. A client without deadlines ignores it.
    virtual QCoro::Task<std::unique_ptr<HttpsResponse>> getWithin(QUrl url, int deadlineMs)
    {
        Q_UNUSED(deadlineMs);
        return get(std::move(url));
    }
};

// The real client over QNetworkAccessManager. It trusts the system's certificate authorities;
// tests and the check tool hand in their own instead. A transfer that stalls for
// transferTimeoutMs ends with an error.
class NetworkHttpsClient : public HttpsClient {
public:
    static constexpr int DefaultTransferTimeoutMs = 30000;
    static constexpr qint64 ReadBufferBytes = 256 * 1024;

    explicit NetworkHttpsClient(std::optional<QList<QSslCertificate>> trustedAuthorities = std::nullopt,
                                int transferTimeoutMs = DefaultTransferTimeoutMs);
    ~NetworkHttpsClient() override;

    QCoro::Task<std::unique_ptr<HttpsResponse>> get(QUrl url) override;
    QCoro::Task<std::unique_ptr<HttpsResponse>> getWithin(QUrl url, int deadlineMs) override;

private:
    std::optional<QList<QSslCertificate>> m_trusted;
    int m_transferTimeoutMs;
    // Owns the replies under way: when the client goes, they go, and their waits end.
    std::unique_ptr<QNetworkAccessManager> m_network;
};

// A client with no network at all: every request fails at once with `reason`.
class OfflineHttpsClient : public HttpsClient {
public:
    explicit OfflineHttpsClient(QString reason = QStringLiteral("Offline")) : m_reason(std::move(reason)) {}
    QCoro::Task<std::unique_ptr<HttpsResponse>> get(QUrl url) override;

private:
    QString m_reason;
};
