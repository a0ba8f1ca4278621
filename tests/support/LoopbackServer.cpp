/*
 * Serves canned HTTP or HTTPS answers to tests from a thread of its own. The listener accepts each
 * connection on the server's thread and hands it to a connection object, which reads one request,
 * logs it, looks up its answer, applies a single byte range and then writes the head and the body,
 * in pieces when throttled, stalled or endless. Answers, the request log and the count of body
 * bytes are shared with the test's thread, so every access to them goes through the server's
 * mutex. start() must run before the server answers, and the destructor deletes the listener and
 * its connections on the server's thread.
 */
#include "LoopbackServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QMutexLocker>
#include <QPointer>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#ifndef KALPENOR_TEST_CERT_DIR
#error "KALPENOR_TEST_CERT_DIR must name the folder of the test certificates"
#endif

namespace {

// Returns an empty array when the file cannot be opened and reports whether it was opened through
// ok; the certificates and file answers are read with it.
QByteArray readFile(const QString& path, bool* ok = nullptr)
{
    QFile f(path);
    const bool opened = f.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    return opened ? f.readAll() : QByteArray();
}

QString certPath(const char* name)
{
    return QStringLiteral(KALPENOR_TEST_CERT_DIR "/") + QLatin1String(name);
}

// Statuses not listed get the generic reason phrase "Status"; clients go by the number only.
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Parses "bytes=a-" or "bytes=a-b"; false for anything else (several ranges, suffix ranges).
bool parseRange(const QByteArray& value, qint64& first, qint64& last)
{
    const QByteArray v = value.trimmed();
    if (!v.startsWith("bytes="))
        return false;
    // Skips the six characters of "bytes=". A dash at position 0 is a suffix range such as "-500",
    // and no dash at all is malformed; both are refused.
    const QByteArray byteRange = v.mid(6);
    const int dash = byteRange.indexOf('-');
    if (dash <= 0 || byteRange.contains(','))
        return false;
    bool ok = false;
    first = byteRange.left(dash).toLongLong(&ok);
    if (!ok || first < 0)
        return false;
    const QByteArray tail = byteRange.mid(dash + 1);
    // "bytes=100-" gives first 100 and last -1, an open end that answer() clamps to the body's
    // last byte; "bytes=200-100" is refused because last is below first.
    if (tail.isEmpty()) {
        last = -1;
        return true;
    }
    last = tail.toLongLong(&ok);
    return ok && last >= first;
}

} // namespace

// The listening socket, living on the server's thread.
class LoopbackListener : public QTcpServer
{
    Q_OBJECT

public:
    explicit LoopbackListener(LoopbackServer* owner)
        : m_owner(owner)
    {}
    LoopbackServer* owner() const { return m_owner; }

Q_SIGNALS:
    void released();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    LoopbackServer* m_owner;
};

// One client connection: reads one request, sends its answer, closes.
class LoopbackConnection : public QObject
{
    Q_OBJECT

public:
    // The socket is parented to the connection and the connection to the listener, so deleting the
    // listener deletes every open connection with its socket.
    LoopbackConnection(LoopbackListener* listener, QTcpSocket* socket)
        : QObject(listener)
        , m_server(listener->owner())
        , m_socket(socket)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &LoopbackConnection::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        // Errors that leave the socket still connected, such as an encryption warning, keep the
        // connection alive.
        connect(socket, &QAbstractSocket::errorOccurred, this, [this] {
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                deleteLater();
        });
        // Clears any stall and sends on at once; connections without a request or already finished
        // ignore it through sendMore's guards.
        connect(listener, &LoopbackListener::released, this, [this] {
            m_stallAt = -1;
            sendMore();
        });
        // Repeats on each interval, but it is only started for throttled answers.
        m_timer.setSingleShot(false);
        connect(&m_timer, &QTimer::timeout, this, &LoopbackConnection::sendMore);
    }

