#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include "common/result.h"
#include "schedule/schedule.h"

namespace orvel {

// What the runs of a schedule left: when the last one ended and how, and the output of the
// last one begun (a cut-short run is resumed from it).
struct ScheduleState {
    QDateTime lastRun;
    QString lastResult;
    QString lastOutput;
};

// The schedules' own settings, one NAME.ini each (with NAME.state.ini for their runs and
// NAME.lock while one runs) in a folder of the program's config folder.
class ScheduleStore {
  public:
    explicit ScheduleStore(QString folder = DefaultFolder()) : folder_(std::move(folder)) {}
    // $XDG_CONFIG_HOME/orvel/schedules.
    static QString DefaultFolder();

    QString Folder() const { return folder_; }
    bool Exists(const QString& name) const;
    Result<void> Save(const Schedule& schedule) const;
    // An error (BadInput) when there is none of that name or its file cannot be read.
    Result<Schedule> Load(const QString& name) const;
    // By name; those whose file cannot be read are left out.
    QList<Schedule> All() const;
    Result<void> Remove(const QString& name) const;

    ScheduleState State(const QString& name) const;
    Result<void> SaveState(const QString& name, const ScheduleState& state) const;
    QString LockPath(const QString& name) const;

  private:
    QString PathOf(const QString& name) const;
    QString folder_;
};

}  // namespace orvel
