#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// One kalpenor-reg command line, taken apart as reg.exe takes its own: an operation word and switches in
// any letter case, switches starting with / or -.
struct RegCommand
{
    enum class Operation
    {
        Add,
        Query,
        Delete,
        Export,
        Import,
        Help,
    };

    Operation operation = Operation::Help;
    QString key;                      // as typed: ROOT\sub\path
    QString file;                     // EXPORT and IMPORT
    std::optional<QString> valueName; // /v name; an empty name for /ve
    bool allValues = false;           // /va
    bool force = false;               // /f
    bool recurse = false;             // /s of QUERY
    bool overwriteFile = false;       // /y
    std::optional<QString> type;      // /t
    std::optional<QString> separator; // /s of ADD
    std::optional<QString> data;      // /d

    // Takes apart the arguments after the program's name; throws RegToolError with the syntax message.
    static RegCommand parse(const QStringList& arguments);
};
