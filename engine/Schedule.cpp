/*
 * Installs, reads back and reports on a systemd user timer that runs the command-line save daily
 * or weekly. ApplySchedule writes a oneshot service and its timer into the user unit folder, then
 * asks the user manager through systemctl to reload, enable and restart the timer, or says how to
 * do so when no manager runs; Never disables and removes them. InstalledSchedule and
 * InstalledSettingsFile parse those files back, so their patterns must follow ScheduleCalendar and
 * ScheduleServiceText. A key=value record of the last scheduled run, kept under the XDG state
 * folder, feeds the overdue warning.
 */
#include "Schedule.h"

#include "Reporting.h"
#include "util/AtomicFile.h"
#include "util/ErrorReason.h"
#include "util/MainMsg.h"
#include "util/NativeName.h"
#include "util/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringConverter>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace MainFunctions {

const char* const kScheduleServiceName = "kalpenor-save.service";
const char* const kScheduleTimerName = "kalpenor-save.timer";

namespace {

struct DayNames
{
    const char* french;
    const char* frenchShort;
    const char* english;
    const char* englishShort; // as systemd writes it
};

// Entry i is day i+1 in QDate's dayOfWeek numbering, Monday 1 to Sunday 7; ParseScheduleDay,
// ScheduleDayName, ScheduleCalendar and NextScheduledTime all rely on this order.
constexpr DayNames kDays[7] = {
    {"lundi", "lun", "monday", "Mon"},    {"mardi", "mar", "tuesday", "Tue"},   {"mercredi", "mer", "wednesday", "Wed"},
    {"jeudi", "jeu", "thursday", "Thu"},  {"vendredi", "ven", "friday", "Fri"}, {"samedi", "sam", "saturday", "Sat"},
    {"dimanche", "dim", "sunday", "Sun"},
};

const char* const kWantsFolder = "timers.target.wants";
// The units and the last run's record are a few lines (at most kRecordedErrors errors): anything far larger is
// no file of ours.
constexpr qint64 kMaxScheduleFileBytes = 4 * 1024 * 1024;

// How long systemctl may take to answer: the user manager answers at once when it runs.
constexpr int kSystemctlWaitMs = 30000;

struct SystemctlRun
{
    // Stays false when systemctl did not start, timed out or did not exit normally.
    bool ran = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// "systemctl --user" as found in PATH.
SystemctlRun systemctl(const QStringList& args)
{
    QProcess process;
    process.setProgram(QStringLiteral("systemctl"));
    process.setArguments(QStringList{QStringLiteral("--user")} + args);
    // Standard input is the null device, so systemctl gets no input from this process.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    SystemctlRun run;
    if (!process.waitForStarted(kSystemctlWaitMs))
        return run;
    if (!process.waitForFinished(kSystemctlWaitMs)) {
        // After a timeout the process is killed and waited for without limit, and the run counts
        // as not made.
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.ran = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    run.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return run;
}

// False, with the refusal logged and in message, when systemctl did not do what it was asked.
bool managerDoes(const QStringList& args, QString* message)
{
    const SystemctlRun run = systemctl(args);
    if (run.ran && run.exitCode == 0)
        return true;
    // The refusal shown is stderr, else stdout, else the exit code, or a not-found text when
    // systemctl never ran to its end.
    QString reason = run.err.isEmpty() ? run.out : run.err;
    if (reason.isEmpty())
        reason = run.ran ? QString::number(run.exitCode) : QStringLiteral("systemctl introuvable");
    const QString text = MainMsg::Format(MainMsg::sScheduleManagerRefused, {args.join(u' '), reason});
    AddLog(text);
    if (message)
        *message = text;
    return false;
}

QString unitPath(const char* name)
{
    return ScheduleUnitFolder() + u'/' + QLatin1String(name);
}

QString timeText(int hour, int minute)
{
    // Two digits each: 7 and 5 give "07:05".
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
}

// Removes a file or a link; a name already gone is no failure.
bool removeEntry(const QString& path, QString* message)
{
    const QByteArray native = NativeName::toNative(path);
    // A name already gone counts as removed.
    if (::unlink(native.constData()) == 0 || errno == ENOENT)
        return true;
    const int error = errno;
    // Not there all the same (a name on the way that is no folder): nothing of the schedule is left to remove.
    struct stat st;
    // unlink fails with ENOTDIR when a part of the path is a file; lstat failing the same way
    // confirms the entry cannot exist.
    if (::lstat(native.constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return true;
    const QString text =
        MainMsg::Format(MainMsg::sScheduleCannotRemove, {NativeName::display(path), Utils::ErrorReason(error)});
    AddLog(text);
    if (message)
        *message = text;
    return false;
}

bool writeUnit(const QString& path, const QByteArray& text, QString* message)
{
    QString reason;
    if (AtomicFile::write(path, text, &reason))
        return true;
    const QString line = MainMsg::Format(MainMsg::sScheduleCannotWrite, {NativeName::display(path), reason});
    AddLog(line);
    if (message)
        *message = line;
    return false;
}

QString stateHome()
{
    QString home = qEnvironmentVariable("XDG_STATE_HOME");
    // An empty or relative XDG_STATE_HOME is ignored for the home default.
    if (!home.startsWith(u'/'))
        home = QDir::homePath() + QStringLiteral("/.local/state");
    return home;
}

// Reads a file's lines, or nothing when it cannot be read; a FIFO, a folder or a huge file in its place is
// refused, and said in the log.
QList<QByteArray> fileLines(const QString& path)
{
    QString reason;
    bool missing = false;
    const std::optional<QByteArray> bytes =
        Utils::ReadBoundedFile(NativeName::toNative(path), kMaxScheduleFileBytes, &reason, &missing);
    if (!bytes) {
        // A missing file is not logged: an uninstalled schedule or a first run simply reads as no
        // lines.
        if (!missing)
            AddLog(MainMsg::Format(MainMsg::sScheduleCannotRead, {NativeName::display(path), reason}));
        return {};
    }
    // Splitting at '\n' leaves an empty last element after a final line break, and keeps any '\r'.
    return bytes->split('\n');
}

// Undoes QuoteExecArgument's escapes for one quoted argument starting at text[pos] == '"'.
QString unquoteExecArgument(const QByteArray& text, int pos)
{
    QByteArray bytes;
    // Reads from after the opening quote to the closing quote, or to the end of the text when
    // there is none.
    for (int i = pos + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            break;
        if (c == '\\' && i + 1 < text.size()) {
            const char e = text[++i];
            // "\x" takes the next two characters as hex: "\x09" gives byte 9; any other escaped
            // character stands for itself.
            if (e == 'x' && i + 2 < text.size()) {
                bytes += char(text.mid(i + 1, 2).toInt(nullptr, 16));
                i += 2;
            } else {
                bytes += e;
            }
        } else if ((c == '%' || c == '$') && i + 1 < text.size() && text[i + 1] == c) {
            bytes += c;
            ++i;
        } else {
            bytes += c;
        }
    }
    return NativeName::fromNative(bytes);
}

} // namespace

std::optional<int> ParseScheduleDay(const QString& text)
{
    // Case and blanks do not matter; "Mon", "mon", "lundi" and "lun" all give 1.
    const QString word = text.trimmed().toLower();
    for (int i = 0; i < 7; ++i) {
        const DayNames& d = kDays[i];
        if (word == QLatin1String(d.french) || word == QLatin1String(d.frenchShort) ||
            word == QLatin1String(d.english) || word == QString::fromLatin1(d.englishShort).toLower())
            return i + 1;
    }
    return std::nullopt;
}

bool ParseScheduleTime(const QString& text, int* hour, int* minute)
{
    // One or two hour digits and exactly two minute digits: "7:05" reads, "07:5" does not; the
    // bounds are checked next.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return false;
    const int h = match.captured(1).toInt();
    const int m = match.captured(2).toInt();
    if (h > 23 || m > 59)
        return false;
    *hour = h;
    *minute = m;
    return true;
}

QString ScheduleDayName(int day)
{
    // Any day outside 1..7 gives an empty name.
    return day >= 1 && day <= 7 ? QString::fromLatin1(kDays[day - 1].french) : QString();
}

QString ScheduleCalendar(const SaveSchedule& schedule)
{
    // A daily schedule at 7:05 gives "*-*-* 07:05:00"; a weekly one on day 1 prefixes "Mon ", with
    // the day forced into 1..7 so it always names one.
    const QString at = QStringLiteral("*-*-* ") + timeText(schedule.hour, schedule.minute) + QStringLiteral(":00");
    switch (schedule.kind) {
    case SaveSchedule::Kind::Daily:
        return at;
    case SaveSchedule::Kind::Weekly:
        return QLatin1String(kDays[qBound(1, schedule.day, 7) - 1].englishShort) + u' ' + at;
    case SaveSchedule::Kind::Never:
        break;
    }
    return {};
}

QString ScheduleText(const SaveSchedule& schedule)
{
    const QString at = timeText(schedule.hour, schedule.minute);
    switch (schedule.kind) {
    case SaveSchedule::Kind::Daily:
        return MainMsg::Format(MainMsg::sScheduleDaily, {at});
    case SaveSchedule::Kind::Weekly:
        return MainMsg::Format(MainMsg::sScheduleWeekly, {ScheduleDayName(schedule.day), at});
    case SaveSchedule::Kind::Never:
        break;
    }
    return MainMsg::sScheduleNever.toString();
}

QDateTime NextScheduledTime(const SaveSchedule& schedule, const QDateTime& from)
{
    if (schedule.kind == SaveSchedule::Kind::Never)
        return {};
    const QTime at(schedule.hour, schedule.minute);
    QDate date = from.date();
    // Eight dates suffice: a weekly time already past today comes back on the eighth date, seven
    // days later; a daily one is found today or tomorrow.
    for (int i = 0; i < 8; ++i, date = date.addDays(1)) {
        if (schedule.kind == SaveSchedule::Kind::Weekly && date.dayOfWeek() != schedule.day)
            continue;
        // Only a UTC from stays UTC; any other time spec is treated as local time.
        const QDateTime candidate(date, at, from.timeSpec() == Qt::UTC ? Qt::UTC : Qt::LocalTime);
        // Strictly later, so a from equal to the scheduled time moves to the next run.
        if (candidate > from)
            return candidate;
    }
    return {};
}

QString QuoteExecArgument(const QString& argument, ExecPart part)
{
    const QByteArray bytes = NativeName::toNative(argument);
    // Unit files are read as UTF-8: bytes that are not are spelled out.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(bytes);
    // Checked over the whole argument: one invalid sequence spells out every byte from 0x80 up.
    const bool utf8 = !decoder.hasError();
    QByteArray quoted = "\"";
    // Each byte: "%" is always doubled, "$" only in arguments, backslash and quote are escaped,
    // control bytes and non-UTF-8 high bytes become \xHH; unquoteExecArgument reverses exactly
    // these.
    for (const char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Variables are expanded in the arguments only: a program's name keeps its $ as it is.
        if (c == '%' || (c == '$' && part == ExecPart::Argument))
            quoted += QByteArray(2, c);
        else if (c == '\\' || c == '"')
            quoted += QByteArray("\\") + c;
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && !utf8))
            quoted += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            quoted += c;
    }
    quoted += '"';
    // After escaping, the bytes are plain ASCII or valid UTF-8, so this conversion keeps them.
    return QString::fromUtf8(quoted);
}

bool ExecutableNameAccepted(const QString& path)
{
    // systemd refuses a program whose name holds a backslash, a quote or a control character.
    for (const char c : NativeName::toNative(path)) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Refuses the single quote as well as the backslash, double quote and control bytes.
        if (c == '\\' || c == '"' || c == '\'' || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

QString ScheduleUnitFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // As for the state folder, an empty or relative XDG_CONFIG_HOME falls back under the home
    // folder.
    if (!config.startsWith(u'/'))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/systemd/user");
}

QByteArray ScheduleServiceText(const QString& cliPath, const QString& settingsFile)
{
    // A program name systemd refuses is handed to env, as an argument, where any name goes.
    const QString program = ExecutableNameAccepted(cliPath)
                                ? QuoteExecArgument(cliPath, ExecPart::Program)
                                : QStringLiteral("/usr/bin/env ") + QuoteExecArgument(cliPath, ExecPart::Argument);
    // InstalledSettingsFile finds the settings path by searching " --settings \"" in this line, so
    // that spelling must stay.
    const QString exec = program + QStringLiteral(" save --settings ") +
                         QuoteExecArgument(settingsFile, ExecPart::Argument) + QStringLiteral(" --scheduled");
    return (QStringLiteral("[Unit]\nDescription=") + MainMsg::sScheduleUnitDescription.toString() +
            QStringLiteral("\n\n[Service]\nType=oneshot\nExecStart=") + exec + u'\n')
        .toUtf8();
}

QByteArray ScheduleTimerText(const SaveSchedule& schedule)
{
    // Persistent: a run missed while the computer was off is made at the next start.
    return (QStringLiteral("[Unit]\nDescription=") + MainMsg::sScheduleUnitDescription.toString() +
            QStringLiteral("\n\n[Timer]\nOnCalendar=") + ScheduleCalendar(schedule) +
            QStringLiteral("\nPersistent=true\nUnit=") + QLatin1String(kScheduleServiceName) +
            QStringLiteral("\n\n[Install]\nWantedBy=timers.target\n"))
        .toUtf8();
}

bool UserManagerRuns()
{
    // Any answer but "offline" (or none) is a manager at work, "degraded" included.
    const SystemctlRun run = systemctl({QStringLiteral("is-system-running")});
    // No output at all counts as no manager.
    if (!run.ran || run.out.isEmpty())
        return false;
    // Only the first line of the answer names the state.
    const QString state = run.out.section(u'\n', 0, 0).trimmed();
    return state == QLatin1String("running") || state == QLatin1String("degraded") ||
           state == QLatin1String("starting") || state == QLatin1String("initializing") ||
           state == QLatin1String("maintenance");
}

QString ScheduleEnableCommand()
{
    // A shell line shown to the user, run when no manager answered.
    return QStringLiteral("systemctl --user daemon-reload && systemctl --user enable --now ") +
           QLatin1String(kScheduleTimerName);
}

ScheduleApplied ApplySchedule(const SaveSchedule& schedule, const QString& cliPath, const QString& settingsFile,
                              QString* message)
{
    // Asked once: it decides whether systemctl is called and which result is returned.
    const bool manager = UserManagerRuns();
    const QString timer = QLatin1String(kScheduleTimerName);
    if (schedule.kind == SaveSchedule::Kind::Never) {
        // The timer stops before its files go, so the manager never holds a unit without a file.
        if (manager && QFile::exists(unitPath(kScheduleTimerName)))
            managerDoes({QStringLiteral("disable"), QStringLiteral("--now"), timer}, nullptr);
        // Each removal is called before the && so all three are tried even after a failure;
        // message keeps the text of the last one that failed.
        bool removed = removeEntry(ScheduleUnitFolder() + u'/' + QLatin1String(kWantsFolder) + u'/' + timer, message);
        removed = removeEntry(unitPath(kScheduleTimerName), message) && removed;
        removed = removeEntry(unitPath(kScheduleServiceName), message) && removed;
        if (!removed)
            return ScheduleApplied::Failed;
        if (manager)
            managerDoes({QStringLiteral("daemon-reload")}, nullptr);
        AddLog(MainMsg::sScheduleRemoved.toString());
        if (message)
            *message = MainMsg::sScheduleRemoved.toString();
        // Enabled here means the manager was told of the removal.
        return manager ? ScheduleApplied::Enabled : ScheduleApplied::NoManager;
    }

    const QString folder = ScheduleUnitFolder();
    if (!QDir().mkpath(folder)) {
        const QString text =
            MainMsg::Format(MainMsg::sScheduleCannotWrite, {NativeName::display(folder), Utils::ErrorReason(EACCES)});
        AddLog(text);
        if (message)
            *message = text;
        return ScheduleApplied::Failed;
    }
    // The service is written first; when it fails, the timer is not written.
    if (!writeUnit(unitPath(kScheduleServiceName), ScheduleServiceText(cliPath, settingsFile), message) ||
        !writeUnit(unitPath(kScheduleTimerName), ScheduleTimerText(schedule), message))
        return ScheduleApplied::Failed;
    AddLog(MainMsg::Format(MainMsg::sScheduleWritten, {ScheduleText(schedule), NativeName::display(folder)}));
    // Without a manager the files stay written and the message gives the command that enables
    // them.
    if (!manager) {
        const QString text = MainMsg::Format(MainMsg::sScheduleNoManager, {ScheduleEnableCommand()});
        AddLog(text);
        if (message)
            *message = text;
        return ScheduleApplied::NoManager;
    }
    // A timer already enabled takes its new calendar at the reload; restart makes it plan from it at once.
    if (!managerDoes({QStringLiteral("daemon-reload")}, message) ||
        !managerDoes({QStringLiteral("enable"), QStringLiteral("--now"), timer}, message) ||
        !managerDoes({QStringLiteral("restart"), timer}, message))
        return ScheduleApplied::Failed;
    // Reached only when all three systemctl steps succeeded; the first refusal stops the chain
    // with its text in message.
    AddLog(MainMsg::sScheduleEnabled.toString());
    if (message)
        *message = MainMsg::sScheduleEnabled.toString() + QStringLiteral(" : ") + ScheduleText(schedule);
    return ScheduleApplied::Enabled;
}

SaveSchedule InstalledSchedule()
{
    SaveSchedule schedule;
    // The first OnCalendar line decides; later ones are never read.
    for (const QByteArray& line : fileLines(unitPath(kScheduleTimerName))) {
        if (!line.startsWith("OnCalendar="))
            continue;
        static const QRegularExpression pattern(
            QStringLiteral("^(?:([A-Za-z]{3}) )?\\*-\\*-\\* ([0-9]{2}):([0-9]{2}):00$"));
        // mid(11) skips "OnCalendar=", eleven characters.
        const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(line.mid(11)).trimmed());
        if (!match.hasMatch())
            return schedule;
        schedule.hour = match.captured(2).toInt();
        schedule.minute = match.captured(3).toInt();
        // A file edited by hand may name no time of day.
        if (schedule.hour > 23 || schedule.minute > 59)
            return {};
        if (match.captured(1).isEmpty()) {
            schedule.kind = SaveSchedule::Kind::Daily;
        } else if (const std::optional<int> day = ParseScheduleDay(match.captured(1))) {
            schedule.kind = SaveSchedule::Kind::Weekly;
            schedule.day = *day;
        } else {
            return {};
        }
        return schedule;
    }
    return schedule;
}

QString InstalledSettingsFile()
{
    for (const QByteArray& line : fileLines(unitPath(kScheduleServiceName))) {
        if (!line.startsWith("ExecStart="))
            continue;
        // " --settings " is twelve characters, so at + 12 is the opening quote unquoteExecArgument
        // expects.
        const int at = line.indexOf(" --settings \"");
        // A service line without --settings gives an empty path.
        return at < 0 ? QString() : unquoteExecArgument(line, at + 12);
    }
    return {};
}

std::optional<QDateTime> ManagerNextRun()
{
    // With --timestamp=unix the next elapse prints as "@" and seconds since 1970.
    const SystemctlRun run = systemctl({QStringLiteral("show"), QStringLiteral("--timestamp=unix"),
                                        QStringLiteral("-p"), QStringLiteral("NextElapseUSecRealtime"),
                                        QStringLiteral("--value"), QLatin1String(kScheduleTimerName)});
    if (!run.ran || run.exitCode != 0 || !run.out.startsWith(u'@'))
        return std::nullopt;
    bool ok = false;
    const qint64 seconds = run.out.mid(1).toLongLong(&ok);
    // Zero, negative or unreadable seconds mean no run is planned: "@86400" gives one day after
    // 1970, "@0" nothing.
    if (!ok || seconds <= 0)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(seconds);
}

QString ScheduledRunRecordPath()
{
    return stateHome() + QStringLiteral("/Kalpenor/schedule/last-run");
}

bool ScheduledSaveOverdue(const SaveSchedule& schedule, const QDateTime& lastDone, const QDateTime& scheduledSince,
                          const QDateTime& now)
{
    if (schedule.kind == SaveSchedule::Kind::Never)
        return false;
    // A schedule set or changed lately has had no time yet, whatever an older one left.
    QDateTime since = lastDone;
    // The later of the last done save and the timer's install counts, so a timer rewritten after
    // the last save is measured from its rewrite.
    if (!since.isValid() || (scheduledSince.isValid() && scheduledSince > since))
        since = scheduledSince;
    if (!since.isValid())
        return false;
    const qint64 period = schedule.kind == SaveSchedule::Kind::Daily ? 86400 : 7 * 86400;
    // Overdue after two whole periods: a daily save last done 49 hours ago gives 176400 > 172800.
    return since.secsTo(now) > 2 * period;
}

QDateTime ScheduleInstalledSince()
{
    const QFileInfo timer(unitPath(kScheduleTimerName));
    // The timer file's modification time is when ApplySchedule last wrote it.
    return timer.exists() ? timer.lastModified() : QDateTime();
}

QString ScheduleOverdueWarning(const QDateTime& now)
{
    const SaveSchedule schedule = InstalledSchedule();
    const std::optional<ScheduledRun> last = ReadScheduledRun();
    // With no record, only the install time is measured.
    const QDateTime lastDone = last ? last->lastDone : QDateTime();
    if (!ScheduledSaveOverdue(schedule, lastDone, ScheduleInstalledSince(), now))
        return {};
    if (!lastDone.isValid())
        return MainMsg::Format(MainMsg::sScheduleOverdueNever, {ScheduleText(schedule)});
    return MainMsg::Format(MainMsg::sScheduleOverdue, {FormatDateTime(lastDone), ScheduleText(schedule)});
}

QString ScheduledResultText(ScheduledRun::Result result)
{
    switch (result) {
    case ScheduledRun::Result::Done:
        return MainMsg::sScheduleResultDone.toString();
    case ScheduledRun::Result::DoneWithErrors:
        return MainMsg::sScheduleResultErrors.toString();
    case ScheduledRun::Result::Failed:
        break;
    }
    return MainMsg::sScheduleResultFailed.toString();
}

namespace {
// Indexed by the Result value, both by int(run.result) on write and Result(i) on read, so the
// order must follow the enum.
const char* const kResultWords[] = {"done", "errors", "failed"};
}

bool WriteScheduledRun(const ScheduledRun& run, QString* error)
{
    // Done moves lastDone to this run's end; otherwise the previous record's lastDone is kept, and
    // the passed value counts only when there is no record.
    QDateTime lastDone = run.lastDone;
    if (run.result == ScheduledRun::Result::Done)
        lastDone = run.end;
    else if (const std::optional<ScheduledRun> previous = ReadScheduledRun())
        lastDone = previous->lastDone;
    // Times are written in UTC ISO form so the record reads back the same in any zone;
    // ReadScheduledRun converts them to local time.
    QByteArray text = "end=" + run.end.toUTC().toString(Qt::ISODate).toUtf8() + '\n';
    if (lastDone.isValid())
        text += "done=" + lastDone.toUTC().toString(Qt::ISODate).toUtf8() + '\n';
    text += QByteArray("result=") + kResultWords[int(run.result)] + '\n';
    for (QString folder : run.missingFolders.mid(0, kRecordedErrors)) {
        // Line breaks become blanks so each folder stays one line of the record.
        folder.replace(u'\r', u' ').replace(u'\n', u' ');
        text += "missing=" + folder.toUtf8() + '\n';
    }
    const qsizetype kept = qMin<qsizetype>(run.errors.size(), kRecordedErrors);
    for (qsizetype i = 0; i < kept; ++i) {
        QString line = run.errors.at(i);
        line.replace(u'\r', u' ').replace(u'\n', u' ');
        text += "error=" + line.toUtf8() + '\n';
    }
    // More counts the errors left out plus those already counted: 25 errors with a limit of 20 and
    // moreErrors 5 give more=10.
    if (const qsizetype more = run.errors.size() - kept + run.moreErrors; more > 0)
        text += "more=" + QByteArray::number(more) + '\n';
    const QString path = ScheduledRunRecordPath();
    // The record's folder is created first; mkpath gives no error, so the reason is fixed to
    // access denied.
    if (!QDir().mkpath(path.left(path.lastIndexOf(u'/')))) {
        if (error)
            *error = Utils::ErrorReason(EACCES);
        return false;
    }
    return AtomicFile::write(path, text, error);
}

std::optional<ScheduledRun> ReadScheduledRun()
{
    ScheduledRun run;
    bool hasResult = false;
    for (const QByteArray& line : fileLines(ScheduledRunRecordPath())) {
        if (line.startsWith("end=")) {
            run.end = QDateTime::fromString(QString::fromUtf8(line.mid(4)), Qt::ISODate).toLocalTime();
        } else if (line.startsWith("done=")) {
            run.lastDone = QDateTime::fromString(QString::fromUtf8(line.mid(5)), Qt::ISODate).toLocalTime();
        } else if (line.startsWith("result=")) {
            // An unknown word leaves hasResult false, and the whole record is refused.
            for (int i = 0; i < 3; ++i) {
                if (line.mid(7) == kResultWords[i]) {
                    run.result = ScheduledRun::Result(i);
                    hasResult = true;
                }
            }
        } else if (line.startsWith("missing=")) {
            run.missingFolders << QString::fromUtf8(line.mid(8));
        } else if (line.startsWith("error=")) {
            run.errors << QString::fromUtf8(line.mid(6));
        } else if (line.startsWith("more=")) {
            // A negative or unreadable count reads as 0.
            run.moreErrors = qMax(0, line.mid(5).toInt());
        }
    }
    // Lines may come in any order; a repeated end or done line overwrites, while missing and error
    // lines add up.
    if (!hasResult || !run.end.isValid())
        return std::nullopt;
    return run;
}

} // namespace MainFunctions
