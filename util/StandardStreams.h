#pragma once

#include <QString>
#include <QStringView>

// Standard input, output and error of the command-line tools.
namespace StandardStreams {

// Which of standard output and error were closed when the program started.
struct Closed
{
    bool output = false;
    bool error = false;
};

// Puts /dev/null on each of the three standard streams that is closed, so that no file the program opens
// later takes its number and receives what is meant for the terminal. Call first thing in main().
Closed reopenClosed();

// True when the file descriptor is a terminal.
bool isTerminal(int fd);

// Text as a terminal may show it: every control character (C0 but the line feed and the tab, DEL, C1) and
// every byte that is not UTF-8 (NativeName) written as \xNN, so that a name cannot clear the screen, set
// the window's title or move the cursor.
QString escapeControls(QStringView text);

// escapeControls(text) when the file descriptor is a terminal, text as it is otherwise: a script reading
// a pipe gets the names' own bytes.
QString forStream(int fd, QStringView text);

} // namespace StandardStreams
