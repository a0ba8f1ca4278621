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
    // A long path in an error line is cut at the tab's edge rather than widening the window.
    lbScheduleResult->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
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
        lbScheduleResult->setToolTip(QString());
        return;
    }
    QString text = MainMsg::Format(MainMsg::sScheduleLastRun, {MainFunctions::FormatDateTime(run->end),
                                                               MainFunctions::ScheduledResultText(run->result)});
    // A few lines here, however many the run had; all of them in the tooltip.
    const qsizetype shown = qMin<qsizetype>(run->errors.size(), kErrorLinesShown);
    for (qsizetype i = 0; i < shown; ++i)
        text += u'\n' + run->errors.at(i);
    if (run->errors.size() > shown)
        text += u'\n' + MainMsg::Format(MainMsg::sScheduleMoreErrors, {QString::number(run->errors.size() - shown)});
    lbScheduleResult->setText(text);
    lbScheduleResult->setToolTip(run->errors.join(u'\n'));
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
