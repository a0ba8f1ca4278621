#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// Automatic saves: a systemd user timer that runs "kalpenor-cli save --settings FILE --scheduled", and the
// record each such run leaves of how it ended.
namespace MainFunctions {

struct SaveSchedule
{
    enum class Kind
    {
        Never,
        Daily,
        Weekly
    };
    Kind kind = Kind::Never;
    int day = 1; // weekly: 1 Monday .. 7 Sunday
    int hour = 0;
    int minute = 0;

    bool operator==(const SaveSchedule&) const = default;
};

// A day as a user types it: French (lundi, lun) or English (monday, mon), any case; 1..7 or nullopt.
std::optional<int> ParseScheduleDay(const QString& text);
// "HH:MM" (or "H:MM"), 00:00 to 23:59.
bool ParseScheduleTime(const QString& text, int* hour, int* minute);
// The French name of day 1..7 ("lundi").
QString ScheduleDayName(int day);

// The timer's OnCalendar= value: "*-*-* 21:30:00" or "Mon *-*-* 21:30:00"; empty for Never.
QString ScheduleCalendar(const SaveSchedule& schedule);
// "Jamais", "Chaque jour à 21:30", "Chaque semaine le lundi à 21:30".
QString ScheduleText(const SaveSchedule& schedule);
// The next time the schedule comes after from (local time); invalid for Never.
QDateTime NextScheduledTime(const SaveSchedule& schedule, const QDateTime& from);

enum class ExecPart
{
    Program, // the first word: no variables are expanded there
    Argument
};
// One word of ExecStart=, quoted so that systemd gives it back unchanged: in double quotes, with
// specifiers (%), and in arguments variables ($), doubled, backslashes, quotes and control characters
// escaped, and bytes that are not UTF-8 written as \xNN.
QString QuoteExecArgument(const QString& argument, ExecPart part);
// False for a program name systemd refuses however it is quoted (backslash, quotes, control characters).
bool ExecutableNameAccepted(const QString& path);

// $XDG_CONFIG_HOME/systemd/user (~/.config/systemd/user), where the two units go.
QString ScheduleUnitFolder();
extern const char* const kScheduleServiceName; // kalpenor-save.service
extern const char* const kScheduleTimerName;   // kalpenor-save.timer

QByteArray ScheduleServiceText(const QString& cliPath, const QString& settingsFile);
QByteArray ScheduleTimerText(const SaveSchedule& schedule);

enum class ScheduleApplied
{
    Enabled,   // files written (or removed) and the user manager told
    NoManager, // files written (or removed); no user manager runs to take them
    Failed     // a file could not be written or removed, or the user manager refused: message says why
};

// Writes the two units whole for schedule and enables the timer through "systemctl --user" when a user
// manager runs; Never disables the timer and removes both units. Each step is a log line; message receives
// what to tell the user.
ScheduleApplied ApplySchedule(const SaveSchedule& schedule, const QString& cliPath, const QString& settingsFile,
                              QString* message);

// The schedule the timer file in place holds (Never when there is none).
SaveSchedule InstalledSchedule();
// The settings file the service in place saves from; empty when there is none.
QString InstalledSettingsFile();
// True when a user manager answers "systemctl --user".
bool UserManagerRuns();
// The next run as the user manager plans it; nullopt when it does not run or does not know.
std::optional<QDateTime> ManagerNextRun();
// The commands that enable the timer by hand.
QString ScheduleEnableCommand();

struct ScheduledRun
{
    enum class Result
    {
        Done,
        DoneWithErrors,
        Failed
    };
    QDateTime end;
    Result result = Result::Done;
    QStringList errors;         // the log's ERREUR lines, one line each: the first kRecordedErrors of them
    int moreErrors = 0;         // how many more the run had
    QDateTime lastDone;         // the end of the last run that ended without error, this one or an earlier one
    QStringList missingFolders; // listed folders that did not exist, as shown: the save lacks their data
};

// The error lines a record keeps; the others are counted (the user manager's journal has them all).
inline constexpr int kRecordedErrors = 100;

// $XDG_STATE_HOME/Kalpenor/schedule/last-run
QString ScheduledRunRecordPath();
// Writes the record whole; lastDone is this run's end when it ended without error, else the one the
// record in place holds.
bool WriteScheduledRun(const ScheduledRun& run, QString* error = nullptr);
std::optional<ScheduledRun> ReadScheduledRun();
// True when the schedule should have made a save without error by now and has not for two of its periods
// (a day, a week): since lastDone or since the schedule was set, whichever came last.
bool ScheduledSaveOverdue(const SaveSchedule& schedule, const QDateTime& lastDone, const QDateTime& scheduledSince,
                          const QDateTime& now);
// When the timer file in place was written; invalid when there is none.
QDateTime ScheduleInstalledSince();
// What to tell the user when the schedule in place has made no save without error for two of its periods
// (checked at the window's start and by "schedule status"); empty when all is well or nothing is scheduled.
QString ScheduleOverdueWarning(const QDateTime& now);
// "terminée", "terminée avec des erreurs", "échouée".
QString ScheduledResultText(ScheduledRun::Result result);

} // namespace MainFunctions
