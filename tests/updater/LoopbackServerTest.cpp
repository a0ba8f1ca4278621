// The test web server that the update tests talk to: both schemes, ranges, the request log.
#include "LoopbackServer.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>

#include "TestFiles.h"

namespace {

// Fetched holds what a finished or timed-out reply left. The status is 0 when no HTTP answer came,
// as after a failed handshake, and contentRange is empty when the header is absent.
struct Fetched
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QByteArray contentRange;
};

// Runs one GET as if it were synchronous by spinning a local event loop. Raw headers are added as
// given, and an optional SSL configuration replaces the request's own.
Fetched fetch(const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& headers = {},
              const QSslConfiguration* ssl = nullptr)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    for (const auto& h : headers)
        request.setRawHeader(h.first, h.second);
    if (ssl)
        request.setSslConfiguration(*ssl);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The timer bounds the wait at 10 s so a server that never answers cannot hang the test. On
    // timeout the fields show whatever the reply had by then.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    Fetched f;
    f.error = reply->error();
    f.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    f.body = reply->readAll();
    f.contentRange = reply->rawHeader("Content-Range");
    delete reply;
    return f;
}

} // namespace

TEST(LoopbackServer, AnswersTextAndFilesOverHttpAndLogsHeaders)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("payload.bin"));
    ASSERT_TRUE(TestFiles::writeFile(file, QByteArray("0123456789")));

    LoopbackServer server;
    ASSERT_TRUE(server.start());
    // A text answer is keyed by the path with its query string.
    server.setText(QStringLiteral("/update/getinfo.php?infosver=Kalpenor"), "1.0.3.50\r\n");
    server.setFile(QStringLiteral("/files/payload.bin"), file);

    const Fetched text = fetch(server.url(QStringLiteral("/update/getinfo.php?infosver=Kalpenor")),
                               {{"User-Agent", "Check for update"}});
    EXPECT_EQ(text.status, 200);
    EXPECT_EQ(text.body, "1.0.3.50\r\n");
    const Fetched whole = fetch(server.url(QStringLiteral("/files/payload.bin")));
    EXPECT_EQ(whole.body, "0123456789");
    // The file is read at each request.
    ASSERT_TRUE(TestFiles::writeFile(file, QByteArray("abc")));
    EXPECT_EQ(fetch(server.url(QStringLiteral("/files/payload.bin"))).body, "abc");
    // A path with no answer set gets 404.
    EXPECT_EQ(fetch(server.url(QStringLiteral("/nothing/here"))).status, 404);

    // The log is searched by path without the query. Only the one request to that path was logged,
    // not the file fetches.
    const auto logged = server.requestsFor(QStringLiteral("/update/getinfo.php"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0].method, "GET");
    EXPECT_EQ(logged[0].target, "/update/getinfo.php?infosver=Kalpenor");
    // Header lookup ignores case: "user-agent" finds the "User-Agent" that was sent.
    EXPECT_EQ(logged[0].header("user-agent"), "Check for update");
    // The request log shows that no Cookie header was sent.
    EXPECT_FALSE(logged[0].hasHeader("Cookie"));
}

TEST(LoopbackServer, HonoursRangesForResumedDownloads)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    server.setText(QStringLiteral("/f"), "0123456789");
    // With acceptRanges false the server ignores Range and sends the whole body with 200.
    LoopbackServer::Answer noRanges;
    noRanges.body = "0123456789";
    noRanges.acceptRanges = false;
    server.setAnswer(QStringLiteral("/whole"), noRanges);

    struct Case
    {
        QString target;
        QByteArray range;
        int status;
        QByteArray body;
        QByteArray contentRange;
    };
    const Case cases[] = {
        {QStringLiteral("/f"), "bytes=4-", 206, "456789", "bytes 4-9/10"},
        {QStringLiteral("/f"), "bytes=2-3", 206, "23", "bytes 2-3/10"},
        {QStringLiteral("/f"), "bytes=10-", 416, "", "bytes */10"},
        {QStringLiteral("/whole"), "bytes=4-", 200, "0123456789", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString() + " " + c.range.toStdString());
        const Fetched f = fetch(server.url(c.target), {{"Range", c.range}});
        EXPECT_EQ(f.status, c.status);
        EXPECT_EQ(f.body, c.body);
        EXPECT_EQ(f.contentRange, c.contentRange);
    }
}

TEST(LoopbackServer, HttpsIsTrustedOnlyWithTheTestAuthority)
{
    LoopbackServer server(LoopbackServer::Scheme::Https);
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(server.baseUrl().startsWith(QLatin1String("https://127.0.0.1:")));
    server.setText(QStringLiteral("/v"), "secure");

    // Without the test authority, the default configuration rejects the server's certificate, and
    // no body arrives.
    const Fetched refused = fetch(server.url(QStringLiteral("/v")));
    EXPECT_EQ(refused.error, QNetworkReply::SslHandshakeFailedError);
    EXPECT_TRUE(refused.body.isEmpty());

    // trustingConfiguration adds the test authority for this one request only.
    const QSslConfiguration trusting = LoopbackServer::trustingConfiguration();
    const Fetched accepted = fetch(server.url(QStringLiteral("/v")), {}, &trusting);
    EXPECT_EQ(accepted.error, QNetworkReply::NoError);
    EXPECT_EQ(accepted.body, "secure");

    // Process-wide trust, then back to the system's authorities alone.
    LoopbackServer::trustTestCa();
    EXPECT_EQ(fetch(server.url(QStringLiteral("/v"))).body, "secure");
    // After untrustTestCa the same fetch fails again, so trust set here does not carry over to
    // later tests.
    LoopbackServer::untrustTestCa();
    EXPECT_EQ(fetch(server.url(QStringLiteral("/v"))).error, QNetworkReply::SslHandshakeFailedError);
}

TEST(LoopbackServer, StallsMidwayUntilReleased)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    LoopbackServer::Answer slow;
    // The server sends 100000 bytes in 10000-byte chunks every 5 ms and stops after 30000, which
    // is three chunks.
    slow.body = QByteArray(100000, 'x');
    slow.chunkBytes = 10000;
    slow.intervalMs = 5;
    slow.stallAfter = 30000;
    server.setAnswer(QStringLiteral("/slow"), slow);

    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(server.url(QStringLiteral("/slow"))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Waiting 300 ms leaves time for three chunks at 5 ms each; the reply must still be
    // unfinished.
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(reply->isFinished());
    // The count stops exactly at the stall point.
    EXPECT_EQ(server.bodyBytesSent(), 30000);

    server.releaseStalled();
    // The same loop is reused with a fresh 10 s bound, because the first timer has already fired.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // The loop runs only if the reply is not done yet. A finished signal sent before exec would
    // never quit the loop, which would then end only at the timeout.
    if (!reply->isFinished())
        loop.exec();
    EXPECT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->readAll().size(), 100000);
    delete reply;
}
