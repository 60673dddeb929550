/*
 * Keeps each schedule in an INI file and the traces of its runs in a second one beside it. Save
 * and Load mirror each other key by key, and Load puts what it read through CheckSchedule, so a
 * damaged file is refused rather than half used. Names are checked in Exists, which Load and
 * Remove go through before they touch a file. State files share the suffix and are told apart by
 * the dot in their name.
 */
#include "schedule/schedule_store.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

namespace orvel {

namespace {

const QString kSuffix = QStringLiteral(".ini");

// QSettings writes late and reports nothing from setValue; sync() forces the write so that
// status() can show a failure.
Result<void> Synced(QSettings& settings) {
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return Error{QStringLiteral("%1 に書き込めません").arg(settings.fileName())};
    return {};
}

}  // namespace

QString ScheduleStore::DefaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/orvel/schedules");
}

// Also serves the state files: "abc.state" becomes abc.state.ini.
QString ScheduleStore::PathOf(const QString& name) const {
    return QDir(folder_).filePath(name + kSuffix);
}

// The name is tested first, so that one like "../x" is not looked up outside the folder.
bool ScheduleStore::Exists(const QString& name) const {
    return ValidScheduleName(name) && QFile::exists(PathOf(name));
}

Result<void> ScheduleStore::Save(const Schedule& s) const {
    if (!QDir().mkpath(folder_))
        return Error{QStringLiteral("フォルダ %1 を作成できません").arg(folder_)};
    QSettings ini(PathOf(s.name), QSettings::IniFormat);
    // Drops keys of an earlier file under this name, which would otherwise stay beside the new
    // ones.
    ini.clear();
    ini.beginGroup(QStringLiteral("Schedule"));
    ini.setValue(QStringLiteral("Site"), SiteNumber(s.site));
    // Lists are stored as one comma-joined string and split again in Load, so a name holding a
    // comma would come back as two.
    ini.setValue(QStringLiteral("Prefectures"), s.prefectures.join(QLatin1Char(',')));
    ini.setValue(QStringLiteral("Prefecture"), s.prefecture);
    ini.setValue(QStringLiteral("Cities"), s.cities.join(QLatin1Char(',')));
    ini.setValue(QStringLiteral("Every"),
                 s.every == Every::Week ? QStringLiteral("week") : QStringLiteral("month"));
    ini.setValue(QStringLiteral("Day"), s.day);
    ini.setValue(QStringLiteral("At"), s.at.toString(QStringLiteral("HH:mm")));
    ini.setValue(QStringLiteral("OutDir"), s.outDir);
    ini.setValue(QStringLiteral("Encoding"), OutputEncodingName(s.encoding));
    ini.setValue(QStringLiteral("Xlsx"), s.xlsx);
    ini.setValue(QStringLiteral("Sites"), s.sitesFile);
    ini.setValue(QStringLiteral("Register"), s.registerPath);
    ini.endGroup();
    return Synced(ini);
}

