#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "common/result.h"
#include "schedule/schedule.h"
#include "schedule/schedule_store.h"
#include "schedule/systemd_units.h"

namespace orvel {

// A schedule as a list shows it.
struct ScheduleRow {
    Schedule schedule;
    QDateTime nextRun;  // from the manager, else worked out from the schedule
    ScheduleState state;
};

// Adding, listing and removing schedules: their settings, their units and the manager's
// reload, as the command line and the window do them alike.
class ScheduleBook {
  public:
    ScheduleBook(ScheduleStore store = ScheduleStore(), UserUnits units = UserUnits(),
                 UserManager manager = UserManager())
        : store_(std::move(store)), units_(std::move(units)), manager_(std::move(manager)) {}

    // `program`: what the service starts. Lines for the user on success, saying whether the
    // timer runs now or from the user's next systemd. An existing name is refused (BadInput).
    Result<QStringList> Add(const Schedule& schedule, const QString& program) const;
    Result<QStringList> Remove(const QString& name) const;
    QList<ScheduleRow> Rows() const;

    const ScheduleStore& Store() const { return store_; }
    const UserUnits& Units() const { return units_; }

  private:
    ScheduleStore store_;
    UserUnits units_;
    UserManager manager_;
};

}  // namespace orvel
