/*
 * Logs one line at a window's first paint when the startup category's info level is on.
 * TraceFirstPaint attaches a watcher owned by the window, whose event filter logs the wall clock
 * and the process age read from /proc at the first Paint event, then removes itself and is
 * deleted.
 */
#include "StartupTrace.h"

#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QLoggingCategory>
#include <QWidget>

#include <ctime>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStartup, "kalpenor.startup", QtWarningMsg)

namespace {

// Milliseconds since the process started, from the kernel's start time (in clock ticks since boot).
qint64 processAgeMs()
{
    // Gives -1 when /proc cannot be read or the line has too few fields, and the log line then
    // shows -1.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name may hold blanks: the fields are counted from the closing parenthesis.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    // After the parenthesis the state is index 0, so index 19 is the start time in clock ticks:
    // 250000 ticks at 100 per second is 2500 s.
    const double startSeconds = fields[19].toDouble() / double(::sysconf(_SC_CLK_TCK));
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    // The boot-time clock counts from the same base as the start time, suspended time included on
    // both sides.
    return qint64((double(now.tv_sec) + now.tv_nsec / 1e9 - startSeconds) * 1000.0);
}

class FirstPaintWatcher : public QObject
{
public:
    explicit FirstPaintWatcher(QWidget* window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            qCInfo(lcStartup, "first paint of %s at %lld, %lld ms after the process started",
                   qPrintable(watched->objectName()), QDateTime::currentMSecsSinceEpoch(), processAgeMs());
            watched->removeEventFilter(this);
            deleteLater();
        }
        // The paint always goes on to the window.
        return false;
    }
};

} // namespace

void TraceFirstPaint(QWidget* window)
{
    // Checked once: with info off no watcher is created at all.
    if (lcStartup().isInfoEnabled())
        new FirstPaintWatcher(window);
}
