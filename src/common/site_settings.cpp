#include "common/site_settings.h"

#include <QFile>

#include "common/text_utils.h"

namespace orvel {

namespace {

bool ReadPause(const QString& value, int* out) {
    bool ok = false;
    const int ms = value.toInt(&ok);
    if (!ok || ms < 0 || ms > SiteSettings::kMaxPauseMs) return false;
    *out = ms;
    return true;
}

// A whole number from `min` to `max`.
bool ReadNumber(const QString& value, qint64 min, qint64 max, qint64* out) {
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    if (!ok || n < min || n > max) return false;
    *out = n;
    return true;
}

bool ReadCount(const QString& value, int min, int max, int* out) {
    qint64 n = 0;
    if (!ReadNumber(value, min, max, &n)) return false;
    *out = int(n);
    return true;
}

}  // namespace

bool SiteSettings::Load(const QString& path, SiteSettings* out, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error =
            QStringLiteral("サイト設定ファイルを開けません: %1 (%2)").arg(path, file.errorString());
        return false;
    }
    return Parse(file.readAll(), path, out, error);
}

bool SiteSettings::Parse(const QByteArray& content, const QString& path, SiteSettings* out,
                         QString* error) {
    QByteArray bytes = content;
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    // An editor that saves with lone CRs must not turn the file into one line of defaults.
    const QStringList lines = SplitLines(QString::fromUtf8(bytes));
    SiteSettings s;
    s.file = path;
    QString section;
    int lineNo = 0;
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        ++lineNo;
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        bool ok = true;
        if (section == QLatin1String("Sites")) {
            if (key == QLatin1String("Site1Origin"))
                s.site1Origin = value;
            else if (key == QLatin1String("Site2Origin"))
                s.site2Origin = value;
            else if (key == QLatin1String("StartPage"))
                s.startPage = value;
            else if (key == QLatin1String("CaFile"))
                s.caFile = value;
        } else if (section == QLatin1String("Pacing")) {
            if (key == QLatin1String("LandingPauseMs"))
                ok = ReadPause(value, &s.landingPauseMs);
            else if (key == QLatin1String("ListPauseMs"))
                ok = ReadPause(value, &s.listPauseMs);
            else if (key == QLatin1String("DetailPauseMs"))
                ok = ReadPause(value, &s.detailPauseMs);
            else if (key == QLatin1String("TargetPauseMs"))
                ok = ReadPause(value, &s.targetPauseMs);
            else if (key == QLatin1String("Retries"))
                ok = ReadCount(value, 0, 100, &s.retries);
            else if (key == QLatin1String("RetryPauseMs"))
                ok = ReadPause(value, &s.retryPauseMs);
            else if (key == QLatin1String("NavigationTimeoutMs"))
                ok = ReadCount(value, 1, 3600000, &s.navigationTimeoutMs);
            else if (key == QLatin1String("StopAfterFailures"))
                ok = ReadCount(value, 0, 1000000, &s.stopAfterFailures);
            else if (key == QLatin1String("MaxPageBytes"))
                ok = ReadNumber(value, 1, qint64(1) << 40, &s.maxPageBytes);
        }
        if (!ok) {
            *error = QStringLiteral("サイト設定ファイルの %1 行目の %2 が正しくありません: %3")
                         .arg(lineNo)
                         .arg(key, path);
            return false;
        }
    }
    // Origins are joined with paths that begin with "/".
    while (s.site1Origin.endsWith(QLatin1Char('/'))) s.site1Origin.chop(1);
    while (s.site2Origin.endsWith(QLatin1Char('/'))) s.site2Origin.chop(1);
    *out = s;
    return true;
}

}  // namespace orvel
