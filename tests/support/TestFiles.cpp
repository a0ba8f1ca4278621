/*
 * Test helpers for writing and reading whole files, running the registry tool through
 * Utils::ExecAndWait, and polling a condition with or without the Qt event loop.
 */
#include "TestFiles.h"

#include "util/Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace TestFiles {

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A short write counts as failure too, not only a failed open.
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int reg(const QString& arguments)
{
    return Utils::ExecAndWait(Utils::GetSystemDir() + QStringLiteral("kalpenor-reg"), arguments, true, 0);
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tried before the clock, so one that already holds returns true at once,
    // even with a zero timeout.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

bool waitWithEvents(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Queued signals and timers get up to 20 ms per round, which is what lets them make the
        // condition true.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace TestFiles
