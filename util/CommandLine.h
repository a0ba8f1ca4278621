#pragma once

#include <QString>
#include <QStringList>

// Command lines as one text, by the rules that Windows programs use to split theirs into arguments:
// blanks and tabs separate arguments; a double quote begins or ends a quoted part; 2n backslashes
// before a quote give n backslashes and the quote acts, 2n+1 give n backslashes and a literal quote;
// other backslashes are literal; inside quotes, "" gives a literal quote.
namespace CommandLine {

// Splits a command line into its arguments.
QStringList split(QStringView commandLine);

// Puts value between double quotes, escaped so that split() gives back exactly value as one argument.
QString quote(const QString& value);

} // namespace CommandLine
