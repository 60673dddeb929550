#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "common/result.h"
#include "schedule/schedule.h"

namespace orvel {

// orvel-schedule-NAME.timer and .service.
QString TimerUnitName(const QString& scheduleName);
QString ServiceUnitName(const QString& scheduleName);
// $XDG_CONFIG_HOME/systemd/user, where the user's own units go.
QString UserUnitFolder();

// The service runs `program schedule run NAME` once; the timer starts it at the schedule's
// times, and after a start of the machine when one was missed.
QString ServiceUnitText(const Schedule& schedule, const QString& program);
QString TimerUnitText(const Schedule& schedule);
// One word of an ExecStart= line: quoted, with what systemd would expand escaped.
QString ExecWord(const QString& word);

// The unit files of the schedules in a folder, enabled as `systemctl --user enable` would:
// a link to the timer in timers.target.wants.
class UserUnits {
  public:
    explicit UserUnits(QString folder = UserUnitFolder()) : folder_(std::move(folder)) {}
    QString Folder() const { return folder_; }
    QString TimerPath(const QString& name) const;
    QString ServicePath(const QString& name) const;
    QString WantsLinkPath(const QString& name) const;

    Result<void> Install(const Schedule& schedule, const QString& program) const;
    // What is there of it goes; nothing there is no error.
    Result<void> Uninstall(const QString& name) const;

  private:
    QString folder_;
};

// The user's systemd manager, through systemctl --user. Every call fails quietly (false, or
// nothing) when no manager can be reached: a container, another init, a session without one.
class UserManager {
  public:
    explicit UserManager(QString systemctl = QStringLiteral("systemctl"))
        : systemctl_(std::move(systemctl)) {}
    // daemon-reload; false with `why` when the manager is not there.
    bool Reload(QString* why = nullptr) const;
    bool StartTimer(const QString& name) const;
    bool StopTimer(const QString& name) const;
    // When the timer elapses next, as the manager has it.
    std::optional<QDateTime> NextElapse(const QString& name) const;

  private:
    bool Call(const QStringList& args, QByteArray* out, QString* why) const;
    QString systemctl_;
};

// Said when the manager could not be told.
QString NoUserManagerText();

}  // namespace orvel
