#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QThread>
#include <QUrl>

#include <QHash>
#include <functional>

class LoopbackListener;

// A small web server on 127.0.0.1 for the tests of the update check and the updater: plain HTTP or
// HTTPS (with the test certificate of tests/support/certs, issued for 127.0.0.1 and localhost by a test
// authority that no system trusts), on a port the system picks.
//
// It runs on a thread of its own, so that a test may block (a process that is waited for, a blocking
// download) while the server answers. Answers are set per path and may be changed at any time; every
// request is logged with its headers. The server sends no cookies, closes each connection after its
// answer and honours single "bytes=" ranges with 206 answers, so that a stopped download can resume.
class LoopbackServer
{
public:
    enum class Scheme
    {
        Http,
        Https
    };

    // What one path answers.
    struct Answer
    {
        int status = 200;
        QByteArray body;
        // When set, the body is read from this file at each request (so a test may change the file).
        QString file;
        QByteArray contentType = "application/octet-stream";
        // More header lines, such as a Location for a redirection.
        QList<QPair<QByteArray, QByteArray>> headers;
        // Whether a Range header is honoured (206); when false the whole body is always sent.
        bool acceptRanges = true;
        // Throttle: sends chunkBytes every intervalMs (0 = the whole answer at once).
        int chunkBytes = 0;
        int intervalMs = 0;
        // Sends the body again and again, without a length, until the client goes away (a service that
        // never ends its answer); with chunkBytes 0 it sends as fast as the client takes it.
        bool endless = false;
        // Sends only this many bytes of the body, then keeps the connection open without a word until
        // releaseStalled() is called or the client goes away (-1 = never stalls).
        qint64 stallAfter = -1;
    };

    // One request as received.
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query, as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        // The value of a header (name compared without regard to case); empty when absent.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };

    explicit LoopbackServer(Scheme scheme = Scheme::Http);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Listens on 127.0.0.1 with an ephemeral port; false when it could not (the test should fail).
    bool start();
    quint16 port() const { return m_port; }
    Scheme scheme() const { return m_scheme; }
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>", without a trailing slash.
    QString baseUrl() const;
    // baseUrl() + target; target starts with a slash.
    QUrl url(const QString& target) const;

    // The answer of target: an exact path-and-query first, then the path alone. Unknown targets get 404.
    void setAnswer(const QString& target, const Answer& answer);
    void setText(const QString& target, const QByteArray& body, int status = 200);
    void setFile(const QString& target, const QString& filePath);
    void removeAnswer(const QString& target);
    // Lets the answers held by stallAfter go on.
    void releaseStalled();

    QList<Request> requests() const;
    // The requests whose path (without the query) or whole target is target.
    QList<Request> requestsFor(const QString& target) const;
    void clearRequests();
    // Polls (without running the caller's events) until at least count requests for target were logged.
    bool waitForRequests(const QString& target, int count, int timeoutMs) const;
    // Bytes of answer bodies written to clients so far, over all requests.
    qint64 bodyBytesSent() const;

    // The test authority that issued the server's certificate.
    static QList<QSslCertificate> testCaCertificates();
    // A client configuration that trusts the test authority (and the system's authorities).
    static QSslConfiguration trustingConfiguration();
    // Makes every later connection of this process trust the test authority; undone by untrustTestCa.
    static void trustTestCa();
    static void untrustTestCa();

private:
    friend class LoopbackListener;
    friend class LoopbackConnection;
    bool findAnswer(const QByteArray& target, Answer& answer) const;
    void logRequest(const Request& request);
    void addBodyBytes(qint64 n);

    Scheme m_scheme;
    quint16 m_port = 0;
    QThread m_thread;
    LoopbackListener* m_listener = nullptr;
    mutable QMutex m_mutex;
    QHash<QString, Answer> m_answers;
    QList<Request> m_requests;
    qint64 m_bodyBytes = 0;
};
