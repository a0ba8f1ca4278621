#pragma once

#include "engine/Schedule.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QTimeEdit;

// "Sauvegarde automatique": Jamais, Chaque jour à HH:MM or Chaque <jour> à HH:MM (the day in the same list,
// so that it all holds on one line), and under it how the last automatic save ended.
class ScheduleChoice : public QWidget
{
    Q_OBJECT

public:
    explicit ScheduleChoice(QWidget* parent = nullptr);

    MainFunctions::SaveSchedule schedule() const;
    // Shows schedule without emitting scheduleChanged.
    void setSchedule(const MainFunctions::SaveSchedule& schedule);
    void showLastRun(const std::optional<MainFunctions::ScheduledRun>& run);

Q_SIGNALS:
    // The user changed the schedule.
    void scheduleChanged(const MainFunctions::SaveSchedule& schedule);

private:
    void updateEnabled();
    void emitChanged();

    QComboBox* cbScheduleKind;
    QTimeEdit* teScheduleTime;
    QLabel* lbScheduleResult;
    bool m_setting = false;
};
