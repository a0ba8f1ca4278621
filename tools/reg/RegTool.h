#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>

struct RegCommand;

namespace Platform {
class RegistryTransaction;
}

// kalpenor-reg: ADD, QUERY, DELETE, EXPORT and IMPORT on the registry store, with reg.exe's command line,
// texts in French and exit codes 0 (success) and 1 (failure, with a one-line reason on standard error; an
// output that could not be written is a failure too).
class RegTool
{
public:
    // in answers the questions (end of input means No); out and err stand for standard output and error.
    RegTool(QIODevice& in, QIODevice& out, QIODevice& err);

    // Runs one command given as the arguments after the program's name; returns the exit code.
    int run(const QStringList& arguments);
    // Tells the tool that its process ends after run(): the hives it read are left for the system to take back
    // rather than freed, once everything is written. Not for a caller that goes on.
    void setExitsAfterRun(bool exits) { m_exitsAfterRun = exits; }
    // Tells the tool which of out and err are terminals: names and data written there show their control
    // characters escaped, so that they cannot drive the terminal.
    void setTerminals(bool out, bool err)
    {
        m_outIsTerminal = out;
        m_errIsTerminal = err;
    }

private:
    int runCommand(const QStringList& arguments);
    void add(const RegCommand& command);
    void query(const RegCommand& command);
    void remove(const RegCommand& command);
    void exportKey(const RegCommand& command);
    void import(const RegCommand& command);

    // Asks until the answer is Oui or Non; false at the end of the input.
    bool confirm(const QString& question);
    // Writes text, escaped on a terminal; a write that fails makes the command fail.
    void write(QIODevice& device, const QString& text);
    // Ends a session whose work is done: see setExitsAfterRun().
    void finish(Platform::RegistryTransaction& registry) const;

    QIODevice& m_in;
    QIODevice& m_out;
    QIODevice& m_err;
    bool m_exitsAfterRun = false;
    bool m_outIsTerminal = false;
    bool m_errIsTerminal = false;
    bool m_outputFailed = false;
};
