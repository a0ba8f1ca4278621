// Starts an update check and quits 300 ms later, while it still runs: "now" checks at once (the service
// is expected not to answer), "start" quits during the wait before the check at start.
#include "update/UpdateCheck.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == u"start")
        Update::CheckUpdateAtStart(0, true);
    else
        Update::CheckUpdateNow(0);
    QTimer::singleShot(300, &app, &QCoreApplication::quit);
    const int code = app.exec();
    return Update::UpdateRunning() ? code : code + 10; // the thread is still there when main returns
}
