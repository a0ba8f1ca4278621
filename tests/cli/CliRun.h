#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

// What a run of one of the tools built beside the tests printed and returned.
struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a tool of the build with nothing on its input and waits for it: long enough for a run inside a Wine
// prefix.
inline ToolRun run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProgram(QCoreApplication::applicationDirPath() + '/' + program);
    p.setArguments(args);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

inline ToolRun cli(const QStringList& args)
{
    return run(QStringLiteral("kalpenor-cli"), args);
}

// A run whose output is kept as its bytes: names that are not UTF-8 come through a pipe as they are.
struct RawRun
{
    int exitCode = -1;
    QByteArray out;
    QString err;
};

inline RawRun rawCli(const QStringList& args)
{
    QProcess p;
    p.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/kalpenor-cli"));
    p.setArguments(args);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    p.waitForFinished(120000);
    return {p.exitCode(), p.readAllStandardOutput(), QString::fromUtf8(p.readAllStandardError())};
}
