#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// The channel through which the engine reports: three callbacks, the run flags and the log.
namespace MainFunctions {

using StatusProcType = std::function<void(const QString& text)>;
// A maximum of 0 keeps the bar's current maximum.
using ProgressProcType = std::function<void(int position, int maximum)>;

// Where log lines go: the log window in the program, the terminal in the command-line tool.
class LogSink
{
public:
    virtual ~LogSink() = default;
    // Brings the log up, not modal, in front.
    virtual void show() = 0;
    // Appends one line as it stands; a line break inside it starts a new line.
    virtual void append(const QString& line) = 0;
};

// Stores the three routines through which the engine drives the window.
void SetProgressCallbacks(StatusProcType status, ProgressProcType progress, ProgressProcType totalProgress);
bool CallbacksRegistered();

void StatusProc(const QString& text);
void ProgressProc(int position, int maximum);
void TotalProgressProc(int position, int maximum);

// Asks the running save or restore to stop at its next check.
void RequestCancel();
bool CancelRequested();
bool WorkFailed();
void SetUseRecycleBin(bool value);
bool UseRecycleBin();

// Run flags, for the engine's own operations.
void ClearRunFlags();
void SetCancelRequested(bool value);
void SetWorkFailed(bool value);

// Lets the window breathe, at most once a second, from work that runs long in small steps.
void BreatheEverySecond();

// Installs the log (not owned; nullptr: lines are dropped).
void SetLogSink(LogSink* sink);
void ShowLog();
// Appends a line without date and time.
void AddLogRaw(const QString& line);
// Appends "date time : message".
void AddLog(const QString& message);
// StatusProc(text), then AddLog(text).
void StatusAndLog(const QString& text);

// The local date and time, "dd/MM/yyyy HH:mm:ss", without the time at exactly midnight.
QString FormatDateTime(const QDateTime& when);

// The current local date and time; tests may set the clock.
QDateTime Now();
void SetClock(std::function<QDateTime()> clock);

} // namespace MainFunctions
