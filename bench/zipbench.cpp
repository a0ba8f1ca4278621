// The benchmark's driver: runs one ZipMaster add, extract or verify, as the engine would, and prints what it did.
//   kalpenor-zipbench add FOLDER ARCHIVE [--level N] [--budget MIB] [--workers N] [--slice KIB]
//                      [--reuse EARLIER-ARCHIVE]
//   kalpenor-zipbench extract ARCHIVE FOLDER [--overwrite 0|1] [--budget MIB] [--workers N]
//   kalpenor-zipbench verify ARCHIVE - [--budget MIB] [--workers N]
#include "zip/ZipMaster.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

// Prints the accepted forms to stderr and returns 2, the exit code for a malformed command line;
// every parse failure in main ends up here.
int usage()
{
    std::fputs("usage: kalpenor-zipbench add FOLDER ARCHIVE [--level N] [--budget MIB] [--workers N] [--slice KIB]\n"
               "                             [--reuse EARLIER-ARCHIVE]\n"
               "       kalpenor-zipbench extract ARCHIVE FOLDER [--overwrite 0|1] [--budget MIB] [--workers N]\n"
               "       kalpenor-zipbench verify ARCHIVE - [--budget MIB] [--workers N]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Drops the program name, so args[0] is the command, args[1] and args[2] are the two
    // positional paths, and options start at index 3.
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() < 3)
        return usage();

    ZipMaster zip;
    zip.setZipComment(QStringLiteral("Créé avec Kalpenor"));
    // The benchmark's own secret: the archives it takes files from are its own.
    zip.setReuseKey(QByteArray(32, 'b'));
    // Options are read as name/value pairs from index 3, and a trailing name with no value is
    // ignored because the loop needs i + 1 in range: "add F A --level 9 --workers" applies --level
    // 9 and drops --workers. Each value goes through toInt, so non-numeric text becomes 0; only
    // --reuse takes the raw text, as a path.
    for (int i = 3; i + 1 < args.size(); i += 2) {
        const QString& option = args[i];
        const int value = args[i + 1].toInt();
        if (option == QLatin1String("--level"))
            zip.setAddCompLevel(value);
        else if (option == QLatin1String("--budget"))
            zip.setMemoryBudget(qint64(value) * 1024 * 1024);
        else if (option == QLatin1String("--overwrite"))
            zip.setExtrOverwrite(value != 0);
        else if (option == QLatin1String("--workers"))
            zip.setWorkerCount(value);
        else if (option == QLatin1String("--slice"))
            zip.setSliceSize(qint64(value) * 1024);
        else if (option == QLatin1String("--reuse"))
            zip.setAddReuseArchive(args[i + 1]);
        else
            return usage();
    }
    // Shared by onSkipped and onFault, so damaged entries found by verify are counted in the
    // "skipped" total of the summary.
    int skipped = 0;
    zip.onSkipped = [&skipped](const QString& name, SkipReason reason) {
        ++skipped;
        QTextStream(stderr) << "skipped: " << name << " (" << skipReasonText(reason) << ")\n";
    };

    // An empty name stands for the earlier archive as a whole not being reused, printed as
    // "(archive)".
    zip.onNotReused = [](const QString& name, const QString& why) {
        QTextStream(stderr) << "not reused: " << (name.isEmpty() ? QStringLiteral("(archive)") : name) << " (" << why
                            << ")\n";
    };

    zip.onFault = [&skipped](const QString& name, ArchiveVerifier::Fault fault) {
        ++skipped;
        QTextStream(stderr) << "damaged: " << name << " (" << ArchiveVerifier::faultText(fault) << ")\n";
    };

    // For verify the second positional argument (the "-" of the usage) is never read.
    const QString& command = args[0];
    bool ok = false;
    if (command == QLatin1String("add")) {
        zip.setRootDir(args[1]);
        zip.setZipFileName(args[2]);
        ok = zip.add();
    } else if (command == QLatin1String("extract")) {
        zip.setZipFileName(args[1]);
        zip.setExtrBaseDir(args[2]);
        ok = zip.extract();
    } else if (command == QLatin1String("verify")) {
        zip.setZipFileName(args[1]);
        // Succeeds only if verify() returns true and no fault was reported, so any damaged entry
        // makes the exit code 1.
        ok = zip.verify() && zip.faultCount() == 0;
    } else {
        return usage();
    }
    // The summary goes to stdout while per-entry messages go to stderr; lastError is appended only
    // on failure.
    QTextStream(stdout) << command << ": " << zip.successCnt() << " files, " << zip.reusedCnt() << " reused, "
                        << skipped << " skipped" << (ok ? QString() : QStringLiteral(", error: ") + zip.lastError())
                        << '\n';
    return ok ? 0 : 1;
}
