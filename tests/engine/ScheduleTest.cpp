/*
 * Checks the scheduled save: how program names are quoted for a systemd user service, how
 * schedules become OnCalendar texts and French descriptions, and how the installed timer is read
 * back. It also checks when the next run falls, and how the record of the last scheduled run is
 * kept and judged overdue. analyze runs systemd-analyze and returns its exit code and merged
 * output; the two tests that need it skip when it is not installed. Environment overrides point
 * XDG_CONFIG_HOME or XDG_STATE_HOME at temporary folders, so timer and run-record files are made
 * there.
 */
#include "engine/Schedule.h"
#include "EnvironmentOverride.h"
#include "PrivateRuntimeDir.h"
#include "util/NativeName.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using MainFunctions::SaveSchedule;

namespace {

struct AnalyzeRun
{
    int exitCode = -1;
    QString output;
};

// systemd-analyze on the user's side, with a runtime folder of its own (it needs one, not a manager).
AnalyzeRun analyze(const QStringList& args, const QString& workingFolder = {})
{
    QProcess p;
    p.setProgram(QStringLiteral("systemd-analyze"));
    p.setArguments(args);
    p.setWorkingDirectory(workingFolder);
    // Output and errors come on one channel, so a failure can be printed whole.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    // A program that cannot start yields the default AnalyzeRun with exit code -1; a started one
    // is waited for at most sixty seconds.
    if (!p.waitForStarted())
        return {};
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

bool haveAnalyze()
{
    return !QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty();
}

void writeExecutable(const QByteArray& path)
{
    // The file only needs to exist for verify; it is made with mode 0755 and holds just a shell
    // line.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, "#!/bin/sh\n", 10), 10);
    ::close(fd);
}

} // namespace

// Each program name must come back from systemd as the very file: systemd-analyze verify refuses a command
// whose file does not exist, so a quoting systemd reads otherwise fails here. The names systemd refuses
// whatever the quoting must be the ones ExecutableNameAccepted turns away.
TEST(Schedule, QuotedProgramNamesTheFileSystemdRuns)
{
    if (!haveAnalyze())
        GTEST_SKIP() << "systemd-analyze is not installed (scripts/deps.sh installs it)";
    PrivateRuntimeDir runtime;
    QTemporaryDir dir;
    const QByteArray base = QFile::encodeName(dir.path()) + '/';
    const struct
    {
        QByteArray name;
        bool accepted;
    } rows[] = {
        {"plain", true},
        {"with space", true},
        {"100% sure", true},
        {"%h%n", true},
        {"$HOME and ${USER}", true},
        {"semi;colon", true},
        {"accent \xc3\xa9t\xc3\xa9", true},
        {"not utf-8 \xff\xfe", true},
        {"back\\slash", false},
        {"quote\"inside", false},
        {"single'quote", false},
        {"tab\there", false},
    };
    // Each row makes a real file with the raw bytes of its name, then checks that
    // ExecutableNameAccepted and systemd both accept it or both refuse it.
    for (const auto& row : rows) {
        const QByteArray path = base + row.name;
        writeExecutable(path);
        // The raw name goes through NativeName::fromNative, and the quoted result is written into
        // the unit as UTF-8.
        const QString program = NativeName::fromNative(path);
        EXPECT_EQ(MainFunctions::ExecutableNameAccepted(program), row.accepted) << row.name.constData();
        const QString unit = dir.filePath(QStringLiteral("probe.service"));
        QFile file(unit);
        // One probe unit is rewritten for each row, with Truncate clearing the previous row's
        // command.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Service]\nType=oneshot\nExecStart=" +
                   MainFunctions::QuoteExecArgument(program, MainFunctions::ExecPart::Program).toUtf8() +
                   " --scheduled\n");
        file.close();
        const AnalyzeRun run = analyze({QStringLiteral("--user"), QStringLiteral("verify"), unit});
        // The unit must verify exactly when the name is accepted, and the analyzer's output is
        // printed when the two disagree.
        EXPECT_EQ(run.exitCode == 0, row.accepted) << row.name.constData() << "\n" << run.output.toStdString();
        ::unlink(path.constData());
    }
}

