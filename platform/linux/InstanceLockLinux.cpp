/*
 * Implements the per-user instance lock as a QLockFile at lockFilePath, which joins runtimeDir,
 * the name and getuid. tryLock builds a fresh QLockFile on each attempt, and unlock gives the lock
 * back by destroying it.
 */
#include "platform/InstanceLock.h"

#include "util/Utils.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <unistd.h>

InstanceLock::InstanceLock(const QString& name)
    : m_name(name)
{}

InstanceLock::~InstanceLock() = default;

InstanceLock::Result InstanceLock::tryLock()
{
    if (m_lock && m_lock->isLocked())
        return Result::Taken;
    if (runtimeDir().isEmpty())
        return Result::Unavailable;
    m_lock = std::make_unique<QLockFile>(lockFilePath(m_name));
    // A stale time of 0 turns off staleness by age, so only a holder that has died lets the lock
    // be taken over.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return Result::Taken;
    // Any other error, such as a folder without write permission, is reported as Unavailable.
    const bool held = m_lock->error() == QLockFile::LockFailedError;
    m_lock.reset();
    return held ? Result::HeldByOther : Result::Unavailable;
}

void InstanceLock::unlock()
{
    m_lock.reset();
}

QString InstanceLock::runtimeDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    // Not the shared temporary folder itself: another user could make our lock file there first.
    return Utils::PrivateTempDir();
}

QString InstanceLock::runtimeDirProblem()
{
    if (!runtimeDir().isEmpty())
        return {};
    return Utils::PrivateTempDirProblem();
}

QString InstanceLock::basePath(const QString& name)
{
    return runtimeDir() + QLatin1Char('/') + name + QLatin1Char('-') + QString::number(::getuid());
}

QString InstanceLock::lockFilePath(const QString& name)
{
    return basePath(name) + QLatin1String(".lock");
}
