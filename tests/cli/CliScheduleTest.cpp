/*
 * Drives kalpenor-cli schedule and save --scheduled in a private setup. Config, state and data
 * folders lie in a temporary folder, the session bus points at a socket that does not exist, and a
 * shell script named systemctl comes first on PATH. That script logs each call and acts as a user
 * manager that either runs or does not. The tests read the unit files the tool writes, parse
 * ExecStart as systemd would with execWords and run that command themselves. They read the calls
 * log to see what was asked of systemctl, and use status to read back the schedule, the next
 * planned save and the record the last scheduled save left.
 */
#include "CliRun.h"
#include "EnvironmentOverride.h"
#include "PrivateRuntimeDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

using TestFiles::readAll;
using TestFiles::writeFile;

// What systemd does to one quoted word of ExecStart= (as far as the service's command uses it).
QStringList execWords(const QByteArray& line)
{
    // Splits at spaces outside quotes. A double quote toggles quoting and is dropped, and a
    // backslash takes the next character as it is, or after x two hex digits as one byte. A
    // doubled % or $ stands for one. For example "/a b/c" $$HOME gives /a b/c and $HOME.
    QStringList words;
    QByteArray word;
    bool inWord = false;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (!quoted && c == ' ') {
            if (inWord)
                words << QString::fromLocal8Bit(word);
            word.clear();
            inWord = false;
            continue;
        }
        // A quote also starts a word, so "" on its own yields an empty word.
        inWord = true;
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && i + 1 < line.size()) {
            const char e = line[++i];
            if (e == 'x') {
                word += char(line.mid(i + 1, 2).toInt(nullptr, 16));
                i += 2;
            } else {
                word += e;
            }
        } else if ((c == '%' || c == '$') && i + 1 < line.size() && line[i + 1] == c) {
            word += c;
            ++i;
        } else {
            word += c;
        }
    }
    if (inWord)
        words << QString::fromLocal8Bit(word);
    return words;
}

