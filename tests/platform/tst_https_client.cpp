#include "fixtures/https_fixture.h"
#include "fixtures/wait.h"
#include "platform/https_client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

// The whole body, or the error text the request ended with.
QCoro::Task<QByteArray> fetch(HttpsClient &client, QUrl url, int deadlineMs)
{
    auto getting = client.getWithin(std::move(url), deadlineMs);
    std::unique_ptr<HttpsResponse> response = co_await std::move(getting);
    QByteArray body;
    while (true) {
        auto reading = response->read();
        const std::optional<QByteArray> piece = co_await std::move(reading);
        if (!piece)
            break;
        body += *piece;
    }
    co_return body;
}

}  // namespace

// The HTTPS client against the local server: what it asks for, what it refuses to pass off as a
// body, and its deadline.
class HttpsClientTest : public QObject {
    Q_OBJECT

    HttpsServerFixture m_server;

private slots:
    void initTestCase()
    {
        QUELM_START_HTTPS(m_server);
        m_server.serve(QStringLiteral("/m.json"),
                       QByteArray("{\"latest\":\"4.1\",\"notes\":\"") + QByteArray(4000, 'n') + QByteArray("\"}"));
    }

    // The body is asked for unencoded, and the declared length is passed on.
    void asksForAnUnencodedBody()
    {
        NetworkHttpsClient client(m_server.authority(), 10000);
        const QByteArray body = waitTask(fetch(client, m_server.url(QStringLiteral("/headers")), 0));
        const QJsonObject headers = QJsonDocument::fromJson(body).object();
        QCOMPARE(headers.value(QLatin1String("Accept-Encoding")).toString(), QStringLiteral("identity"));

        std::unique_ptr<HttpsResponse> response = waitTask(client.get(m_server.url(QStringLiteral("/m.json"))));
        QCOMPARE(response->contentLength(), std::optional<qint64>(4000 + 27));
    }

    // A body sent compressed all the same, whole or broken, is an error, never taken as the body.
    void encodedBodiesAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("whole gzip") << "/gzip/m.json";
        QTest::newRow("broken gzip") << "/broken-gzip/m.json";
    }
    void encodedBodiesAreRefused()
    {
        QFETCH(QString, path);
        NetworkHttpsClient client(m_server.authority(), 10000);
        QCOMPARE(failureOf(fetch(client, m_server.url(path), 0)),
                 QStringLiteral("The server sent the body encoded (gzip)"));
    }

    // A server that sends a byte at a time, each in time for the stall time-out, is cut off by
    // the deadline; without one the same trickle is read to its end.
    void deadline()
    {
        NetworkHttpsClient client(m_server.authority(), 10000);
        QCOMPARE(failureOf(fetch(client, m_server.url(QStringLiteral("/trickle?every=0.5&bytes=100")), 1500)),
                 QStringLiteral("The server did not send its whole answer within 2 s"));
        QCOMPARE(waitTask(fetch(client, m_server.url(QStringLiteral("/trickle?every=0.2&bytes=4")), 0)),
                 QByteArray(4, ' '));
    }
};

QTEST_GUILESS_MAIN(HttpsClientTest)
#include "tst_https_client.moc"
