#include "Utils.h"

#include "AtomicFile.h"
#include "CommandLine.h"
#include "ErrorReason.h"
#include "Errors.h"
#include "MainMsg.h"
#include "Prompter.h"
#include "Pump.h"
#include "generated/Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace Utils {

namespace {

QString withTrailingSlash(QString path)
{
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

QString g_systemDirOverride;

// Where the program's raw-data resources live in the Qt resource system.
const QString kResourceFolder = QStringLiteral(":/rcdata");

QString findResource(const QString& name)
{
    const QDir folder(kResourceFolder);
    const QStringList entries = folder.entryList(QDir::Files);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder.filePath(entry);
    }
    return {};
}

} // namespace

QString GetProgramDir()
{
    if (QCoreApplication::instance())
        return withTrailingSlash(QCoreApplication::applicationDirPath());
    // Without an application object, ask the kernel where the running program lies.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return withTrailingSlash(QFileInfo(self.symLinkTarget()).absolutePath());
}

QString PrivateTempDir(QString* problem)
{
    // The system's temporary folder is shared by every user: anybody may make a file, a pipe or a link
    // there under any name. Our files go one level down, in a folder only we can enter.
    const QString dir = QDir::tempPath() + QStringLiteral("/Kalpenor-") + QString::number(::geteuid());
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (problem)
            *problem = MainMsg::Format(MainMsg::sTempFolderInTheWay, {dir, ErrorReason(errno)});
        return {};
    }
    struct stat st
    {};
    QString reason;
    if (::lstat(native.constData(), &st) != 0)
        reason = ErrorReason(errno);
    else if (!S_ISDIR(st.st_mode))
        reason = MainMsg::sNotAFolder.toString();
    else if (st.st_uid != ::geteuid())
        reason = MainMsg::sFolderOfAnotherUser.toString();
    else if ((st.st_mode & 077) != 0)
        reason = MainMsg::sFolderOpenToOthers.toString();
    if (!reason.isEmpty()) {
        if (problem)
            *problem = MainMsg::Format(MainMsg::sTempFolderInTheWay, {dir, reason});
        return {};
    }
    return dir;
}

QString PrivateTempDirProblem()
{
    QString problem;
    PrivateTempDir(&problem);
    return problem;
}

int ReadToEnd(int fd, QByteArray* bytes)
{
    QByteArray content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        content.append(buffer, n);
    }
    *bytes = std::move(content);
    return 0;
}

bool ReadRegularFile(const QString& path, QByteArray* bytes, QString* problem)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (problem)
            *problem = errno == ENOENT ? QString() : ErrorReason(errno);
        return false;
    }
    struct stat st
    {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (problem)
            *problem = MainMsg::sNotARegularFile.toString();
        return false;
    }
    const int failure = ReadToEnd(fd, bytes);
    ::close(fd);
    if (failure != 0 && problem)
        *problem = ErrorReason(failure);
    return failure == 0;
}

QString GetTempDir()
{
    if (!qEnvironmentVariableIsSet("TEMP")) {
        const QString dir = PrivateTempDir();
        return dir.isEmpty() ? QString() : withTrailingSlash(dir);
    }
    const QString dir = withTrailingSlash(qEnvironmentVariable("TEMP"));
    if (!QFileInfo(dir).isDir())
        return GetProgramDir();
    return dir;
}

bool ExtractResourceToFile(const QString& ResName, const QString& FileName)
{
    // Whatever stands at FileName goes first; a link to a folder is removed as a link.
    const QFileInfo target(FileName);
    if (target.exists() || target.isSymLink())
        QFile::remove(FileName);
    if (QFileInfo::exists(FileName))
        return false;

    const QString resourcePath = findResource(ResName);
    QFile resource(resourcePath);
    if (resourcePath.isEmpty() || !resource.open(QIODevice::ReadOnly))
        throw ResourceNotFoundError(MainMsg::Format(MainMsg::sResourceNotFound, {ResName}));

    // Written under a temporary name and renamed into place, so a failure never leaves half a file.
    const QByteArray bytes = resource.readAll();
    QString reason;
    if (bytes.size() != resource.size() || !AtomicFile::write(FileName, bytes, &reason))
        throw FileCreateError(
            MainMsg::Format(MainMsg::sWithReason, {MainMsg::Format(MainMsg::sCannotCreateFile, {FileName}), reason}));
    return QFileInfo::exists(FileName);
}

std::optional<VersionNumber> ProgramVersion()
{
    return VersionNumber{KALPENOR_VERSION_MAJOR, KALPENOR_VERSION_MINOR, KALPENOR_VERSION_PATCH,
                         KALPENOR_VERSION_TWEAK};
}

QString VersionText(const std::optional<VersionNumber>& version)
{
    if (!version)
        throw VersionInfoError(MainMsg::sNoVersionInfo.toString());
    return QStringLiteral("%1.%2.%3.%4")
        .arg(version->major)
        .arg(version->minor)
        .arg(version->release)
        .arg(version->build);
}

QString GetFileVersionText()
{
    return VersionText(ProgramVersion());
}

QString VersionLine(const QString& fileVersionText)
{
    const qsizetype dot = fileVersionText.lastIndexOf(u'.');
    return MainMsg::Format(MainMsg::sVersionLine, {fileVersionText.left(dot), fileVersionText.mid(dot + 1)});
}

QString GetVersionText()
{
    return VersionLine(GetFileVersionText());
}

QString GetSystemDir()
{
    if (!g_systemDirOverride.isEmpty())
        return withTrailingSlash(g_systemDirOverride);
    return GetProgramDir();
}

void SetSystemDirOverride(const QString& dir)
{
    g_systemDirOverride = dir;
}

int ExecAndWait(const QString& ProgramPath, const QString& Arguments, bool Hide, int TimeoutMs, QString* ErrorOutput,
                const QProcessEnvironment* Environment)
{
    QProcess process;
    // The program ends with its parent: a killed Kalpenor must not leave a registry tool working on.
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(ExecFailed & 0xff);
    });
    process.setProgram(ProgramPath);
    if (Environment)
        process.setProcessEnvironment(*Environment);
#ifdef Q_OS_WIN
    process.setNativeArguments(Arguments);
#else
    process.setArguments(CommandLine::split(Arguments));
#endif
    if (Hide) {
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        // Never shown; kept only when the caller wants the reason of a failure.
        if (!ErrorOutput)
            process.setStandardErrorFile(QProcess::nullDevice());
    } else {
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.setInputChannelMode(QProcess::ForwardedInputChannel);
    }

    process.start();
    if (!process.waitForStarted(-1)) {
        prompter().show({MainMsg::sCaptionError.toString(), MainMsg::sCannotExecute.toString() + ProgramPath,
                         MsgIcon::Error, static_cast<unsigned>(MsgButton::Ok), MsgButton::Ok});
        return ExecFailed;
    }

    int waited = 0;
    for (;;) {
        if (TimeoutMs > 0 && waited >= TimeoutMs) {
            process.kill();
            process.waitForFinished(-1);
            return ExecFailed;
        }
        waited += 100;
        // Returns as soon as the program ends, at the latest after one polling step.
        process.waitForFinished(100);
        ProcessMessages();
        if (process.state() == QProcess::NotRunning)
            break;
    }
    if (ErrorOutput && Hide)
        *ErrorOutput = QString::fromUtf8(process.readAllStandardError()).trimmed();
    // A program ended by a signal has no exit code of its own; it counts as a failure.
    if (process.exitStatus() == QProcess::CrashExit)
        return 255;
    return process.exitCode();
}

} // namespace Utils