// Each test has its own work folder and environment; m_work is declared first, so it is built
// before and removed after the two other members.
class CliSchedule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        // The units then land in config/systemd/user, which unitFolder names.
        m_env.set("XDG_CONFIG_HOME", QFile::encodeName(m_work.filePath("config")));
        m_env.set("XDG_STATE_HOME", QFile::encodeName(m_work.filePath("state")));
        // No desktop: a notification must not wait for one.
        m_env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(m_work.filePath("no-bus")));
        // systemctl is a script of the test's: no user manager of the machine is ever touched.
        m_env.set("PATH", QFile::encodeName(m_work.filePath("bin")) + ':' + qgetenv("PATH"));
        // The fake systemctl appends each call's arguments to this log, one line per call.
        m_env.set("FAKE_SYSTEMCTL_LOG", QFile::encodeName(m_work.filePath("systemctl.log")));
        // Tests start with no running manager; those that need one call setManager(true).
        setManager(false);
        // $2 is the verb, since the tool passes --user first. is-system-running prints the state
        // and succeeds only when it is running, and show prints a fixed instant. Any call other
        // than is-system-running ends with a bus error unless the manager runs.
        writeFile(m_work.filePath("bin/systemctl"), "#!/bin/sh\n"
                                                    "echo \"$*\" >> \"$FAKE_SYSTEMCTL_LOG\"\n"
                                                    "case \"$2\" in\n"
                                                    "is-system-running) echo \"$FAKE_SYSTEMCTL_STATE\";\n"
                                                    "  [ \"$FAKE_SYSTEMCTL_STATE\" = running ]; exit $? ;;\n"
                                                    "show) echo @1797012000 ;;\n"
                                                    "esac\n"
                                                    "[ \"$FAKE_SYSTEMCTL_STATE\" = running ] || {\n"
                                                    "  echo 'Failed to connect to bus' >&2; exit 1; }\n");
        // The script must be executable to be found on PATH and run.
        ASSERT_TRUE(QFile::setPermissions(m_work.filePath("bin/systemctl"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // A minimal settings file, since --settings must name a readable file.
        writeFile(m_work.filePath("Kalpenor.ini"), "[Main]\n");
    }

    // The script reads this variable at each call, so the state can change between runs of the
    // tool.
    void setManager(bool runs) { m_env.set("FAKE_SYSTEMCTL_STATE", runs ? "running" : "offline"); }
    QString unitFolder() const { return m_work.filePath("config/systemd/user"); }
    QString unitFile(const char* name) const { return unitFolder() + '/' + QLatin1String(name); }
    QStringList systemctlCalls() const
    {
        // Gives one entry per call, holding the arguments as the script echoed them, for example
        // --user daemon-reload.
        return QString::fromUtf8(readAll(m_work.filePath("systemctl.log"))).split('\n', Qt::SkipEmptyParts);
    }
    QByteArray execStart() const
    {
        // Returns what follows the ten characters of ExecStart= on that line, or an empty array
        // when the service has no such line.
        for (const QByteArray& line : readAll(unitFile("kalpenor-save.service")).split('\n'))
            if (line.startsWith("ExecStart="))
                return line.mid(10);
        return {};
    }

    QTemporaryDir m_work;
    EnvironmentOverride m_env;
    PrivateRuntimeDir m_runtime;
};

TEST_F(CliSchedule, UsageErrors)
{
    const QString settings = m_work.filePath("Kalpenor.ini");
    // Refused in turn: no mode, an unknown mode, no time, hour 24, minute 60 and a time without a
    // colon. Also refused: two times, an empty settings path, a missing settings file, a folder
    // given as settings, weekly without a day, an unknown day, and extra words after off or
    // status.
    const QList<QStringList> wrong = {
        {"schedule"},
        {"schedule", "hourly", "21:30", "--settings", settings},
        {"schedule", "daily", "--settings", settings},
        {"schedule", "daily", "24:00", "--settings", settings},
        {"schedule", "daily", "21:60", "--settings", settings},
        {"schedule", "daily", "21h30", "--settings", settings},
        {"schedule", "daily", "21:30", "22:30", "--settings", settings},
        {"schedule", "daily", "21:30", "--settings", ""},
        {"schedule", "daily", "21:30", "--settings", m_work.filePath("missing.ini")},
        {"schedule", "daily", "21:30", "--settings", m_work.path()},
        {"schedule", "weekly", "21:30", "--settings", settings},
        {"schedule", "weekly", "funday", "21:30", "--settings", settings},
        {"schedule", "off", "now"},
        {"schedule", "status", "now"},
        {"schedule", "status", "--frequency"},
    };
    for (const QStringList& args : wrong) {
        const ToolRun run = cli(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("Utilisation")) << args.join(' ').toStdString();
    }
    // Every refusal comes before any unit is written or systemctl is called.
    EXPECT_FALSE(QFileInfo::exists(unitFolder()));
    EXPECT_TRUE(systemctlCalls().isEmpty());
}

TEST_F(CliSchedule, WeeklyTakesFrenchAndEnglishDays)
{
    // Days in French or English, in any case, in full or as three letters, map to systemd's
    // three-letter names.
    const struct
    {
        const char* day;
        const char* calendar;
    } rows[] = {
        {"lundi", "Mon"}, {"Mardi", "Tue"},  {"mer", "Wed"}, {"thursday", "Thu"},
        {"VEN", "Fri"},   {"samedi", "Sat"}, {"sun", "Sun"},
    };
    for (const auto& row : rows) {
        const ToolRun run =
            cli({"schedule", "weekly", row.day, "07:05", "--settings", m_work.filePath("Kalpenor.ini")});
        EXPECT_EQ(run.exitCode, 1) << row.day << run.err.toStdString(); // written, no manager to enable it
        // The timer's calendar puts the day before a daily date pattern and gives the time with
        // seconds.
        EXPECT_TRUE(readAll(unitFile("kalpenor-save.timer"))
                        .contains(QByteArray("\nOnCalendar=") + row.calendar + " *-*-* 07:05:00\n"))
            << row.day;
    }
}

// Without a user manager the units are still written, the user is told plainly how to enable them, and
// systemd takes them as they are, from a program and a settings file whose names hold spaces, % and $.
TEST_F(CliSchedule, NoManagerWritesUnitsSystemdAccepts)
{
    // Spaces, % and $ would be split or expanded by systemd in ExecStart unless the tool quotes
    // and escapes them.
    const QString tools = m_work.filePath("Mes outils 100% $HOME");
    ASSERT_TRUE(QDir().mkpath(tools));
    const QString program = tools + "/kalpenor-cli";
    // A copy of the tool in that folder, so the program path in ExecStart holds those characters.
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/kalpenor-cli", program));
    // %n and ${USER} are specifiers systemd would expand if left as they are.
    const QString settings = m_work.filePath("réglages %n ${USER}.ini");
    writeFile(settings, "[Main]\n");

    QProcess p;
    p.setProgram(program);
    p.setArguments({"schedule", "daily", "21:30", "--settings", settings});
    p.start();
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Without a manager the units are written but not enabled, so the run ends with 1 and prints
    // the command that enables them.
    EXPECT_EQ(p.exitCode(), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("Aucun gestionnaire systemd de l'utilisateur ne fonctionne")) << out.toStdString();
    EXPECT_TRUE(out.contains("systemctl --user enable --now kalpenor-save.timer")) << out.toStdString();

    // Read back as systemd would read it, ExecStart gives the exact program and settings paths,
    // with --scheduled last.
    EXPECT_EQ(execWords(execStart()), (QStringList{program, "save", "--settings", settings, "--scheduled"}));
    // Persistent=true has systemd catch up a missed time, and the Install section lets enable hook
    // the timer into timers.target.
    EXPECT_TRUE(readAll(unitFile("kalpenor-save.timer")).contains("\nPersistent=true\n"));
    EXPECT_TRUE(readAll(unitFile("kalpenor-save.timer")).contains("\n[Install]\nWantedBy=timers.target\n"));
    QProcess verify;
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start("systemd-analyze",
                 {"--user", "verify", unitFile("kalpenor-save.timer"), unitFile("kalpenor-save.service")});
    // If systemd-analyze cannot be started, the check is skipped.
    if (verify.waitForStarted()) {
        verify.waitForFinished(60000);
        EXPECT_EQ(verify.exitCode(), 0) << verify.readAll().toStdString();
    }

    // status still works without a manager: it says the timer is not enabled and suggests a
    // command with daemon-reload first.
    const ToolRun status = cli({"schedule", "status"});
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_TRUE(status.out.contains("Sauvegarde automatique : Chaque jour à 21:30\n")) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains("Réglages : " + settings + "\n")) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains("Prochaine sauvegarde : ")) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains("Pas activée")) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains("systemctl --user daemon-reload && systemctl --user enable --now "
                                    "kalpenor-save.timer"))
        << status.out.toStdString();
}

