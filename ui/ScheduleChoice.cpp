#include "ScheduleChoice.h"

#include "engine/Reporting.h"
#include "util/MainMsg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimeEdit>
#include <QVBoxLayout>

using MainFunctions::SaveSchedule;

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
    cbScheduleKind->addItems({MainMsg::sScheduleNever.toString(), MainMsg::sScheduleChoiceDaily.toString(),
                              MainMsg::sScheduleChoiceWeekly.toString()});
    for (int day = 1; day <= 7; ++day)
        cbScheduleDay->addItem(MainFunctions::ScheduleDayName(day));
    teScheduleTime->setDisplayFormat(QStringLiteral("HH:mm"));
    teScheduleTime->setTime(QTime(21, 30));

    auto* label = new QLabel(MainMsg::sScheduleChoiceLabel.toString(), this);
    label->setBuddy(cbScheduleKind);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label);
    row->addWidget(cbScheduleKind);
    row->addWidget(new QLabel(MainMsg::sScheduleChoiceDay.toString(), this));
    row->addWidget(cbScheduleDay);
    row->addWidget(new QLabel(MainMsg::sScheduleChoiceAt.toString(), this));
    row->addWidget(teScheduleTime);
    row->addStretch();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row);
    column->addWidget(lbScheduleResult);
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
        return;
    }
    QString text = MainMsg::Format(MainMsg::sScheduleLastRun, {MainFunctions::FormatDateTime(run->end),
                                                               MainFunctions::ScheduledResultText(run->result)});
    for (const QString& error : run->errors)
        text += u'\n' + error;
    lbScheduleResult->setText(text);
}

void ScheduleChoice::updateEnabled()
{
    const auto kind = SaveSchedule::Kind(cbScheduleKind->currentIndex());
    cbScheduleDay->setEnabled(kind == SaveSchedule::Kind::Weekly);
    teScheduleTime->setEnabled(kind != SaveSchedule::Kind::Never);
}

void ScheduleChoice::emitChanged()
{
    if (!m_setting)
        Q_EMIT scheduleChanged(schedule());
}
