/*
 * Test helpers for the registry tool: they run it in this process over in-memory buffers, or as a
 * child process, and read back the state it leaves behind. runTool chains startTool and finish,
 * and finish deletes the QProcess that startTool allocates, so each started process must pass
 * through finish exactly once. snapshot and hiveFiles turn a key tree or the hive files into text
 * or bytes, so states before and after a run can be compared for equality.
 */
#pragma once

#include "platform/linux/RegistryRoots.h"
#include "platform/linux/RegistryTransaction.h"
#include "tools/reg/RegTool.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <optional>

// What a run of the tool gave.
struct ToolResult
{
    // Set to -1 when the child did not exit normally, so a crash never passes for an exit code of
    // 0.
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a command in this process, answering questions from input.
inline ToolResult runInProcess(const QStringList& arguments, const QByteArray& input = {})
{
    QBuffer in;
    in.setData(input);
    // The input buffer is open for reading, so an empty input gives the tool an immediate end of
    // input.
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    const int code = RegTool(in, out, err).run(arguments);
    return {code, QString::fromUtf8(out.data()), QString::fromUtf8(err.data())};
}

inline QString toolPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kalpenor-reg");
}

// Starts the real tool; without input its standard input is empty, as when the program runs it hidden.
inline QProcess* startTool(const QStringList& arguments, const std::optional<QByteArray>& input = std::nullopt)
{
    auto* process = new QProcess;
    // The null device gives end-of-file at once, so any prompt from the tool ends instead of
    // waiting for input.
    if (!input)
        process->setStandardInputFile(QProcess::nullDevice());
    process->start(toolPath(), arguments);
    // Input is written only after the process starts, and closing the write channel then marks the
    // end of input.
    if (input && process->waitForStarted()) {
        process->write(*input);
        process->closeWriteChannel();
    }
    return process;
}

inline ToolResult finish(QProcess* process)
{
    // A timeout of -1 waits without limit.
    process->waitForFinished(-1);
    ToolResult result{process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1,
                      QString::fromUtf8(process->readAllStandardOutput()),
                      QString::fromUtf8(process->readAllStandardError())};
    delete process;
    return result;
}

inline ToolResult runTool(const QStringList& arguments, const std::optional<QByteArray>& input = std::nullopt)
{
    return finish(startTool(arguments, input));
}

// Every key under a key and every value with its exact bytes, one line each; "<none>" when it is missing.
inline QString snapshot(Platform::RootKey root, const QString& path)
{
    using namespace Platform;
    RegistryTransaction registry(RegistryTransaction::Mode::Read);
    if (!registry.keyExists(root, path))
        return QStringLiteral("<none>");
    QString text;
    // The lambda gets itself as self so it can recurse. It prints each key's stored path, then its
    // values, then its subkeys, depth first.
    const auto visit = [&](const auto& self, const QString& at) -> void {
        text += u'[' + registry.storedPath(root, at).value_or(QStringLiteral("?")) + QStringLiteral("]\n");
        for (const RegistryValue& value : registry.values(root, at))
            text += QStringLiteral("  %1 type %2 data %3\n")
                        .arg(QString::fromLatin1(utf16Data(value.name, false).toHex()))
                        .arg(value.type)
                        .arg(QString::fromLatin1(value.data.toHex()));
        for (const QString& name : registry.subKeyNames(root, at))
            self(self, at.isEmpty() ? name : at + u'\\' + name);
    };
    visit(visit, path);
    return text;
}

// The bytes of the three hive files of a store folder.
inline QByteArray hiveFiles(const QString& folder)
{
    QByteArray all;
    for (const char* name : {"system.reg", "user.reg", "userdef.reg"}) {
        QFile file(folder + u'/' + QLatin1String(name));
        // A file that cannot be opened is shown as, for example, "user.reg:<missing>".
        all += QByteArray(name) + ':' + (file.open(QIODevice::ReadOnly) ? file.readAll() : "<missing>") + '\n';
    }
    return all;
}

inline QByteArray readFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline void writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}