TEST_F(CliSchedule, ManagerEnablesTheTimerAndOffLeavesNothing)
{
    setManager(true);
    // With a manager, scheduling reloads it and enables and starts the timer in the same run,
    // ending with 0.
    ToolRun run = cli({"schedule", "weekly", "dimanche", "08:00", "--settings", m_work.filePath("Kalpenor.ini")});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    QStringList calls = systemctlCalls();
    EXPECT_TRUE(calls.contains("--user daemon-reload")) << calls.join('|').toStdString();
    EXPECT_TRUE(calls.contains("--user enable --now kalpenor-save.timer")) << calls.join('|').toStdString();

    run = cli({"schedule", "status"});
    EXPECT_TRUE(run.out.contains("Chaque semaine le dimanche à 08:00")) << run.out.toStdString();
    // The fake show answers with this instant; status must print it in local time in this format.
    const QString planned = QDateTime::fromSecsSinceEpoch(1797012000).toString("dd/MM/yyyy HH:mm:ss");
    EXPECT_TRUE(run.out.contains("Prochaine sauvegarde : " + planned)) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("Pas activée")) << run.out.toStdString();

    // As enable leaves it: the link in the wants folder must go too.
    ASSERT_TRUE(QDir().mkpath(unitFolder() + "/timers.target.wants"));
    // Made by hand, since the fake systemctl creates no link.
    ASSERT_EQ(::symlink("../kalpenor-save.timer",
                        QFile::encodeName(unitFolder() + "/timers.target.wants/kalpenor-save.timer").constData()),
              0);
    // off asks systemctl to disable and stop the timer, removes both units and the link, and
    // leaves the empty wants folder in place.
    run = cli({"schedule", "off"});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    calls = systemctlCalls();
    EXPECT_TRUE(calls.contains("--user disable --now kalpenor-save.timer")) << calls.join('|').toStdString();
    EXPECT_EQ(QDir(unitFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{"timers.target.wants"});
    EXPECT_TRUE(QDir(unitFolder() + "/timers.target.wants")
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                    .isEmpty());
    run = cli({"schedule", "status"});
    EXPECT_TRUE(run.out.startsWith("Sauvegarde automatique : Jamais\n")) << run.out.toStdString();
}

