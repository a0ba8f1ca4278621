// The automatic save in the options tab: put in place from the window's settings file, shown again as the
// timer has it, the last run's result, and the warning at start when none has saved for too long.
#include "MainWindowFixture.h"
#include "engine/Schedule.h"
#include "engine/UndoRestore.h"
#include "util/MainMsg.h"
#include "util/SettingsPlace.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QTimeEdit>

#include <sys/stat.h>
#include <sys/time.h>

namespace {

using TestFiles::readAll;
using TestFiles::writeFile;

class ScheduleWindowTest : public MainWindowFixture
{
protected:
    ScheduleWindowTest()
    {
        // systemctl is a script of the test's: no user manager of the machine is ever touched.
        m_env.set("PATH", QFile::encodeName(m_bin.path()) + ':' + qgetenv("PATH"));
        m_env.set("FAKE_SYSTEMCTL_LOG", QFile::encodeName(m_bin.filePath("systemctl.log")));
        setManager(true);
        writeFile(m_bin.filePath("systemctl"), "#!/bin/sh\n"
                                               "echo \"$*\" >> \"$FAKE_SYSTEMCTL_LOG\"\n"
                                               "[ \"$2\" = is-system-running ] && echo \"$FAKE_SYSTEMCTL_STATE\"\n"
                                               "[ \"$FAKE_SYSTEMCTL_STATE\" = running ]\n");
        QFile::setPermissions(m_bin.filePath("systemctl"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        tabs()->setCurrentIndex(2);
    }

    void setManager(bool runs) { m_env.set("FAKE_SYSTEMCTL_STATE", runs ? "running" : "offline"); }
    QStringList systemctlCalls() const
    {
        return QString::fromUtf8(readAll(m_bin.filePath("systemctl.log"))).split('\n', Qt::SkipEmptyParts);
    }
    static QString unitFile(const char* name) { return MainFunctions::ScheduleUnitFolder() + '/' + name; }
    // What the user does: a choice in the list, the hour, then a moment's wait until the timer is put in place.
    void choose(const QString& choice, QTime time, bool wait = true)
    {
        auto* kind = child<QComboBox>("cbScheduleKind");
        const int index = kind->findText(choice);
        ASSERT_GE(index, 0) << choice.toStdString();
        kind->setCurrentIndex(index);
        if (time.isValid())
            child<QTimeEdit>("teScheduleTime")->setTime(time);
        if (wait)
            QTest::qWait(2000);
    }
    QString result() const { return child<QLabel>("lbScheduleResult")->text(); }

    QTemporaryDir m_bin;
    EnvironmentOverride m_env;
};

// Chosen, put in place for the window's settings file, shown again at the next start; Jamais takes it away.
TEST_F(ScheduleWindowTest, TheChoiceIsPutInPlaceFromTheSettingsFileAndShownAgain)
{
    child<QListWidget>("lbDirForSave")->addItem(path("Mes données"));
    choose("Chaque mercredi", QTime(6, 5));
    EXPECT_TRUE(readAll(unitFile("kalpenor-save.timer")).contains("\nOnCalendar=Wed *-*-* 06:05:00\n"));
    const QByteArray service = readAll(unitFile("kalpenor-save.service"));
    const QString settingsFile = SettingsPlace::current().settingsFile;
    EXPECT_TRUE(service.contains("/kalpenor-cli\" save --settings \"" + QFile::encodeName(settingsFile) +
                                 "\" --scheduled\n"))
        << service.toStdString();
    EXPECT_TRUE(systemctlCalls().contains("--user enable --now kalpenor-save.timer"));
    // The timer saves what the window shows: the settings file holds it already.
    EXPECT_TRUE(readAll(settingsFile).contains(QFile::encodeName(path("Mes données"))));
    EXPECT_TRUE(log.messages().contains("Sauvegarde automatique : Chaque semaine le mercredi à 06:05 (fichiers écrits "
                                        "dans « " +
                                        MainFunctions::ScheduleUnitFolder() + " »)"));
    EXPECT_TRUE(boxes.boxes().isEmpty());
    EXPECT_EQ(result(), "Aucune sauvegarde automatique pour l'instant");

    // Changed and the window closed at once: put in place before it goes.
    choose("Chaque jour", QTime(21, 30), false);
    restart();
    tabs()->setCurrentIndex(2);
    EXPECT_TRUE(readAll(unitFile("kalpenor-save.timer")).contains("\nOnCalendar=*-*-* 21:30:00\n"));
    EXPECT_EQ(child<QComboBox>("cbScheduleKind")->currentText(), "Chaque jour");
    EXPECT_EQ(child<QTimeEdit>("teScheduleTime")->time(), QTime(21, 30));
    EXPECT_TRUE(child<QTimeEdit>("teScheduleTime")->isEnabled());

    choose("Jamais", {});
    EXPECT_FALSE(QFileInfo::exists(unitFile("kalpenor-save.timer")));
    EXPECT_FALSE(QFileInfo::exists(unitFile("kalpenor-save.service")));
    EXPECT_TRUE(systemctlCalls().contains("--user disable --now kalpenor-save.timer"));
    EXPECT_TRUE(log.messages().contains("Sauvegarde automatique désactivée"));
}

// Without a user manager the files are written and the box says how to enable them.
TEST_F(ScheduleWindowTest, WithoutAUserManagerTheBoxTellsHowToEnableIt)
{
    setManager(false);
    choose("Chaque jour", QTime(21, 30));
    EXPECT_TRUE(QFileInfo::exists(unitFile("kalpenor-save.timer")));
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].caption, "Information");
    EXPECT_TRUE(boxes.boxes()[0].text.contains(
        "systemctl --user daemon-reload && systemctl --user enable --now kalpenor-save.timer"))
        << boxes.boxes()[0].text.toStdString();
}

// The last run's result under the choice, a few of its error lines; at start, a warning when the last save
// that ended well is older than two periods.
TEST_F(ScheduleWindowTest, TheLastRunIsShownAndAnOverdueScheduleWarnsAtStart)
{
    setManager(false);
    QString message;
    ASSERT_EQ(MainFunctions::ApplySchedule({MainFunctions::SaveSchedule::Kind::Daily, 1, 21, 30},
                                           QCoreApplication::applicationDirPath() + "/kalpenor-cli",
                                           SettingsPlace::current().settingsFile, &message),
              MainFunctions::ScheduleApplied::NoManager);
    const QDateTime now = QDateTime::currentDateTime();
    const timeval longAgo[2] = {{now.addDays(-30).toSecsSinceEpoch(), 0}, {now.addDays(-30).toSecsSinceEpoch(), 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(unitFile("kalpenor-save.timer")).constData(), longAgo), 0);
    MainFunctions::ScheduledRun run;
    run.end = now.addDays(-1);
    run.result = MainFunctions::ScheduledRun::Result::Failed;
    run.errors = {"ERREUR : un", "ERREUR : deux", "ERREUR : trois", "ERREUR : quatre", "ERREUR : cinq"};
    // A run that ended well five days ago, then this failed one: the record keeps the good one's end.
    MainFunctions::ScheduledRun good;
    good.end = now.addDays(-5);
    ASSERT_TRUE(MainFunctions::WriteScheduledRun(good));
    ASSERT_TRUE(MainFunctions::WriteScheduledRun(run));
    boxes.clear();
    restart();
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].caption, "Attention");
    EXPECT_EQ(boxes.boxes()[0].text,
              "ATTENTION : Aucune sauvegarde automatique n'a réussi depuis le " +
                  MainFunctions::FormatDateTime(good.end) +
                  " (Chaque jour à 21:30). L'onglet Options dit comment la dernière s'est terminée.");
    EXPECT_TRUE(log.messages().contains(boxes.boxes()[0].text));

    tabs()->setCurrentIndex(2);
    EXPECT_EQ(result(), "Dernière sauvegarde automatique : " + MainFunctions::FormatDateTime(run.end) +
                            ", échouée\nERREUR : un (… et 4 autres erreurs)");
}

