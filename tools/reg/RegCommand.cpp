/*
 * Parses a kalpenor-reg argument list into a RegCommand. The first argument picks an entry in a
 * table of operations, which fixes how many positional arguments are needed and which switches are
 * accepted. Each later argument is matched against that operation's switches or kept as a
 * positional, and a help switch anywhere returns a Help command. After the loop, the argument
 * count and switch combinations are checked, and each rejection throws RegToolError through
 * syntaxError.
 */
#include "RegCommand.h"

#include "RegToolError.h"

#include "util/MainMsg.h"

namespace {

// A switch an operation accepts, named without its leading / or -; takesParameter means the
// following argument is consumed as its value.
struct SwitchSyntax
{
    QStringView name;
    bool takesParameter;
};

struct OperationSyntax
{
    QStringView word;
    RegCommand::Operation operation;
    // Exact count of non-switch arguments required: the key, the key and file for EXPORT, or the
    // file for IMPORT.
    int positionals;
    std::initializer_list<SwitchSyntax> switches;
};

// /reg:32 and /reg:64 choose a registry view on 64-bit Windows; this store has one view, so they change nothing.
const OperationSyntax kOperations[] = {
    {u"ADD",
     RegCommand::Operation::Add,
     1,
     {{u"v", true},
      {u"ve", false},
      {u"t", true},
      {u"s", true},
      {u"d", true},
      {u"f", false},
      {u"reg:32", false},
      {u"reg:64", false}}},
    {u"QUERY",
     RegCommand::Operation::Query,
     1,
     {{u"v", true}, {u"ve", false}, {u"s", false}, {u"reg:32", false}, {u"reg:64", false}}},
    {u"DELETE",
     RegCommand::Operation::Delete,
     1,
     {{u"v", true}, {u"ve", false}, {u"va", false}, {u"f", false}, {u"reg:32", false}, {u"reg:64", false}}},
    {u"EXPORT", RegCommand::Operation::Export, 2, {{u"y", false}, {u"reg:32", false}, {u"reg:64", false}}},
    {u"IMPORT", RegCommand::Operation::Import, 1, {{u"reg:32", false}, {u"reg:64", false}}},
};

// Formats the reason with the offending argument, then nests it inside the general syntax message.
[[noreturn]] void syntaxError(QStringView reason, const QString& argument = {})
{
    throw RegToolError(MainMsg::Format(MainMsg::sRegSyntax, {MainMsg::Format(reason, {argument})}));
}

bool isHelp(const QString& argument)
{
    return argument == QLatin1String("/?") || argument == QLatin1String("-?");
}

} // namespace

RegCommand RegCommand::parse(const QStringList& arguments)
{
    RegCommand command;
    if (arguments.isEmpty())
        syntaxError(MainMsg::sRegNoOperation);
    // The default-constructed command already has the Help operation.
    if (isHelp(arguments.first()))
        return command;

    const OperationSyntax* syntax = nullptr;
    // The case-insensitive comparison lets "query" match QUERY; the table's words differ, so at
    // most one candidate matches.
    for (const OperationSyntax& candidate : kOperations) {
        if (arguments.first().compare(candidate.word, Qt::CaseInsensitive) == 0)
            syntax = &candidate;
    }
    if (!syntax)
        syntaxError(MainMsg::sRegUnknownOperation, arguments.first());
    command.operation = syntax->operation;

    QStringList positionals;
    QStringList seen;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (isHelp(argument)) {
            command.operation = Operation::Help;
            return command;
        }
        // Only a known switch counts as one, so that a file path such as /tmp/x.reg stays an argument.
        const SwitchSyntax* found = nullptr;
        if (argument.startsWith(u'/') || argument.startsWith(u'-')) {
            for (const SwitchSyntax& candidate : syntax->switches) {
                // mid(1) drops the leading / or -, so "-VE" matches ve; an unknown switch is kept
                // as a positional and then fails the count check.
                if (QStringView(argument).mid(1).compare(candidate.name, Qt::CaseInsensitive) == 0)
                    found = &candidate;
            }
        }
        if (!found) {
            positionals << argument;
            continue;
        }
        const QString name = found->name.toString();
        // seen holds the table's spelling, so /V and -v count as one switch.
        if (seen.contains(name))
            syntaxError(MainMsg::sRegRepeatedSwitch, u'/' + name);
        seen << name;
        QString parameter;
        if (found->takesParameter) {
            // The next argument is taken as the parameter even when it looks like a switch, so "/d
            // /f" sets data to "/f".
            if (++i >= arguments.size())
                syntaxError(MainMsg::sRegMissingParameter, u'/' + name);
            parameter = arguments[i];
        }
        if (name == u"v")
            command.valueName = parameter;
        else if (name == u"ve")
            command.valueName = QString();
        else if (name == u"va")
            command.allValues = true;
        else if (name == u"f")
            command.force = true;
        else if (name == u"y")
            command.overwriteFile = true;
        else if (name == u"t")
            command.type = parameter;
        else if (name == u"d")
            command.data = parameter;
        else if (name == u"s" && found->takesParameter)
            command.separator = parameter;
        else if (name == u"s")
            command.recurse = true;
    }

    if (positionals.size() != syntax->positionals)
        syntaxError(MainMsg::sRegWrongArgumentCount);
    // Repeats have already thrown, so each of v, ve and va adds at most one here.
    const int chosen = int(seen.contains(QStringLiteral("v"))) + int(seen.contains(QStringLiteral("ve"))) +
                       int(seen.contains(QStringLiteral("va")));
    if (chosen > 1)
        syntaxError(MainMsg::sRegExclusiveSwitches);
    if (command.operation == Operation::Add) {
        // /ve leaves valueName set to an empty string, so it satisfies this check just as /v does.
        if (!command.valueName && (command.type || command.separator || command.data))
            syntaxError(MainMsg::sRegDataWithoutValue);
        if (command.separator && command.separator->size() != 1)
            syntaxError(MainMsg::sRegSeparatorNotOneChar);
        // A missing /t compares as an empty type, so a separator given without /t is rejected.
        if (command.separator && command.type.value_or(QString()).compare(u"REG_MULTI_SZ", Qt::CaseInsensitive) != 0)
            syntaxError(MainMsg::sRegSeparatorOnlyForMulti);
    }

    // The count check above ensures positionals holds every entry read here.
    if (command.operation == Operation::Import) {
        command.file = positionals[0];
    } else {
        command.key = positionals[0];
        if (command.operation == Operation::Export)
            command.file = positionals[1];
    }
    return command;
}