TEST_F(CliSchedule, OffWithoutManagerStillRemovesTheUnits)
{
    // Without a manager the units are still written, and off must remove them even though
    // systemctl fails.
    ToolRun run = cli({"schedule", "daily", "06:00", "--settings", m_work.filePath("Kalpenor.ini")});
    ASSERT_TRUE(QFileInfo::exists(unitFile("kalpenor-save.timer")));
    run = cli({"schedule", "off"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(QDir(unitFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
}

// off ends well once the units are gone, whatever stood where a link of theirs would be.
TEST_F(CliSchedule, OffThatRemovedTheUnitsEndsWell)
{
    // The same steps run once without and once with a manager, sharing one work folder.
    for (const bool manager : {false, true}) {
        SCOPED_TRACE(manager ? "with a user manager" : "without a user manager");
        setManager(manager);
        ToolRun run = cli({"schedule", "daily", "06:00", "--settings", m_work.filePath("Kalpenor.ini")});
        ASSERT_TRUE(QFileInfo::exists(unitFile("kalpenor-save.timer"))) << run.err.toStdString();
        // A file where the folder of the timer's link would be: no link can be there.
        QDir(unitFolder() + "/timers.target.wants").removeRecursively();
        writeFile(unitFolder() + "/timers.target.wants", "");

        run = cli({"schedule", "off"});

        // off still succeeds when the link's folder is a plain file.
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(unitFile("kalpenor-save.timer")));
        EXPECT_FALSE(QFileInfo::exists(unitFile("kalpenor-save.service")));
        // Removing the file lets the next pass start the way the first one did.
        QFile::remove(unitFolder() + "/timers.target.wants");
    }
}

// Each scheduled save leaves how it ended, its error lines with it, and status tells it.
TEST_F(CliSchedule, ScheduledSaveRecordsItsEnd)
{
    writeFile(m_work.filePath("src/a.txt"), "alpha");
    writeFile(m_work.filePath("not-a-folder"), "x");
    // A save that succeeds, one whose destination lies under a plain file, and one whose name is
    // refused; the last two must be recorded as failed.
    const struct
    {
        QStringList args;
        const char* result;
        bool hasError;
    } rows[] = {
        {{"--dest", m_work.filePath("saves"), "--dir", m_work.filePath("src")}, "terminée", false},
        {{"--dest", m_work.filePath("not-a-folder/saves"), "--dir", m_work.filePath("src")}, "échouée", true},
        {{"--dest", m_work.filePath("saves"), "--name", "a=b", "--dir", m_work.filePath("src")}, "échouée", true},
    };
    for (const auto& row : rows) {
        // Each save runs as the timer would run it, with --scheduled, so it leaves the record that
        // status reads.
        const ToolRun save = cli(QStringList{"save"} + row.args + QStringList{"--scheduled"});
        const ToolRun status = cli({"schedule", "status"});
        // The record's time may or may not show seconds; the outcome ends the line.
        EXPECT_TRUE(status.out.contains(QRegularExpression(
            QStringLiteral("Dernière sauvegarde automatique : \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d(:\\d\\d)?, ") +
            row.result + "\n")))
            << status.out.toStdString() << save.out.toStdString();
        // Error lines follow, indented by two spaces, only after a failed save.
        EXPECT_EQ(status.out.contains(QRegularExpression("\n  .*ERREUR")), row.hasError) << status.out.toStdString();
        EXPECT_FALSE(status.out.contains("ERREUR : ERREUR")) << status.out.toStdString(); // said once
    }
}

// An automatic save made while a listed folder was gone (an external disk unplugged) lacks that folder's data:
// it prunes none of the older saves that hold it, its log and its record name the folder.
TEST_F(CliSchedule, ASaveThatMissedAFolderPrunesNothingAndSaysWhich)
{
    writeFile(m_work.filePath("src/a.txt"), "alpha");
    writeFile(m_work.filePath("disque/b.txt"), "beta");
    const QString disk = m_work.filePath("disque");
    // --keep 1 alone would leave only the newest save after each run.
    const QStringList args{"save",
                           "--dest",
                           m_work.filePath("saves"),
                           "--dir",
                           m_work.filePath("src"),
                           "--dir",
                           disk,
                           "--keep",
                           "1",
                           "--no-trash",
                           "--scheduled"};
    // Counts saves by their descriptor files.
    const auto saves = [&] { return QDir(m_work.filePath("saves")).entryList({"*.ini"}, QDir::Files).size(); };
    ASSERT_EQ(cli(args).exitCode, 0);
    ASSERT_EQ(saves(), 1);

    ASSERT_TRUE(QDir(disk).removeRecursively());
    const QString missingLine = "Dossier absent, non sauvegardé : " + disk + "/";
    // Two runs with the folder gone: each ends with 0, names the missing folder and prunes
    // nothing, so the count goes from 1 to 2, then to 3.
    for (int i = 0; i < 2; ++i) {
        const ToolRun save = cli(args);
        EXPECT_EQ(save.exitCode, 0) << save.err.toStdString();
        EXPECT_TRUE(save.out.contains(missingLine)) << save.out.toStdString();
        EXPECT_TRUE(save.out.contains("Aucune ancienne sauvegarde effacée : dossier(s) absent(s) de cette "
                                      "sauvegarde : « " +
                                      disk + "/ »"))
            << save.out.toStdString();
        EXPECT_EQ(saves(), 2 + i);
    }
    const ToolRun status = cli({"schedule", "status"});
    // The record of a finished save still carries the missing-folder line, indented beneath it.
    EXPECT_TRUE(status.out.contains(", terminée\n  " + missingLine + "\n")) << status.out.toStdString();

    // The disk back: the save is whole again, and the older ones go.
    writeFile(m_work.filePath("disque/b.txt"), "beta");
    // With the folder back, --keep 1 prunes all three older saves at once and the record no longer
    // mentions a missing folder.
    const ToolRun whole = cli(args);
    EXPECT_FALSE(whole.out.contains("Dossier absent")) << whole.out.toStdString();
    EXPECT_EQ(saves(), 1);
    EXPECT_FALSE(cli({"schedule", "status"}).out.contains("Dossier absent"));
}

// The service's command, run as systemd would run it: the save the window's settings describe, the saves of
// that name beyond the count kept go to the trash, and each run leaves its record; a failed run too.
TEST_F(CliSchedule, TheServiceMakesTheSettingsSaveKeepsTheNewestAndRecordsEachRun)
{
    // Pruned saves go to the trash under this data folder, as data/Trash/files shows below.
    m_env.set("XDG_DATA_HOME", QFile::encodeName(m_work.filePath("data")));
    writeFile(m_work.filePath("Mes données/été.txt"), "alpha");
    // The settings use a byte order mark and CRLF lines, and give a save name, a destination, two
    // saves to keep and a single folder to save.
    writeFile(m_work.filePath("Mes réglages.ini"),
              "\xEF\xBB\xBF[Main]\r\nFormVersion=0\r\neNameForSave_Text=Soirée\r\neDirDestinationSave_Text=" +
                  QFile::encodeName(m_work.filePath("saves")) + "\r\nseKeepSaves_Value=2\r\n\r\n"
                  "[Main\\lbDirForSave_Items]\r\nCount=1\r\nItem0=" +
                  QFile::encodeName(m_work.filePath("Mes données")) + "\r\n");
    // Exit code 1: the units are written, but there is no manager to enable them.
    ASSERT_EQ(cli({"schedule", "daily", "21:30", "--settings", m_work.filePath("Mes réglages.ini")}).exitCode, 1);
    const QStringList words = execWords(execStart());
    ASSERT_GE(words.size(), 1);
    // Runs the parsed ExecStart words with no input and with output and errors merged, as a
    // service without a terminal would run them.
    const auto runService = [&] {
        QProcess p;
        p.setProgram(words.first());
        p.setArguments(words.mid(1));
        p.setStandardInputFile(QProcess::nullDevice());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start();
        EXPECT_TRUE(p.waitForFinished(60000));
        return QString::fromUtf8(p.readAll());
    };
    const auto saves = [&] {
        return QDir(m_work.filePath("saves")).entryList({"Soirée-*.ini"}, QDir::Files, QDir::Name);
    };

    // made collects each name the first time it appears. Each run adds one save and names sort by
    // time, so made ends up in creation order.
    QStringList made;
    for (int i = 0; i < 3; ++i) {
        const QString out = runService();
        const QStringList now = saves();
        for (const QString& name : now)
            if (!made.contains(name))
                made << name;
        // Two saves are kept: after each run the count is 1, then 2, then min(3, 2) = 2.
        EXPECT_EQ(now.size(), qMin(i + 1, 2)) << out.toStdString();
    }
    ASSERT_EQ(made.size(), 3);
    // The oldest went whole to the trash; the two newest stay.
    EXPECT_EQ(saves(), made.mid(1));
    EXPECT_TRUE(QFileInfo::exists(m_work.filePath("data/Trash/files/") + made.first()));
    ToolRun status = cli({"schedule", "status"});
    EXPECT_TRUE(status.out.contains("Réglages : " + m_work.filePath("Mes réglages.ini"))) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains(QRegularExpression(", terminée\n"))) << status.out.toStdString();

    // The destination turned into a file: the run fails, nothing is pruned, the record says why.
    QDir(m_work.filePath("saves")).removeRecursively();
    writeFile(m_work.filePath("saves"), "x");
    runService();
    status = cli({"schedule", "status"});
    // The failure is recorded with an indented error line beneath it.
    EXPECT_TRUE(status.out.contains(QRegularExpression(", échouée\n  .* : ERREUR : "))) << status.out.toStdString();

    // The settings file gone: nobody sees the terminal, the record says why.
    ASSERT_TRUE(QFile::remove(m_work.filePath("Mes réglages.ini")));
    runService();
    status = cli({"schedule", "status"});
    // Even the settings check fails into the record, naming the file between French quotes.
    EXPECT_TRUE(status.out.contains(", échouée\n  ERREUR : --settings : « " + m_work.filePath("Mes réglages.ini") +
                                    " » n'est pas un fichier de réglages lisible\n"))
        << status.out.toStdString();
}

} // namespace
