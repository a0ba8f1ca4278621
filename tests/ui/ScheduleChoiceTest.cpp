/*
 * Tests the schedule choice widget on its own, without a main window. A schedule set from code
 * must come back unchanged from schedule() and must not emit scheduleChanged. The time edit is
 * enabled only when the kind is not Never. A change the user makes in the kind list emits the full
 * schedule, with the hour already set. showLastRun writes the end time, the outcome, the first
 * error with a count of the others, or a missing folder into the result label.
 */
#include "ui/ScheduleChoice.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTimeEdit>

using MainFunctions::SaveSchedule;

namespace {

// The default-constructed schedule comes first, then daily and weekly ones at edge hours
// (midnight, 23:59) and on days 1, 3 and 7.
const SaveSchedule kSchedules[] = {
    {},
    {SaveSchedule::Kind::Daily, 1, 21, 30},
    {SaveSchedule::Kind::Daily, 1, 0, 0},
    {SaveSchedule::Kind::Weekly, 1, 21, 30},
    {SaveSchedule::Kind::Weekly, 7, 23, 59},
    {SaveSchedule::Kind::Weekly, 3, 6, 5},
};

} // namespace

// What the options show is what they are given, without a word of change.
TEST(ScheduleChoice, ShowsWhatItIsGiven)
{
    ScheduleChoice choice;
    for (const SaveSchedule& schedule : kSchedules) {
        // A new spy on each pass, so a count of zero covers only this pass's setSchedule call.
        QSignalSpy changed(&choice, &ScheduleChoice::scheduleChanged);
        choice.setSchedule(schedule);
        EXPECT_EQ(choice.schedule(), schedule) << MainFunctions::ScheduleText(schedule).toStdString();
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(choice.findChild<QTimeEdit*>("teScheduleTime")->isEnabled(),
                  schedule.kind != SaveSchedule::Kind::Never);
    }
}

TEST(ScheduleChoice, UserChoiceIsSignalled)
{
    ScheduleChoice choice;
    QSignalSpy changed(&choice, &ScheduleChoice::scheduleChanged);
    // The time is set before the kind, so the last emitted schedule already carries 07:15.
    choice.findChild<QTimeEdit*>("teScheduleTime")->setTime(QTime(7, 15));
    auto* kind = choice.findChild<QComboBox*>("cbScheduleKind");
    EXPECT_EQ(kind->itemText(1), QStringLiteral("Chaque jour"));
    // Item 4 is "Chaque mercredi". Its emitted schedule is Weekly with day 3, so day numbers here
    // are not list indexes.
    kind->setCurrentIndex(4);
    EXPECT_EQ(kind->currentText(), QStringLiteral("Chaque mercredi"));
    ASSERT_FALSE(changed.isEmpty());
    // The last emission is the one checked, because the time change may also have emitted; the
    // first argument is unwrapped from its QVariant.
    const SaveSchedule last = changed.last().at(0).value<SaveSchedule>();
    EXPECT_EQ(last, (SaveSchedule{SaveSchedule::Kind::Weekly, 3, 7, 15}));
    EXPECT_EQ(MainFunctions::ScheduleText(last), QStringLiteral("Chaque semaine le mercredi à 07:15"));
}

TEST(ScheduleChoice, ShowsTheLastRun)
{
    ScheduleChoice choice;
    auto* label = choice.findChild<QLabel*>("lbScheduleResult");
    EXPECT_EQ(label->text(), QStringLiteral("Aucune sauvegarde automatique pour l'instant"));
    MainFunctions::ScheduledRun run;
    run.end = QDateTime(QDate(2026, 12, 14), QTime(21, 30, 5));
    run.result = MainFunctions::ScheduledRun::Result::Failed;
    run.errors = {QStringLiteral("ERREUR : Impossible de créer le dossier de destination")};
    choice.showLastRun(run);
    EXPECT_EQ(label->text(), QStringLiteral("Dernière sauvegarde automatique : 14/12/2026 21:30:05, échouée\n"
                                            "ERREUR : Impossible de créer le dossier de destination"));
    // However many more, the label keeps its two lines; the tooltip has them.
    run.errors << QStringLiteral("ERREUR : deux") << QStringLiteral("ERREUR : trois");
    // The count is the extra listed errors plus moreErrors: 2 + 10 = 12 in "(… et 12 autres
    // erreurs)".
    run.moreErrors = 10;
    choice.showLastRun(run);
    EXPECT_EQ(label->text(), QStringLiteral("Dernière sauvegarde automatique : 14/12/2026 21:30:05, échouée\n"
                                            "ERREUR : Impossible de créer le dossier de destination "
                                            "(… et 12 autres erreurs)"));
    EXPECT_EQ(label->toolTip().count(u'\n'), 2);
    // A save that ended well without a listed folder names it.
    run.result = MainFunctions::ScheduledRun::Result::Done;
    // Errors and their count are reset, so only the missing-folder line follows the status line.
    run.errors.clear();
    run.moreErrors = 0;
    run.missingFolders = {QStringLiteral("/media/disque/")};
    choice.showLastRun(run);
    EXPECT_EQ(label->text(), QStringLiteral("Dernière sauvegarde automatique : 14/12/2026 21:30:05, terminée\n"
                                            "Dossier absent, non sauvegardé : /media/disque/"));
}