private:
    void onReadyRead()
    {
        // Once the head is complete, anything more the client sends is read and dropped.
        if (m_answering) {
            m_socket->readAll();
            return;
        }
        m_buffer += m_socket->readAll();
        const int end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            // A head that has not ended within 64 KiB aborts the connection.
            if (m_buffer.size() > 64 * 1024)
                m_socket->abort();
            return;
        }
        m_answering = true;
        // Splitting on '\n' and trimming drops the '\r'; "GET /a?x=1 HTTP/1.1" gives method GET
        // and target "/a?x=1".
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        LoopbackServer::Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            // Lines without a colon, or starting with one, are ignored.
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        m_server->logRequest(request);
        answer(request);
    }

    void answer(const LoopbackServer::Request& request)
    {
        LoopbackServer::Answer a;
        // A file answer is read at each request; a file that cannot be read turns the answer into
        // the 404.
        bool found = m_server->findAnswer(request.target, a);
        QByteArray body;
        if (found && !a.file.isEmpty()) {
            bool ok = false;
            body = readFile(a.file, &ok);
            found = ok;
        } else if (found) {
            body = a.body;
        }
        if (!found) {
            a = LoopbackServer::Answer{};
            a.status = 404;
            a.contentType = "text/plain";
            body = "Not found\n";
        }

        int status = a.status;
        QList<QPair<QByteArray, QByteArray>> headers = a.headers;
        qint64 first = 0;
        qint64 last = -1;
        if (found && a.acceptRanges && status == 200 && request.hasHeader("Range") &&
            parseRange(request.header("Range"), first, last)) {
            const qint64 size = body.size();
            if (first >= size) {
                status = 416;
                headers.append({"Content-Range", "bytes */" + QByteArray::number(size)});
                body.clear();
            } else {
                if (last < 0 || last >= size)
                    last = size - 1;
                status = 206;
                headers.append({"Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) +
                                                     '/' + QByteArray::number(size)});
                body = body.mid(first, last - first + 1);
            }
        }

        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
        head += "Content-Type: " + a.contentType + "\r\n";
        // Without Content-Length the client can only read until the connection closes.
        if (!a.endless)
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        if (a.acceptRanges)
            head += "Accept-Ranges: bytes\r\n";
        head += "Connection: close\r\n";
        for (const auto& h : headers)
            head += h.first + ": " + h.second + "\r\n";
        head += "\r\n";
        m_socket->write(head);

        // A HEAD answer keeps the full Content-Length in its head but sends no body, so sendMore
        // finishes and closes at once.
        m_body = request.method == "HEAD" ? QByteArray() : body;
        m_sent = 0;
        m_chunk = a.chunkBytes > 0 ? a.chunkBytes : 0;
        m_stallAt = a.stallAfter;
        // An endless answer with an empty body takes the normal path, which closes straight away.
        m_endless = a.endless && !m_body.isEmpty();
        if (m_endless) {
            // More whenever the client has taken what was sent, or at the throttle's pace.
            if (m_chunk > 0)
                m_timer.start(std::max(a.intervalMs, 1));
            else
                connect(m_socket, &QIODevice::bytesWritten, this, &LoopbackConnection::sendEndless);
            // Sends the first piece now; later pieces come from the timer or from each
            // bytesWritten.
            sendEndless();
            return;
        }
        if (m_chunk > 0)
            m_timer.start(std::max(a.intervalMs, 1));
        sendMore();
    }

    void sendEndless()
    {
        // Holds at most about 256 KiB queued and stops once the client is gone. Every call resends
        // the start of the body, chunkBytes of it or all of it.
        if (m_socket->state() != QAbstractSocket::ConnectedState || m_socket->bytesToWrite() > 256 * 1024)
            return;
        const QByteArray piece = m_chunk > 0 ? m_body.left(m_chunk) : m_body;
        m_socket->write(piece);
        m_server->addBodyBytes(piece.size());
    }

    void sendMore()
    {
        if (m_endless) {
            sendEndless();
            return;
        }
        // Guards against the release signal and timer ticks reaching a connection that has no
        // request yet or has finished.
        if (!m_answering || m_done)
            return;
        // With a 1000-byte body, stallAfter 300 and chunkBytes 100, three ticks send 300 bytes,
        // later ticks send nothing, and after release the remaining 700 go at 100 per tick.
        // Without chunks the 300 go at once and the rest waits for the release.
        qint64 limit = m_body.size();
        if (m_stallAt >= 0)
            limit = std::min(limit, m_stallAt);
        qint64 n = limit - m_sent;
        if (m_chunk > 0)
            n = std::min<qint64>(n, m_chunk);
        if (n > 0) {
            m_socket->write(m_body.constData() + m_sent, n);
            m_sent += n;
            m_server->addBodyBytes(n);
        }
        // disconnectFromHost closes after the queued bytes are written, and the disconnected
        // signal then deletes the connection.
        if (m_sent >= m_body.size()) {
            m_done = true;
            m_timer.stop();
            m_socket->disconnectFromHost();
        }
    }

    LoopbackServer* m_server;
    QTcpSocket* m_socket;
    QByteArray m_buffer;
    bool m_answering = false;
    bool m_done = false;
    QByteArray m_body;
    qint64 m_sent = 0;
    qint64 m_chunk = 0;
    // -1 means no stall; released() sets it back to -1.
    qint64 m_stallAt = -1;
    bool m_endless = false;
    QTimer m_timer;
};

