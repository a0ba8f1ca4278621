#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Real Wine prefixes for tests, made by Wine's own wineboot. The first one made on the machine is kept as a
// pattern in the temporary folder and the others are copied from it: wineboot takes many seconds, and
// tests running side by side share it.
namespace WinePrefix {

// Why tests cannot use Wine here (not installed, wineboot failed); empty when they can.
QString unavailableReason();

// Makes a new prefix in folder (which must not exist). False, with why, when Wine cannot be used.
bool make(const QString& folder, QString* why);

// Runs a Wine program in prefix ("wine", {"reg", "query", ...} or "wineserver", {"-w"}) and waits for it;
// its exit code (-1 when it did not run or end) and, when asked, its standard output.
int run(const QString& prefix, const QString& program, const QStringList& arguments, QByteArray* output = nullptr);

// Wine's reg.exe on prefix: its exit code, and what it printed. The Wine server is waited for afterwards,
// so that the hives on disk hold what the command changed.
int reg(const QString& prefix, const QStringList& arguments, QByteArray* output = nullptr);

// Starts a Wine server on prefix that stays until stopServer: Windows programs at work in it.
bool startServer(const QString& prefix);
// Ends the prefix's server and waits for it to have written the hives.
void stopServer(const QString& prefix);

} // namespace WinePrefix