// FIFOs in place of the files the window reads as it starts (the last run's record, the timer, a safety
// copy's manifest) never hold it: it comes up, with nothing to take back and no run shown, and the log says why.
TEST_F(ScheduleWindowTest, FifosInPlaceOfItsFilesNeverHoldTheStart)
{
    const QString copy = MainFunctions::UndoFolder() + "/20260101-120000-000";
    ASSERT_TRUE(QDir().mkpath(copy));
    ASSERT_TRUE(QDir().mkpath(MainFunctions::ScheduleUnitFolder()));
    const QString record = MainFunctions::ScheduledRunRecordPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(record).path()));
    for (const QString& file : {copy + "/manifest", record, unitFile("kalpenor-save.timer")})
        ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0) << file.toStdString();
    log.lines.clear();
    restart();
    EXPECT_FALSE(child<QAction>("pmmiUndoRestore")->isEnabled());
    tabs()->setCurrentIndex(2);
    EXPECT_EQ(result(), MainMsg::sScheduleNoRunYet.toString());
    for (const QString& file : {record, unitFile("kalpenor-save.timer")})
        EXPECT_FALSE(log.messages().filter(file).filter(MainMsg::sNotARegularFile.toString()).isEmpty())
            << file.toStdString() << '\n'
            << log.messages().join('\n').toStdString();
}

} // namespace
