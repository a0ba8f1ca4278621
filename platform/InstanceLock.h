#pragma once

#include <QString>

#include <memory>

class QLockFile;

// The lock that says a program of this user is running: a lock file in the user's runtime folder,
// named after the program and the user's id. The main program holds it for as long as it runs; the
// updater takes it to learn that the main program has ended, and keeps it while it replaces the
// program file.
class InstanceLock
{
public:
    enum class Result
    {
        Taken,       // the lock is ours until unlock() or destruction
        HeldByOther, // a live process holds it
        Unavailable, // the lock file cannot be created (a runtime folder we cannot use or write to)
    };

    explicit InstanceLock(const QString& name = QStringLiteral("Kalpenor"));
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries once, without waiting. A lock left by a process that has died is taken over; the lock's
    // age never makes it stale (a program may run for weeks).
    Result tryLock();
    void unlock();

    // $XDG_RUNTIME_DIR when it names a folder, else the user's private temporary folder
    // (Utils::PrivateTempDir), which the updater finds the same way; empty when that one cannot be used.
    static QString runtimeDir();
    // Why runtimeDir() is empty, in French; empty when it is not.
    static QString runtimeDirProblem();
    // The runtime folder + name + "-" + the user's id: the lock file and the program's local server
    // are named after it.
    static QString basePath(const QString& name);
    // basePath(name) + ".lock".
    static QString lockFilePath(const QString& name);

private:
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
};
