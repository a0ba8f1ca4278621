#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <memory>

class InstanceLock;

// One running program per user: a lock file in the user's runtime folder says an instance runs, and a
// local server of that instance takes a later start's request to come to the front.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // name: what the lock file and the server are named after, with the user's id added (InstanceLock).
    explicit SingleInstance(const QString& name = QStringLiteral("Kalpenor"), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and listens: true for the first instance. When another instance holds the lock,
    // asks it to come to the front and returns false. A lock left by a killed instance is taken over.
    bool start();

    // $XDG_RUNTIME_DIR when it names a folder, else the temporary folder.
    static QString runtimeDir();
    QString lockFilePath() const;
    QString serverName() const;

Q_SIGNALS:
    // Another start of the program asked for the window.
    void bringToFrontRequested();

private:
    void onNewConnection();
    bool sendBringToFront() const;

    QString m_name;
    std::unique_ptr<InstanceLock> m_lock;
    QLocalServer m_server;
};
