#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include "common/csv_output.h"
#include "common/result.h"
#include "common/site.h"

namespace orvel {

enum class Every { Week, Month };

// A run that the user's systemd starts again and again: what it collects and where to, and
// when. The areas are kept by name, as the command line takes them.
struct Schedule {
    QString name;
    Site site = Site::One;
    QStringList prefectures;  // prefecture mode
    QString prefecture;       // municipality mode
    QStringList cities;       // empty: every municipality of `prefecture`
    Every every = Every::Week;
    int day = 1;  // week: 1 (Monday) to 7 (Sunday); month: 1 to 28, which every month has
    QTime at{7, 0};
    QString outDir;
    OutputEncoding encoding = OutputEncoding::Cp932;
    bool xlsx = false;
    QString sitesFile;     // empty: the program's own sites.ini
    QString registerPath;  // empty: the program's own agencies.db

    // "東京都・神奈川県", "東京都: 千代田区・中央区", "東京都（すべての市区町村）".
    QString AreasText() const;
    // "毎週月曜 07:00", "毎月1日 07:00".
    QString EveryText() const;
    // The timer's OnCalendar= value.
    QString OnCalendar() const;
    // What `orvel collect` is given for a fresh run into `outputPath`.
    QStringList CollectArguments(const QString& outputPath) const;
    // The first time after `after` that the timer elapses (local time).
    QDateTime NextRunAfter(const QDateTime& after) const;
};

// Letters and digits of ASCII, "-" and "_": the name goes into unit and file names as it is.
bool ValidScheduleName(const QString& name);
// Why `schedule` cannot be kept (name, day, selection, folder), in Japanese; BadInput.
Result<void> CheckSchedule(const Schedule& schedule);

// DIR/NAME_YYYY-MM-DD.csv, or _2, _3 … when that day has one (or its workbook) already.
QString DatedOutputPath(const QString& dir, const QString& name, const QDate& day, bool xlsx);

}  // namespace orvel
