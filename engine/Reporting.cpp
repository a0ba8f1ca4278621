/*
 * Keeps the engine's reporting state in one function-local static: the three progress callbacks,
 * the cancel, failure and recycle-bin flags, the log sink and an optional clock. Each forwarder
 * checks its target first, so calls made before registration, or with no sink installed, are
 * dropped without effect. AddLog stamps each line through Now and FormatDateTime, so a clock set
 * with SetClock also fixes the log timestamps. ClearRunFlags resets only the cancel and failure
 * flags, so the recycle-bin setting carries over from one run to the next.
 */
#include "Reporting.h"

#include "util/Pump.h"

#include <ctime>

namespace MainFunctions {

namespace {

struct EngineState
{
    StatusProcType statusProc;
    ProgressProcType progressProc;
    ProgressProcType totalProgressProc;
    bool cancelRequested = false;
    bool workFailed = false;
    bool useRecycleBin = false;
    LogSink* log = nullptr;
    std::function<QDateTime()> clock;
};

EngineState& state()
{
    // Built on first use, so it exists even when called during another file's static
    // initialisation.
    static EngineState s;
    return s;
}

} // namespace

void SetProgressCallbacks(StatusProcType status, ProgressProcType progress, ProgressProcType totalProgress)
{
    state().statusProc = std::move(status);
    state().progressProc = std::move(progress);
    state().totalProgressProc = std::move(totalProgress);
}

bool CallbacksRegistered()
{
    // True only when all three are set; a partial set counts as not registered.
    return state().statusProc && state().progressProc && state().totalProgressProc;
}

void StatusProc(const QString& text)
{
    if (state().statusProc)
        state().statusProc(text);
}

void ProgressProc(int position, int maximum)
{
    if (state().progressProc)
        state().progressProc(position, maximum);
}

void TotalProgressProc(int position, int maximum)
{
    if (state().totalProgressProc)
        state().totalProgressProc(position, maximum);
}

void RequestCancel()
{
    state().cancelRequested = true;
}

bool CancelRequested()
{
    return state().cancelRequested;
}

bool WorkFailed()
{
    return state().workFailed;
}

void SetUseRecycleBin(bool value)
{
    state().useRecycleBin = value;
}

bool UseRecycleBin()
{
    return state().useRecycleBin;
}

void ClearRunFlags()
{
    state().cancelRequested = false;
    state().workFailed = false;
}

void SetCancelRequested(bool value)
{
    state().cancelRequested = value;
}

void SetWorkFailed(bool value)
{
    state().workFailed = value;
}

void SetLogSink(LogSink* sink)
{
    state().log = sink;
}

void ShowLog()
{
    if (state().log)
        state().log->show();
}

void AddLogRaw(const QString& line)
{
    if (state().log)
        state().log->append(line);
}

void AddLog(const QString& message)
{
    AddLogRaw(FormatDateTime(Now()) + QStringLiteral(" : ") + message);
}

void StatusAndLog(const QString& text)
{
    StatusProc(text);
    AddLog(text);
}

QString FormatDateTime(const QDateTime& when)
{
    // A time of exactly 00:00:00 prints the date alone, while 00:00:01 keeps the full time.
    if (when.time() == QTime(0, 0))
        return when.toString(QStringLiteral("dd/MM/yyyy"));
    return when.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QDateTime Now()
{
    // An empty clock falls back to the system's local time.
    return state().clock ? state().clock() : QDateTime::currentDateTime();
}

void SetClock(std::function<QDateTime()> clock)
{
    state().clock = std::move(clock);
}

void BreatheEverySecond()
{
    // Shared by every caller; starting at 0 makes the first call pump messages.
    static std::time_t lastSecond = 0;
    const std::time_t now = std::time(nullptr);
    if (now != lastSecond) {
        lastSecond = now;
        Utils::ProcessMessages();
    }
}

} // namespace MainFunctions
