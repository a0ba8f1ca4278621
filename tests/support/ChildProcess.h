#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Programs run as a user or a script would run them: on a terminal, or with little memory.
namespace ChildProcess {

struct Result
{
    int exitCode = -1; // -1 when the program did not end by itself
    QByteArray output; // standard output and error together
};

// Runs program with its standard output and error on a new pseudo-terminal (input from /dev/null), and
// gives what the terminal received.
inline Result onTerminal(const QString& program, const QStringList& arguments)
{
    Result result;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return result;
    const QByteArray slave = ::ptsname(master);
    // Everything the child needs is made before fork: after it, only what is safe in a child of threads.
    std::vector<QByteArray> words{program.toLocal8Bit()};
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const int terminal = ::open(slave.constData(), O_RDWR);
        const int null = ::open("/dev/null", O_RDONLY);
        if (terminal < 0 || null < 0)
            ::_exit(127);
        ::dup2(null, STDIN_FILENO);
        ::dup2(terminal, STDOUT_FILENO);
        ::dup2(terminal, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0)
            result.output.append(buffer, n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // EIO once the child and its terminal are gone
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

// Runs program with its address space limited to limitBytes: a program that reads a whole large file into
// memory fails there instead of taking the machine's memory.
inline Result withMemoryLimit(const QString& program, const QStringList& arguments, rlim_t limitBytes)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setChildProcessModifier([limitBytes] {
        const rlimit limit{limitBytes, limitBytes};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    process.start();
    process.waitForFinished(120000);
    Result result;
    result.output = process.readAll();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    return result;
}

} // namespace ChildProcess
