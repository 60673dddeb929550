/*
 * Adds, removes and lists schedules by keeping three things in step: the settings file, the unit
 * files and the running user manager. Files are written before the manager is told and the timer
 * is stopped before they go. A manager that cannot be reached is no error, as the files on disk
 * take effect when it next starts.
 */
#include "schedule/schedule_book.h"

namespace orvel {

Result<QStringList> ScheduleBook::Add(const Schedule& schedule, const QString& program) const {
    if (Result<void> sound = CheckSchedule(schedule); !sound)
        return Error{sound.ErrorText(), sound.Kind()};
    if (store_.Exists(schedule.name))
        return Error{
            QStringLiteral("定期取得「%1」は既にあります。先に削除してください").arg(schedule.name),
            ErrorKind::BadInput};
    if (Result<void> saved = store_.Save(schedule); !saved) return Error{saved.ErrorText()};
    if (Result<void> installed = units_.Install(schedule, program); !installed) {
        // Install may have written some of its files, so both sides are undone; the user gets the
        // first error, not one from the undoing.
        units_.Uninstall(schedule.name);
        store_.Remove(schedule.name);
        return Error{installed.ErrorText()};
    }
    QStringList lines{QStringLiteral("定期取得「%1」を追加しました: %2")
                          .arg(schedule.name, schedule.EveryText())};
    // The reload comes first, since the manager must have read the new unit before it can start
    // it.
    if (manager_.Reload() && manager_.StartTimer(schedule.name))
        lines << QStringLiteral("次回: %1")
                     .arg(manager_.NextElapse(schedule.name)
                              .value_or(schedule.NextRunAfter(QDateTime::currentDateTime()))
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    else
        lines << NoUserManagerText();
    return lines;
}

Result<QStringList> ScheduleBook::Remove(const QString& name) const {
    if (!store_.Exists(name))
        return Error{QStringLiteral("定期取得「%1」はありません").arg(name), ErrorKind::BadInput};
    // Stopped before its files go, so that the manager does not keep a timer without them.
    manager_.StopTimer(name);
    // Units go before the settings: if this fails, the schedule still exists and Remove can be
    // called again.
    if (Result<void> gone = units_.Uninstall(name); !gone) return Error{gone.ErrorText()};
    if (Result<void> gone = store_.Remove(name); !gone) return Error{gone.ErrorText()};
    QStringList lines{QStringLiteral("定期取得「%1」を削除しました").arg(name)};
    if (!manager_.Reload()) lines << NoUserManagerText();
    return lines;
}

QList<ScheduleRow> ScheduleBook::Rows() const {
    QList<ScheduleRow> rows;
    const QDateTime now = QDateTime::currentDateTime();
    for (const Schedule& s : store_.All()) {
        ScheduleRow row{s, {}, store_.State(s.name)};
        // Each row runs systemctl once, so a slow manager delays the whole list.
        row.nextRun = manager_.NextElapse(s.name).value_or(s.NextRunAfter(now));
        rows << row;
    }
    return rows;
}

}  // namespace orvel
