/*
 * Keeps one running instance per user. start() takes an InstanceLock, and the holder removes any
 * socket left behind and listens on a local server named after the lock's base path. A later start
 * that finds the lock held connects to that server, writes the one-line request and returns false.
 * onNewConnection reads each client's request once a full line or enough bytes have arrived, drops
 * the connection, and emits bringToFrontRequested only for an exact match.
 */
#include "SingleInstance.h"

#include "platform/InstanceLock.h"

#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>

// Only warnings show by default; the info lines appear when a logging rule enables this category's
// info level.
Q_LOGGING_CATEGORY(lcInstance, "kalpenor.instance", QtWarningMsg)

namespace {

// The whole request, newline included; the receiver compares exactly this many bytes.
const QByteArray kBringToFront = QByteArrayLiteral("bringToFront\n");
// The bound for each connect, write and disconnect wait, in milliseconds.
constexpr int kTimeoutMs = 2000;

} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent)
    , m_name(name)
{
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::runtimeDir()
{
    return InstanceLock::runtimeDir();
}

QString SingleInstance::lockFilePath() const
{
    return InstanceLock::lockFilePath(m_name);
}

QString SingleInstance::serverName() const
{
    return InstanceLock::basePath(m_name) + QLatin1String(".socket");
}

bool SingleInstance::start()
{
    // Kept in m_lock for this object's lifetime rather than dropped when start() returns.
    m_lock = std::make_unique<InstanceLock>(m_name);
    const InstanceLock::Result locked = m_lock->tryLock();
    // Any result other than Taken or HeldByOther counts as a lock that could not be created.
    if (locked != InstanceLock::Result::Taken) {
        if (locked == InstanceLock::Result::HeldByOther) {
            qCInfo(lcInstance) << "running instance found, asking it to come to the front";
            if (!sendBringToFront())
                qCWarning(lcInstance) << "the running instance did not answer on" << serverName();
            return false;
        }
        // A runtime folder we cannot write to must not keep the program from starting.
        qCWarning(lcInstance).noquote() << "cannot create" << lockFilePath() << InstanceLock::runtimeDirProblem()
                                        << "- running without the instance lock";
        return true;
    }
    // The lock is ours, so a socket file still there is a killed instance's.
    QLocalServer::removeServer(serverName());
    // Only the same user may connect to the socket.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(serverName()))
        qCWarning(lcInstance) << "cannot listen on" << serverName() << m_server.errorString();
    else
        qCInfo(lcInstance) << "listening on" << serverName();
    return true;
}

bool SingleInstance::sendBringToFront() const
{
    // The first instance takes its lock just before it listens: give it a moment if it is starting.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // A new socket for each attempt: up to 20 attempts, each a connect wait of up to
        // kTimeoutMs followed by a 100 ms pause.
        QLocalSocket socket;
        socket.connectToServer(serverName());
        if (socket.waitForConnected(kTimeoutMs)) {
            socket.write(kBringToFront);
            const bool sent = socket.waitForBytesWritten(kTimeoutMs);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(kTimeoutMs);
            // True when the request was written; no answer from the server is awaited.
            return sent;
        }
        QThread::msleep(100);
    }
    return false;
}

void SingleInstance::onNewConnection()
{
    // Several clients may be pending at once; each one gets its own handlers.
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        // The socket deletes itself once it is disconnected, whether by its peer or by the read
        // below.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto readRequest = [this, socket] {
            // The request is one short line; anything else is dropped with the connection.
            if (!socket->canReadLine() && socket->bytesAvailable() < kBringToFront.size())
                return;
            // Reads at most the request's length; a longer line is cut there and fails the
            // comparison.
            const QByteArray request = socket->read(kBringToFront.size());
            socket->disconnectFromServer();
            if (request == kBringToFront) {
                qCInfo(lcInstance) << "asked to come to the front";
                Q_EMIT bringToFrontRequested();
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequest);
        // Bytes may already be buffered before readyRead is connected, so the request is tried at
        // once.
        readRequest();
    }
}
