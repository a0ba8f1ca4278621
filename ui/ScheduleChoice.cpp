/*
 * Lets the user pick when the automatic save runs and shows how the last run ended. The combo's
 * index encodes the kind and the day: 0 never, 1 daily, 2 to 8 for days 1 to 7. schedule() and
 * setSchedule() convert between that index and a SaveSchedule. User edits emit scheduleChanged
 * through emitChanged, which m_setting silences while setSchedule fills the controls.
 */
#include "ScheduleChoice.h"

#include "engine/Reporting.h"
#include "util/MainMsg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimeEdit>
#include <QVBoxLayout>

using MainFunctions::SaveSchedule;

namespace {
// Under the result, the first error line (and how many more): the tab keeps its height whatever the run had.
constexpr qsizetype kErrorLinesShown = 1;

// The choices in the list: Jamais, Chaque jour, then Chaque lundi to Chaque dimanche.
constexpr int kDailyIndex = 1;
constexpr int kFirstWeeklyIndex = 2;
} // namespace

ScheduleChoice::ScheduleChoice(QWidget* parent)
    : QWidget(parent)
    , cbScheduleKind(new QComboBox(this))
    , teScheduleTime(new QTimeEdit(this))
    , lbScheduleResult(new QLabel(this))
{
    setObjectName(QStringLiteral("ScheduleChoice"));
    cbScheduleKind->setObjectName(QStringLiteral("cbScheduleKind"));
    teScheduleTime->setObjectName(QStringLiteral("teScheduleTime"));
    lbScheduleResult->setObjectName(QStringLiteral("lbScheduleResult"));
    // Centred, never wider than the tab would be without it: a long path in an error line is cut at the
    // tab's edge, and the tooltip has every line whole.
    lbScheduleResult->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lbScheduleResult->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cbScheduleKind->addItems({MainMsg::sScheduleNever.toString(), MainMsg::sScheduleChoiceDaily.toString()});
    for (int day = 1; day <= 7; ++day)
        cbScheduleKind->addItem(MainMsg::Format(MainMsg::sScheduleChoiceWeekly, {MainFunctions::ScheduleDayName(day)}));
    teScheduleTime->setDisplayFormat(QStringLiteral("HH:mm"));
    // The time shown until setSchedule gives another.
    teScheduleTime->setTime(QTime(21, 30));

    // "Sauvegarde automatique : [Chaque lundi] à [21:30]" on one line, and the last run's result.
    auto* label = new QLabel(MainMsg::sScheduleChoiceLabel.toString(), this);
    label->setBuddy(cbScheduleKind);
    auto* at = new QLabel(MainMsg::sScheduleChoiceAt.toString(), this);
    at->setBuddy(teScheduleTime);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(label);
    row->addWidget(cbScheduleKind);
    row->addWidget(at);
    row->addWidget(teScheduleTime);
    row->addStretch();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row);
    column->addWidget(lbScheduleResult);
    // The result line reads "no run yet" until a run is shown, and the time is disabled while the
    // first choice is selected.
    showLastRun(std::nullopt);
    updateEnabled();

    // The signals are connected only after the controls are set up, so the setup above emits
    // nothing.
    connect(cbScheduleKind, &QComboBox::currentIndexChanged, this, [this] {
        updateEnabled();
        emitChanged();
    });
    connect(teScheduleTime, &QTimeEdit::timeChanged, this, &ScheduleChoice::emitChanged);
}

SaveSchedule ScheduleChoice::schedule() const
{
    SaveSchedule schedule;
    const int index = cbScheduleKind->currentIndex();
    // Index 0, or -1 for an empty list, gives a default-constructed schedule.
    if (index < kDailyIndex)
        return schedule;
    schedule.kind = index == kDailyIndex ? SaveSchedule::Kind::Daily : SaveSchedule::Kind::Weekly;
    schedule.hour = teScheduleTime->time().hour();
    schedule.minute = teScheduleTime->time().minute();
    if (schedule.kind == SaveSchedule::Kind::Weekly)
        schedule.day = index - kFirstWeeklyIndex + 1;
    return schedule;
}

void ScheduleChoice::setSchedule(const SaveSchedule& schedule)
{
    m_setting = true;
    switch (schedule.kind) {
    case SaveSchedule::Kind::Never:
        cbScheduleKind->setCurrentIndex(0);
        break;
    case SaveSchedule::Kind::Daily:
        cbScheduleKind->setCurrentIndex(kDailyIndex);
        break;
    case SaveSchedule::Kind::Weekly:
        // The day is clamped into 1 to 7: day 0 selects index 2 and day 9 index 8.
        cbScheduleKind->setCurrentIndex(kFirstWeeklyIndex + qBound(1, schedule.day, 7) - 1);
        break;
    }
    // With no schedule, the time shown is left as it was.
    if (schedule.kind != SaveSchedule::Kind::Never)
        teScheduleTime->setTime(QTime(schedule.hour, schedule.minute));
    // The flag is cleared before updateEnabled, which only enables or disables and emits nothing.
    m_setting = false;
    updateEnabled();
}

void ScheduleChoice::showLastRun(const std::optional<MainFunctions::ScheduledRun>& run)
{
    if (!run) {
        lbScheduleResult->setText(MainMsg::sScheduleNoRunYet.toString());
        lbScheduleResult->setToolTip(QString());
        return;
    }
    QString text = MainMsg::Format(MainMsg::sScheduleLastRun, {MainFunctions::FormatDateTime(run->end),
                                                               MainFunctions::ScheduledResultText(run->result)});
    for (const QString& folder : run->missingFolders)
        text += u'\n' + MainMsg::Format(MainMsg::sFolderMissing, {folder});
    // For example, 5 errors and 2 more beyond the list show one line followed by a count of 6.
    const qsizetype shown = qMin<qsizetype>(run->errors.size(), kErrorLinesShown);
    for (qsizetype i = 0; i < shown; ++i)
        text += u'\n' + run->errors.at(i);
    if (const qsizetype more = run->errors.size() - shown + run->moreErrors; more > 0)
        text += u' ' + MainMsg::Format(MainMsg::sScheduleMoreErrors, {QString::number(more)});
    lbScheduleResult->setText(text);
    // The tooltip lists every error line kept, not just those shown.
    lbScheduleResult->setToolTip(run->errors.join(u'\n'));
}

void ScheduleChoice::updateEnabled()
{
    // The time matters only for a daily or weekly choice.
    teScheduleTime->setEnabled(cbScheduleKind->currentIndex() >= kDailyIndex);
}

void ScheduleChoice::emitChanged()
{
    if (!m_setting)
        Q_EMIT scheduleChanged(schedule());
}
