#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Small file and tool helpers shared by the test suites.
namespace TestFiles {

// Writes content to path, creating the folders it needs; false when it could not.
bool writeFile(const QString& path, const QByteArray& content = {});

// The whole content of a file; empty when it cannot be read.
QByteArray readAll(const QString& path);

// Polls condition every 20 ms until it holds or timeoutMs have passed; true when it held.
bool waitFor(const std::function<bool()>& condition, int timeoutMs);
// The same, letting the application's events through meanwhile.
bool waitWithEvents(const std::function<bool()>& condition, int timeoutMs = 15000);

// Runs the registry tool (in the tests' own folder) hidden with an argument text, as the engine does;
// returns its exit code.
int reg(const QString& arguments);

} // namespace TestFiles
