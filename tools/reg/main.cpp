// kalpenor-reg: the registry tool that Kalpenor runs from the folder it stands in.
#include "RegTool.h"

#include "util/StandardStreams.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

int main(int argc, char** argv)
{
    // Before anything opens a file: a closed output must not lend its number to a hive being written.
    const StandardStreams::Closed closed = StandardStreams::reopenClosed();
    QCoreApplication app(argc, argv);
    QFile in;
    QFile out;
    QFile err;
    in.open(STDIN_FILENO, QIODevice::ReadOnly);
    out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    err.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    RegTool tool(in, out, err);
    tool.setExitsAfterRun(true);
    tool.setTerminals(StandardStreams::isTerminal(STDOUT_FILENO), StandardStreams::isTerminal(STDERR_FILENO));
    const int code = tool.run(arguments);
    // What the tool printed went nowhere: no one learnt the result.
    return closed.output || closed.error ? 1 : code;
}