void LoopbackListener::incomingConnection(qintptr descriptor)
{
    // For HTTPS, certificate and key are read again for each connection and client certificates
    // are not asked for. The connection is created before encryption starts.
    if (m_owner->scheme() == LoopbackServer::Scheme::Https) {
        auto* socket = new QSslSocket;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(QSslCertificate(readFile(certPath("server.pem")), QSsl::Pem));
        conf.setPrivateKey(QSslKey(readFile(certPath("server.key")), QSsl::Rsa, QSsl::Pem));
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->setSslConfiguration(conf);
        // A descriptor the socket cannot take drops the connection without an answer.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        new LoopbackConnection(this, socket);
        socket->startServerEncryption();
    } else {
        auto* socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        new LoopbackConnection(this, socket);
    }
}

// The first header of that name wins; an absent header and an empty value both give an empty
// result, which hasHeader tells apart.
QByteArray LoopbackServer::Request::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool LoopbackServer::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

LoopbackServer::LoopbackServer(Scheme scheme)
    : m_scheme(scheme)
{
    m_thread.setObjectName(QStringLiteral("LoopbackServer"));
}

LoopbackServer::~LoopbackServer()
{
    if (m_thread.isRunning()) {
        // The listener and its connections go on the server's thread, as the thread ends.
        QMetaObject::invokeMethod(m_listener, &QObject::deleteLater, Qt::QueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
}

bool LoopbackServer::start()
{
    // A second call starts nothing and returns whether the first one got a port.
    if (m_thread.isRunning())
        return m_port != 0;
    if (m_scheme == Scheme::Https) {
        // A server without its certificate would only hang its clients.
        const QSslCertificate cert(readFile(certPath("server.pem")), QSsl::Pem);
        const QSslKey key(readFile(certPath("server.key")), QSsl::Rsa, QSsl::Pem);
        if (cert.isNull() || key.isNull()) {
            qWarning("LoopbackServer: cannot read the test certificate in %s", KALPENOR_TEST_CERT_DIR);
            return false;
        }
    }
    // The listener is moved to the running thread and listens there; the blocking call makes the
    // port known when start returns, so it must not be called from the server's own thread.
    m_thread.start();
    m_listener = new LoopbackListener(this);
    m_listener->moveToThread(&m_thread);
    bool ok = false;
    QMetaObject::invokeMethod(
        m_listener,
        [this, &ok] {
            ok = m_listener->listen(QHostAddress::LocalHost, 0);
            m_port = ok ? m_listener->serverPort() : 0;
        },
        Qt::BlockingQueuedConnection);
    return ok;
}

QString LoopbackServer::baseUrl() const
{
    return QLatin1String(m_scheme == Scheme::Https ? "https" : "http") + QStringLiteral("://127.0.0.1:") +
           QString::number(m_port);
}

QUrl LoopbackServer::url(const QString& target) const
{
    return QUrl(baseUrl() + target);
}

// Replaces any earlier answer for target; connections on the server's thread read the table under
// the same mutex.
void LoopbackServer::setAnswer(const QString& target, const Answer& answer)
{
    QMutexLocker lock(&m_mutex);
    m_answers.insert(target, answer);
}

void LoopbackServer::setText(const QString& target, const QByteArray& body, int status)
{
    Answer a;
    a.status = status;
    a.body = body;
    a.contentType = "text/plain";
    setAnswer(target, a);
}

// Keeps the default status 200 and the octet-stream type.
void LoopbackServer::setFile(const QString& target, const QString& filePath)
{
    Answer a;
    a.file = filePath;
    setAnswer(target, a);
}

void LoopbackServer::removeAnswer(const QString& target)
{
    QMutexLocker lock(&m_mutex);
    m_answers.remove(target);
}

void LoopbackServer::releaseStalled()
{
    // Does nothing before start; the queued call emits on the server's thread, where every open
    // connection receives it.
    if (m_listener)
        QMetaObject::invokeMethod(
            m_listener, [this] { Q_EMIT m_listener->released(); }, Qt::QueuedConnection);
}

// "/a?x=1" is looked up as is, then as "/a". The answer is copied under the lock, so a later
// setAnswer does not change a request already being answered.
bool LoopbackServer::findAnswer(const QByteArray& target, Answer& answer) const
{
    QMutexLocker lock(&m_mutex);
    const QString t = QString::fromLatin1(target);
    auto it = m_answers.constFind(t);
    if (it == m_answers.constEnd())
        it = m_answers.constFind(t.section(QLatin1Char('?'), 0, 0));
    if (it == m_answers.constEnd())
        return false;
    answer = *it;
    return true;
}

void LoopbackServer::logRequest(const Request& request)
{
    QMutexLocker lock(&m_mutex);
    m_requests.append(request);
}

void LoopbackServer::addBodyBytes(qint64 n)
{
    QMutexLocker lock(&m_mutex);
    m_bodyBytes += n;
}

QList<LoopbackServer::Request> LoopbackServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QList<LoopbackServer::Request> LoopbackServer::requestsFor(const QString& target) const
{
    QList<Request> result;
    // Works on a copy of the log taken under the lock.
    for (const Request& r : requests()) {
        const QString t = QString::fromLatin1(r.target);
        if (t == target || t.section(QLatin1Char('?'), 0, 0) == target)
            result.append(r);
    }
    return result;
}

void LoopbackServer::clearRequests()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

// Checks every 10 ms without processing events, so answers must come from the server's thread; the
// timeout may be passed by up to one sleep.
bool LoopbackServer::waitForRequests(const QString& target, int count, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    while (requestsFor(target).size() < count) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

qint64 LoopbackServer::bodyBytesSent() const
{
    QMutexLocker lock(&m_mutex);
    return m_bodyBytes;
}

QList<QSslCertificate> LoopbackServer::testCaCertificates()
{
    return QSslCertificate::fromPath(certPath("ca.pem"), QSsl::Pem);
}

QSslConfiguration LoopbackServer::trustingConfiguration()
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(testCaCertificates());
    return conf;
}

namespace {
// The process's configuration before the test authority was added, to put back as it was.
QSslConfiguration* g_saved = nullptr;
} // namespace

// Saves the process's default configuration on the first call only; repeated calls do nothing
// until untrustTestCa.
void LoopbackServer::trustTestCa()
{
    if (g_saved)
        return;
    g_saved = new QSslConfiguration(QSslConfiguration::defaultConfiguration());
    QSslConfiguration::setDefaultConfiguration(trustingConfiguration());
}

// Puts back the saved configuration and frees it, so trustTestCa can be called again.
void LoopbackServer::untrustTestCa()
{
    if (!g_saved)
        return;
    QSslConfiguration::setDefaultConfiguration(*g_saved);
    delete g_saved;
    g_saved = nullptr;
}

#include "LoopbackServer.moc"
