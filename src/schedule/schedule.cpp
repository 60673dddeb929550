/*
 * Turns a schedule into the forms others need: text for the user, a systemd calendar expression,
 * command-line arguments and the next start time. CheckSchedule guards the rest, since the weekday
 * tables are indexed by day without a range check and the arguments assume one area mode.
 * DatedOutputPath works apart from the schedule and finds a free file name for a day's run.
 */
#include "schedule/schedule.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "run/run_journal.h"

namespace orvel {

namespace {

const char* const kWeekdays[] = {"月", "火", "水", "木", "金", "土", "日"};
// systemd takes English day names; both tables begin with Monday, so day - 1 indexes either.
const char* const kCalendarWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

}  // namespace

QString Schedule::AreasText() const {
    const QString dot = QStringLiteral("・");
    if (!prefectures.isEmpty()) return prefectures.join(dot);
    if (cities.isEmpty()) return prefecture + QStringLiteral("（すべての市区町村）");
    return prefecture + QStringLiteral(": ") + cities.join(dot);
}

QString Schedule::EveryText() const {
    const QString time = at.toString(QStringLiteral("HH:mm"));
    if (every == Every::Week)
        return QStringLiteral("毎週%1曜 %2").arg(QString::fromUtf8(kWeekdays[day - 1]), time);
    return QStringLiteral("毎月%1日 %2").arg(day).arg(time);
}

// Week, day 1, 07:00 gives "Mon *-*-* 07:00:00"; month, day 1 gives "*-*-01 07:00:00".
QString Schedule::OnCalendar() const {
    const QString time = at.toString(QStringLiteral("HH:mm:00"));
    if (every == Every::Week)
        return QStringLiteral("%1 *-*-* %2").arg(QLatin1String(kCalendarWeekdays[day - 1]), time);
    return QStringLiteral("*-*-%1 %2").arg(day, 2, 10, QLatin1Char('0')).arg(time);
}

// Optional paths are left out when empty, so that the program falls back to its own files.
QStringList Schedule::CollectArguments(const QString& outputPath) const {
    QStringList args{QStringLiteral("--site"), QString::number(SiteNumber(site)),
                     QStringLiteral("--out"), outputPath};
    if (!prefectures.isEmpty()) {
        args << QStringLiteral("--prefectures") << prefectures.join(QLatin1Char(','));
    } else {
        args << QStringLiteral("--prefecture") << prefecture;
        if (!cities.isEmpty()) args << QStringLiteral("--cities") << cities.join(QLatin1Char(','));
    }
    args << QStringLiteral("--encoding") << OutputEncodingName(encoding);
    if (!sitesFile.isEmpty()) args << QStringLiteral("--sites") << sitesFile;
    if (!registerPath.isEmpty()) args << QStringLiteral("--register") << registerPath;
    if (xlsx) args << QStringLiteral("--xlsx");
    // Site 1 reads again only the detail pages whose list entry changed; site 2 has nothing
    // of the kind and runs in full.
    if (site == Site::One) args << QStringLiteral("--refresh");
    return args;
}

// Walks day by day from the date of `after`, that day included. With Monday 07:00 and `after` on
// Monday 08:00, today's time is past and the answer is 7 days on; exactly 07:00 also moves on, as
// the comparison is strict. 400 days cover any valid day; a day that never fits, such as 0, gives
// an invalid QDateTime.
QDateTime Schedule::NextRunAfter(const QDateTime& after) const {
    QDate date = after.date();
    for (int i = 0; i < 400; ++i, date = date.addDays(1)) {
        const bool dayFits = every == Every::Week ? date.dayOfWeek() == day : date.day() == day;
        if (!dayFits) continue;
        const QDateTime when(date, at);
        if (when > after) return when;
    }
    return {};
}

// Without "/" and "." a name cannot lead out of its folder or pass for NAME.state.
bool ValidScheduleName(const QString& name) {
    // Anchored whole: "$" alone would let a line end through.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+")));
    return pattern.match(name).hasMatch();
}

Result<void> CheckSchedule(const Schedule& s) {
    const auto bad = [](const QString& text) { return Error{text, ErrorKind::BadInput}; };
    if (!ValidScheduleName(s.name))
        return bad(QStringLiteral("名前「%1」は使えません。英字・数字・-・_ で付けてください")
                       .arg(s.name));
    if (s.every == Every::Week && (s.day < 1 || s.day > 7))
        return bad(QStringLiteral("毎週の --day は 1（月曜）から 7（日曜）です"));
    if (s.every == Every::Month && (s.day < 1 || s.day > 28))
        return bad(QStringLiteral("毎月の --day は 1 から 28 です（どの月にもある日）"));
    if (!s.at.isValid()) return bad(QStringLiteral("--at は HH:MM（00:00〜23:59）です"));
    // Equal means both are given or neither is; exactly one mode must be chosen.
    if (s.prefectures.isEmpty() == s.prefecture.isEmpty())
        return bad(QStringLiteral("--prefectures か --prefecture のどちらかを指定します"));
    if (!s.prefectures.isEmpty() && !s.cities.isEmpty())
        return bad(QStringLiteral("--cities は --prefecture と指定します"));
    if (s.outDir.isEmpty()) return bad(QStringLiteral("--out-dir が必要です"));
    // The timer starts it from another folder.
    if (QDir::isRelativePath(s.outDir))
        return bad(QStringLiteral("--out-dir は絶対パスで指定します: %1").arg(s.outDir));
    return {};
}

// Tries NAME_2025-01-06.csv, then NAME_2025-01-06_2.csv and so on. A journal left beside a missing
// CSV also counts as taken, so a fresh run does not land on an unfinished one's path. Nothing is
// created here, so the name is not reserved.
QString DatedOutputPath(const QString& dir, const QString& name, const QDate& day, bool xlsx) {
    const QString stem = QDir(dir).filePath(name + QLatin1Char('_') + day.toString(Qt::ISODate));
    for (int n = 1;; ++n) {
        const QString base = n == 1 ? stem : stem + QStringLiteral("_%1").arg(n);
        const QString csv = base + QStringLiteral(".csv");
        const bool taken = QFileInfo::exists(csv) || QFileInfo::exists(RunJournal::PathFor(csv)) ||
                           (xlsx && QFileInfo::exists(base + QStringLiteral(".xlsx")));
        if (!taken) return csv;
    }
}

}  // namespace orvel
