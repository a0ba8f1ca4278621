#include "ScheduleChoice.h"

#include "engine/Reporting.h"
#include "util/MainMsg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimeEdit>

using MainFunctions::SaveSchedule;

namespace {
constexpr qsizetype kErrorLinesShown = 3;
}

ScheduleChoice::ScheduleChoice(QWidget* parent)
    : QWidget(parent)
    , cbScheduleKind(new QComboBox(this))
    , cbScheduleDay(new QComboBox(this))
    , teScheduleTime(new QTimeEdit(this))
    , lbScheduleResult(new QLabel(this))
{
    setObjectName(QStringLiteral("ScheduleChoice"));
    cbScheduleKind->setObjectName(QStringLiteral("cbScheduleKind"));
    cbScheduleDay->setObjectName(QStringLiteral("cbScheduleDay"));
    teScheduleTime->setObjectName(QStringLiteral("teScheduleTime"));
    lbScheduleResult->setObjectName(QStringLiteral("lbScheduleResult"));
    // One line each, centred; never wider than the tab would be without it: a long path in an error line is
    // cut at the tab's edge, and the tooltip has it whole.
    lbScheduleResult->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lbScheduleResult->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cbScheduleKind->addItems({MainMsg::sScheduleNever.toString(), MainMsg::sScheduleChoiceDaily.toString(),
                              MainMsg::sScheduleChoiceWeekly.toString()});
    for (int day = 1; day <= 7; ++day)
        cbScheduleDay->addItem(MainFunctions::ScheduleDayName(day));
    teScheduleTime->setDisplayFormat(QStringLiteral("HH:mm"));
    teScheduleTime->setTime(QTime(21, 30));

    // "Sauvegarde automatique : [Chaque semaine]" and under the choice "le [lundi] à [21:30]", the day only
    // for a weekly one: the group keeps the options tab's width.
    auto* label = new QLabel(MainMsg::sScheduleChoiceLabel.toString(), this);
    label->setBuddy(cbScheduleKind);
    lbScheduleDay = new QLabel(MainMsg::sScheduleChoiceDay.toString(), this);
    lbScheduleDay->setBuddy(cbScheduleDay);
    auto* at = new QLabel(MainMsg::sScheduleChoiceAt.toString(), this);
    at->setBuddy(teScheduleTime);
    auto* when = new QHBoxLayout;
    when->addWidget(lbScheduleDay);
    when->addWidget(cbScheduleDay);
    when->addWidget(at);
    when->addWidget(teScheduleTime);
    when->addStretch();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(0, 1);
    grid->addWidget(label, 0, 1);
    grid->addWidget(cbScheduleKind, 0, 2);
    grid->addLayout(when, 1, 2);
    grid->setColumnStretch(3, 1);
    grid->addWidget(lbScheduleResult, 2, 0, 1, 4);
    showLastRun(std::nullopt);
    updateEnabled();

    connect(cbScheduleKind, &QComboBox::currentIndexChanged, this, [this] {
        updateEnabled();
        emitChanged();
    });
    connect(cbScheduleDay, &QComboBox::currentIndexChanged, this, &ScheduleChoice::emitChanged);
    connect(teScheduleTime, &QTimeEdit::timeChanged, this, &ScheduleChoice::emitChanged);
}

SaveSchedule ScheduleChoice::schedule() const
{
    SaveSchedule schedule;
    schedule.kind = SaveSchedule::Kind(cbScheduleKind->currentIndex());
    if (schedule.kind == SaveSchedule::Kind::Never)
        return schedule;
    schedule.hour = teScheduleTime->time().hour();
    schedule.minute = teScheduleTime->time().minute();
    if (schedule.kind == SaveSchedule::Kind::Weekly)
        schedule.day = cbScheduleDay->currentIndex() + 1;
    return schedule;
}

void ScheduleChoice::setSchedule(const SaveSchedule& schedule)
{
    m_setting = true;
    cbScheduleKind->setCurrentIndex(int(schedule.kind));
    if (schedule.kind != SaveSchedule::Kind::Never)
        teScheduleTime->setTime(QTime(schedule.hour, schedule.minute));
    if (schedule.kind == SaveSchedule::Kind::Weekly)
        cbScheduleDay->setCurrentIndex(schedule.day - 1);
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
    // A few lines here, however many the run had; all of them in the tooltip.
    const qsizetype shown = qMin<qsizetype>(run->errors.size(), kErrorLinesShown);
    for (qsizetype i = 0; i < shown; ++i)
        text += u'\n' + run->errors.at(i);
    if (const qsizetype more = run->errors.size() - shown + run->moreErrors; more > 0)
        text += u'\n' + MainMsg::Format(MainMsg::sScheduleMoreErrors, {QString::number(more)});
    lbScheduleResult->setText(text);
    lbScheduleResult->setToolTip(run->errors.join(u'\n'));
}

void ScheduleChoice::updateEnabled()
{
    const auto kind = SaveSchedule::Kind(cbScheduleKind->currentIndex());
    cbScheduleDay->setEnabled(kind == SaveSchedule::Kind::Weekly);
    lbScheduleDay->setVisible(kind == SaveSchedule::Kind::Weekly);
    cbScheduleDay->setVisible(kind == SaveSchedule::Kind::Weekly);
    teScheduleTime->setEnabled(kind != SaveSchedule::Kind::Never);
}

void ScheduleChoice::emitChanged()
{
    if (!m_setting)
        Q_EMIT scheduleChanged(schedule());
}