TEST(Schedule, CalendarsAreWhatSystemdReads)
{
    if (!haveAnalyze())
        GTEST_SKIP() << "systemd-analyze is not installed (scripts/deps.sh installs it)";
    // The rows show SaveSchedule as kind, day of week from 1 for Monday to 7 for Sunday, hour and
    // minute.
    const struct
    {
        SaveSchedule schedule;
        const char* calendar;
        const char* text;
    } rows[] = {
        {{SaveSchedule::Kind::Daily, 1, 21, 30}, "*-*-* 21:30:00", "Chaque jour à 21:30"},
        {{SaveSchedule::Kind::Daily, 1, 0, 5}, "*-*-* 00:05:00", "Chaque jour à 00:05"},
        {{SaveSchedule::Kind::Weekly, 1, 21, 30}, "Mon *-*-* 21:30:00", "Chaque semaine le lundi à 21:30"},
        {{SaveSchedule::Kind::Weekly, 7, 8, 0}, "Sun *-*-* 08:00:00", "Chaque semaine le dimanche à 08:00"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(MainFunctions::ScheduleCalendar(row.schedule), QString::fromUtf8(row.calendar));
        EXPECT_EQ(MainFunctions::ScheduleText(row.schedule), QString::fromUtf8(row.text));
        const AnalyzeRun run = analyze({QStringLiteral("calendar"), QString::fromUtf8(row.calendar)});
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        // systemd-analyze calendar prints the normalized form. Finding the literal there shows
        // that ScheduleCalendar already writes systemd's normalized text, including the zero
        // seconds and the weekday spelling.
        EXPECT_TRUE(run.output.contains(QStringLiteral("Normalized form: ") + QString::fromUtf8(row.calendar)))
            << run.output.toStdString();
    }
}

// The schedule in place is read back from the timer file as it was written; a file edited into something
// else reads as no schedule.
TEST(Schedule, TheTimerInPlaceReadsBack)
{
    QTemporaryDir config;
    EnvironmentOverride env;
    env.set("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    // Before any timer file exists in the new config folder, the installed schedule reads as the
    // default SaveSchedule.
    EXPECT_EQ(MainFunctions::InstalledSchedule(), SaveSchedule());
    QDir().mkpath(MainFunctions::ScheduleUnitFolder());
    const QString timer = MainFunctions::ScheduleUnitFolder() + QStringLiteral("/kalpenor-save.timer");
    const auto write = [&](const QByteArray& text) {
        QFile file(timer);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    for (const SaveSchedule& schedule : {SaveSchedule{SaveSchedule::Kind::Daily, 1, 0, 0},
                                         SaveSchedule{SaveSchedule::Kind::Daily, 1, 23, 59},
                                         SaveSchedule{SaveSchedule::Kind::Weekly, 3, 6, 5},
                                         SaveSchedule{SaveSchedule::Kind::Weekly, 7, 21, 30}}) {
        // ScheduleTimerText output fed straight back through InstalledSchedule must give the same
        // schedule, at the edges of the day and on both ends of the week.
        write(MainFunctions::ScheduleTimerText(schedule));
        EXPECT_EQ(MainFunctions::InstalledSchedule(), schedule) << MainFunctions::ScheduleText(schedule).toStdString();
    }
    // Hours past 23, minutes past 59, shorthand words, unknown day names, nonzero seconds and day
    // ranges are all outside what the timer writes, so each of them reads as the default schedule.
    for (const char* calendar : {"*-*-* 25:00:00", "*-*-* 21:60:00", "hourly", "Funday *-*-* 21:30:00", "Fun *-*-* 21:30:00",
                                 "*-*-* 21:30:30", "Mon..Fri *-*-* 21:30:00"}) {
        write(QByteArray("[Timer]\nOnCalendar=") + calendar + '\n');
        EXPECT_EQ(MainFunctions::InstalledSchedule(), SaveSchedule()) << calendar;
    }
}

TEST(Schedule, NextTimeComesAfterFrom)
{
    // Monday 14 December 2026.
    const QDateTime monday(QDate(2026, 12, 14), QTime(21, 30), Qt::UTC);
    const struct
    {
        SaveSchedule schedule;
        QDateTime from;
        QDateTime expected;
    } rows[] = {
        {{SaveSchedule::Kind::Daily, 1, 21, 30}, monday.addSecs(-60), monday},
        {{SaveSchedule::Kind::Daily, 1, 21, 30}, monday, monday.addDays(1)},
        {{SaveSchedule::Kind::Weekly, 1, 21, 30}, monday, monday.addDays(7)},
        {{SaveSchedule::Kind::Weekly, 3, 6, 0}, monday, QDateTime(QDate(2026, 12, 16), QTime(6, 0), Qt::UTC)},
        {{SaveSchedule::Kind::Weekly, 1, 22, 0}, monday, QDateTime(QDate(2026, 12, 14), QTime(22, 0), Qt::UTC)},
        {{SaveSchedule::Kind::Never, 1, 0, 0}, monday, QDateTime()},
    };
    // The next time is strictly after from. At 21:30 on the day, a daily 21:30 schedule gives the
    // next day, and a weekly Monday one gives the next Monday. Wednesday is day 3, two days on,
    // and Never gives a null QDateTime.
    for (const auto& row : rows)
        EXPECT_EQ(MainFunctions::NextScheduledTime(row.schedule, row.from), row.expected)
            << row.from.toString(Qt::ISODate).toStdString();
}

TEST(Schedule, DaysInFrenchAndEnglish)
{
    const struct
    {
        const char* text;
        std::optional<int> day;
    } rows[] = {
        {"lundi", 1}, {"Lundi", 1},    {"LUN", 1},        {"mon", 1}, {"Monday", 1}, {"mercredi", 3},
        {"wed", 3},   {"dimanche", 7}, {"sun", 7},        {"dim", 7}, {"samedi", 6}, {"sat", 6},
        {"", {}},     {"lun.", {}},    {"mondayish", {}}, {"8", {}},
    };
    // Full names and three-letter forms in either language match whatever their case; a trailing
    // dot, extra letters, digits or an empty text give no day.
    for (const auto& row : rows)
        EXPECT_EQ(MainFunctions::ParseScheduleDay(QString::fromUtf8(row.text)), row.day) << row.text;
}

TEST(Schedule, RunRecordReadsBackWhole)
{
    QTemporaryDir state;
    EnvironmentOverride env;
    env.set("XDG_STATE_HOME", QFile::encodeName(state.path()));
    // With no record written yet in the new state folder, reading gives an empty optional.
    EXPECT_FALSE(MainFunctions::ReadScheduledRun());

    MainFunctions::ScheduledRun run;
    run.end = QDateTime(QDate(2026, 12, 14), QTime(21, 30, 5));
    run.result = MainFunctions::ScheduledRun::Result::DoneWithErrors;
    run.errors = {QStringLiteral("ERREUR : une\r\nligne coupée"), QStringLiteral("ERREUR : « é » error=2")};
    run.missingFolders = {QStringLiteral("/media/disque\nété/"), QStringLiteral("/mnt/b error=3/")};
    ASSERT_TRUE(MainFunctions::WriteScheduledRun(run));
    const std::optional<MainFunctions::ScheduledRun> back = MainFunctions::ReadScheduledRun();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->end, run.end);
    EXPECT_EQ(back->result, run.result);
    // Each carriage return and line feed in a text is turned into a space, so a CR LF pair becomes
    // two spaces. Texts holding = or French quotes come back unchanged.
    EXPECT_EQ(back->errors,
              (QStringList{QStringLiteral("ERREUR : une  ligne coupée"), QStringLiteral("ERREUR : « é » error=2")}));
    EXPECT_EQ(back->moreErrors, 0);
    EXPECT_EQ(back->missingFolders,
              (QStringList{QStringLiteral("/media/disque été/"), QStringLiteral("/mnt/b error=3/")}));
    // Only last-run is left in the schedule folder, with no other file beside it.
    EXPECT_EQ(QDir(state.path() + QStringLiteral("/Kalpenor/schedule")).entryList(QDir::Files),
              QStringList{QStringLiteral("last-run")});

    // A run of countless errors keeps the first ones and their count.
    run.errors.clear();
    // With kRecordedErrors plus 250 errors, the record keeps the first kRecordedErrors of them and
    // stores 250 as moreErrors.
    for (int i = 0; i < MainFunctions::kRecordedErrors + 250; ++i)
        run.errors << QStringLiteral("ERREUR : %1").arg(i);
    ASSERT_TRUE(MainFunctions::WriteScheduledRun(run));
    const std::optional<MainFunctions::ScheduledRun> many = MainFunctions::ReadScheduledRun();
    ASSERT_TRUE(many);
    EXPECT_EQ(many->errors, run.errors.mid(0, MainFunctions::kRecordedErrors));
    EXPECT_EQ(many->moreErrors, 250);
}

// The last run that ended well survives runs that did not, so the warning counts from it.
TEST(Schedule, LastDoneOutlivesLaterFailures)
{
    QTemporaryDir state;
    EnvironmentOverride env;
    env.set("XDG_STATE_HOME", QFile::encodeName(state.path()));
    const QDateTime first(QDate(2026, 12, 1), QTime(21, 30, 5));
    using Result = MainFunctions::ScheduledRun::Result;
    const struct
    {
        Result result;
        QDateTime end;
        QDateTime lastDone;
    } rows[] = {
        {Result::Failed, first, QDateTime()},
        {Result::Done, first.addDays(1), first.addDays(1)},
        {Result::DoneWithErrors, first.addDays(2), first.addDays(1)},
        {Result::Failed, first.addDays(3), first.addDays(1)},
        {Result::Done, first.addDays(4), first.addDays(4)},
    };
    // Each run written here leaves lastDone unset, so the value read back must be carried over
    // from the stored record unless the run itself is Done. Failed and DoneWithErrors runs keep
    // the last Done end, and before any Done run the value stays null.
    for (const auto& row : rows) {
        MainFunctions::ScheduledRun run;
        run.end = row.end;
        run.result = row.result;
        ASSERT_TRUE(MainFunctions::WriteScheduledRun(run));
        const std::optional<MainFunctions::ScheduledRun> back = MainFunctions::ReadScheduledRun();
        ASSERT_TRUE(back);
        EXPECT_EQ(back->lastDone, row.lastDone) << row.end.toString(Qt::ISODate).toStdString();
    }
}

TEST(Schedule, OverdueAfterTwoPeriods)
{
    const QDateTime now(QDate(2026, 12, 14), QTime(12, 0));
    const SaveSchedule daily{SaveSchedule::Kind::Daily, 1, 21, 30};
    const SaveSchedule weekly{SaveSchedule::Kind::Weekly, 1, 21, 30};
    const SaveSchedule never;
    const struct
    {
        SaveSchedule schedule;
        QDateTime lastDone;
        QDateTime since;
        bool overdue;
    } rows[] = {
        {daily, now.addDays(-1), now.addDays(-30), false},
        {daily, now.addDays(-2), now.addDays(-30), false},
        {daily, now.addDays(-2).addSecs(-1), now.addDays(-30), true},
        {daily, QDateTime(), now.addDays(-1), false}, // just set, never run yet
        {daily, QDateTime(), now.addDays(-3), true},  // set long ago, never ended well
        {daily, now.addDays(-40), now.addDays(-1), false}, // changed yesterday: the old one's last save counts not
        {weekly, now.addDays(-13), now.addDays(-30), false},
        {weekly, now.addDays(-15), now.addDays(-30), true},
        {never, now.addDays(-100), now.addDays(-100), false},
        {daily, QDateTime(), QDateTime(), false},
    };
    // A save is overdue when its reference time lies more than two periods before now. For a daily
    // schedule, exactly two days is not yet overdue and one second more is. The reference is
    // lastDone, or since when since is later or lastDone is null. Never, and a pair of null times,
    // are not overdue.
    for (const auto& row : rows)
        EXPECT_EQ(MainFunctions::ScheduledSaveOverdue(row.schedule, row.lastDone, row.since, now), row.overdue)
            << row.lastDone.toString(Qt::ISODate).toStdString() << " " << row.since.toString(Qt::ISODate).toStdString();
}
