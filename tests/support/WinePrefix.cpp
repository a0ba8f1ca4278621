/*
 * Makes Wine prefixes for tests: wineboot runs once per user into a pattern folder in the
 * temporary path, under a file lock other test programs wait on. Each prefix is then a hard-linked
 * copy of that pattern whose top-level files are copied for real. pattern keeps its outcome in
 * function statics, so later calls reuse the folder or the failure text. runIn starts every
 * process, headless and quiet, and kills it after its timeout.
 */
#include "WinePrefix.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace WinePrefix {

namespace {

QProcessEnvironment wineEnvironment(const QString& prefix)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WINEPREFIX"), prefix);
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // No Mono or Gecko to offer, no window to open.
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

QString missingProgram()
{
    for (const char* program : {"wine", "wineboot", "wineserver"}) {
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
            return QStringLiteral("%1 n'est pas installé (scripts/deps.sh installe wine et wine64)").arg(program);
    }
    return {};
}

int runIn(const QString& prefix, const QString& program, const QStringList& arguments, QByteArray* output,
          int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(wineEnvironment(prefix));
    process.setStandardInputFile(QProcess::nullDevice());
    if (!output)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    // On timeout the process is killed and then waited for without limit, so no child outlives the
    // call.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(-1);
        return -1;
    }
    if (output)
        *output = process.readAllStandardOutput();
    // A crash gives -1 like a timeout, so callers only ever see real exit codes.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString patternFolder()
{
    // One pattern per user id, so users sharing the temporary folder do not collide.
    return QDir::tempPath() + QStringLiteral("/kalpenor-test-wine-") + QString::number(::getuid());
}

// The pattern prefix, made once under a lock that other test programs wait on.
QString pattern(QString* why)
{
    static QString made;
    static QString failure;
    // Once either static is set, the first outcome is returned as is; a failure is never retried
    // in this process.
    if (!made.isEmpty() || !failure.isEmpty()) {
        *why = failure;
        return made;
    }
    failure = missingProgram();
    if (!failure.isEmpty()) {
        *why = failure;
        return {};
    }
    const QString folder = patternFolder();
    const int lock =
        ::open(QFile::encodeName(folder + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The exclusive lock makes other test programs wait here until the pattern is built; if the
    // lock file cannot be opened, the build runs unlocked.
    if (lock >= 0)
        ::flock(lock, LOCK_EX);
    // system.reg marks a finished pattern; without it, none was made or a build was left half
    // done.
    if (!QFile::exists(folder + QStringLiteral("/system.reg"))) {
        // Building in a .new folder and renaming at the end keeps a half-built prefix from ever
        // sitting under the pattern's name.
        const QString next = folder + QStringLiteral(".new");
        QDir(next).removeRecursively();
        QDir(folder).removeRecursively();
        const int code = runIn(next, QStringLiteral("wineboot"), {QStringLiteral("-i")}, nullptr, 600000);
        // Waiting for the server to end gets the hive files written before their presence is
        // checked.
        runIn(next, QStringLiteral("wineserver"), {QStringLiteral("-w")}, nullptr, 120000);
        if (code != 0 || !QFile::exists(next + QStringLiteral("/system.reg")) ||
            !QFile::exists(next + QStringLiteral("/user.reg")) ||
            !QFile::exists(next + QStringLiteral("/userdef.reg")) || !QDir().rename(next, folder))
            failure = QStringLiteral("wineboot n'a pas fait de préfixe (code %1)").arg(code);
    }
    if (lock >= 0)
        ::close(lock);
    if (failure.isEmpty())
        made = folder;
    *why = failure;
    return made;
}

} // namespace

QString unavailableReason()
{
    QString why;
    pattern(&why);
    return why;
}

bool make(const QString& folder, QString* why)
{
    const QString from = pattern(why);
    if (from.isEmpty())
        return false;
    // The programs' files are shared with the pattern; what Wine or Kalpenor change is copied.
    QProcess copy;
    // cp -al hard-links every file into the new folder instead of copying its data.
    copy.start(QStringLiteral("cp"), {QStringLiteral("-al"), from, folder});
    if (!copy.waitForFinished(120000) || copy.exitCode() != 0) {
        *why = QStringLiteral("la copie du préfixe a échoué");
        return false;
    }
    // Top-level files, such as the .reg hives, get copies of their own, so writing to them cannot
    // reach the pattern through a shared link.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        const QString path = folder + u'/' + name;
        // The link is removed first because QFile::copy does not overwrite an existing file.
        QFile::remove(path);
        if (!QFile::copy(from + u'/' + name, path)) {
            *why = QStringLiteral("la copie de %1 a échoué").arg(name);
            return false;
        }
        QFile::setPermissions(path, QFile::permissions(from + u'/' + name));
    }
    return true;
}

int run(const QString& prefix, const QString& program, const QStringList& arguments, QByteArray* output)
{
    return runIn(prefix, program, arguments, output, 300000);
}

int reg(const QString& prefix, const QStringList& arguments, QByteArray* output)
{
    const int code = run(prefix, QStringLiteral("wine"), QStringList{QStringLiteral("reg")} + arguments, output);
    run(prefix, QStringLiteral("wineserver"), {QStringLiteral("-w")});
    return code;
}

bool startServer(const QString& prefix)
{
    return run(prefix, QStringLiteral("wineserver"), {QStringLiteral("-p")}) == 0;
}

void stopServer(const QString& prefix)
{
    run(prefix, QStringLiteral("wineserver"), {QStringLiteral("-k")});
    // -k kills the server, and -w then waits until it is gone.
    run(prefix, QStringLiteral("wineserver"), {QStringLiteral("-w")});
}

} // namespace WinePrefix