// Missing keys are not reported one by one. An absent Day reads as 0 and an absent At as an
// invalid time, and CheckSchedule rejects both.
Result<Schedule> ScheduleStore::Load(const QString& name) const {
    if (!Exists(name))
        return Error{QStringLiteral("定期取得「%1」はありません").arg(name), ErrorKind::BadInput};
    QSettings ini(PathOf(name), QSettings::IniFormat);
    const auto list = [&ini](const char* key) {
        // Skipping empty parts makes an empty value an empty list; otherwise it would hold one
        // empty name, and CheckSchedule would take the prefecture mode as chosen.
        return ini.value(QLatin1String(key)).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    };
    ini.beginGroup(QStringLiteral("Schedule"));
    Schedule s;
    s.name = name;
    const std::optional<Site> site = SiteFromNumber(ini.value(QStringLiteral("Site")).toInt());
    const std::optional<OutputEncoding> encoding =
        OutputEncodingFromName(ini.value(QStringLiteral("Encoding")).toString());
    const QString every = ini.value(QStringLiteral("Every")).toString();
    s.prefectures = list("Prefectures");
    s.prefecture = ini.value(QStringLiteral("Prefecture")).toString();
    s.cities = list("Cities");
    // Any other word becomes Week for the moment; the test on `every` below refuses it.
    s.every = every == QLatin1String("month") ? Every::Month : Every::Week;
    s.day = ini.value(QStringLiteral("Day")).toInt();
    s.at = QTime::fromString(ini.value(QStringLiteral("At")).toString(), QStringLiteral("HH:mm"));
    s.outDir = ini.value(QStringLiteral("OutDir")).toString();
    s.xlsx = ini.value(QStringLiteral("Xlsx")).toBool();
    s.sitesFile = ini.value(QStringLiteral("Sites")).toString();
    s.registerPath = ini.value(QStringLiteral("Register")).toString();
    if (site) s.site = *site;
    if (encoding) s.encoding = *encoding;
    const Result<void> sound = CheckSchedule(s);
    // Site and encoding are tested here because a failed lookup leaves the struct's defaults in
    // place, which CheckSchedule would accept.
    if (!site || !encoding || (every != QLatin1String("week") && every != QLatin1String("month")) ||
        !sound)
        return Error{QStringLiteral("定期取得の設定 %1 が読めません").arg(PathOf(name)),
                     ErrorKind::BadInput};
    return s;
}

QList<Schedule> ScheduleStore::All() const {
    QList<Schedule> all;
    const QStringList files =
        QDir(folder_).entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
    // The folder is read afresh on each call, sorted by file name.
    for (const QString& file : files) {
        const QString name = file.chopped(kSuffix.size());
        if (!ValidScheduleName(name)) continue;  // NAME.state.ini
        if (Result<Schedule> s = Load(name)) all << *s;
    }
    return all;
}

Result<void> ScheduleStore::Remove(const QString& name) const {
    if (!Exists(name))
        return Error{QStringLiteral("定期取得「%1」はありません").arg(name), ErrorKind::BadInput};
    // The state file may be absent, as for a schedule that has not run yet, so just existing files
    // are removed.
    for (const QString& path : {PathOf(name), PathOf(name + QStringLiteral(".state"))})
        if (QFile::exists(path) && !QFile::remove(path))
            return Error{QStringLiteral("%1 を削除できません").arg(path)};
    return {};
}

// Without a state file this gives an invalid time and empty strings, not an error.
ScheduleState ScheduleStore::State(const QString& name) const {
    QSettings ini(PathOf(name + QStringLiteral(".state")), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("LastRun"));
    ScheduleState state;
    state.lastRun =
        QDateTime::fromString(ini.value(QStringLiteral("Ended")).toString(), Qt::ISODate);
    state.lastResult = ini.value(QStringLiteral("Result")).toString();
    state.lastOutput = ini.value(QStringLiteral("Output")).toString();
    return state;
}

// All three values are overwritten. To change one, a caller must start from State(), or the other
// two are lost.
Result<void> ScheduleStore::SaveState(const QString& name, const ScheduleState& state) const {
    if (!QDir().mkpath(folder_))
        return Error{QStringLiteral("フォルダ %1 を作成できません").arg(folder_)};
    QSettings ini(PathOf(name + QStringLiteral(".state")), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("LastRun"));
    // An invalid time is stored as empty text, which State() reads back as invalid.
    ini.setValue(QStringLiteral("Ended"),
                 state.lastRun.isValid() ? state.lastRun.toString(Qt::ISODate) : QString());
    ini.setValue(QStringLiteral("Result"), state.lastResult);
    ini.setValue(QStringLiteral("Output"), state.lastOutput);
    ini.endGroup();
    return Synced(ini);
}

// Gives the path and nothing more; the .lock ending keeps it out of the *.ini listing in All().
QString ScheduleStore::LockPath(const QString& name) const {
    return QDir(folder_).filePath(name + QStringLiteral(".lock"));
}

}  // namespace orvel
