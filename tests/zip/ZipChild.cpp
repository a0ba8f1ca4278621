// A restore to be killed, for the zip tests.
//   kalpenor-zip-child ARCHIVE FOLDER PERCENT OVERWRITE
// Extracts ARCHIVE into FOLDER (OVERWRITE 0 or 1) with a small memory budget, so that large files are
// written in pieces; once the progress reaches PERCENT it writes "ready" on standard output and waits
// there to be killed. Ends with 3 when it was not stopped on the way.
#include "zip/ZipMaster.h"

#include <QCoreApplication>
#include <QStringList>

#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() != 4)
        return 2;
    const int stopAt = args[2].toInt();
    ZipMaster zip;
    zip.setZipFileName(args[0]);
    zip.setExtrBaseDir(args[1]);
    zip.setExtrOverwrite(args[3] == QLatin1String("1"));
    zip.setMemoryBudget(256 * 1024);
    zip.setWorkerCount(1);
    zip.onProgress = [stopAt](int percent) {
        if (percent < stopAt)
            return;
        if (::write(STDOUT_FILENO, "ready\n", 6) != 6)
            ::_exit(4);
        for (;;)
            ::pause();
    };
    zip.extract();
    return 3;
}
