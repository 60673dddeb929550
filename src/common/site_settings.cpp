#include "common/site_settings.h"

#include <QUrl>
#include <algorithm>

#include "common/safe_files.h"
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

// Why `value` is not an origin (scheme://host[:port] and an optional trailing slash, nothing
// else) with one of `schemes`; empty when it is one.
QString OriginProblem(const QString& value, const QStringList& schemes) {
    const qsizetype sep = value.indexOf(QLatin1String("://"));
    const QString scheme = sep > 0 ? value.left(sep).toLower() : QString();
    if (!schemes.contains(scheme))
        return schemes.size() == 1
                   ? QStringLiteral("https:// で始まるアドレスを書いてください")
                   : QStringLiteral("http:// か https:// で始まるアドレスを書いてください");
    const QString rest = value.mid(sep + 3);
    qsizetype end = 0;
    while (end < rest.size() && !QStringLiteral("/?#").contains(rest.at(end))) ++end;
    const QString authority = rest.left(end);
    const QString tail = rest.mid(end);
    if (authority.contains(QLatin1Char('@')))
        return QStringLiteral("ユーザー名やパスワードは書けません");
    const qsizetype query = tail.indexOf(QLatin1Char('?'));
    const qsizetype fragment = tail.indexOf(QLatin1Char('#'));
    const QString path =
        tail.left(std::min(query < 0 ? tail.size() : query, fragment < 0 ? tail.size() : fragment));
    if (!path.isEmpty() && path != QLatin1String("/"))
        return QStringLiteral("パスは書けません (%1://ホスト名[:ポート] だけを書きます)")
            .arg(scheme);
    if (query >= 0 && (fragment < 0 || query < fragment))
        return QStringLiteral("? から後 (クエリ) は書けません");
    if (fragment >= 0) return QStringLiteral("# から後は書けません");
    // The port: after the last colon that is not inside an IPv6 address's brackets.
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0 && colon > authority.lastIndexOf(QLatin1Char(']'))) {
        bool ok = false;
        const int port = authority.mid(colon + 1).toInt(&ok);
        const QString digits = authority.mid(colon + 1);
        if (!ok || port < 1 || port > 65535 ||
            std::any_of(digits.begin(), digits.end(), [](QChar c) { return !c.isDigit(); }))
            return QStringLiteral("ポート番号が正しくありません");
    }
    const QUrl url(scheme + QLatin1String("://") + authority, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return QStringLiteral("ホスト名として読めません");
    return {};
}

}  // namespace

Result<QString> SiteSettings::RequiredOrigin(const QString& key, const QString& origin) const {
    if (origin.isEmpty())
        return Error{
            QStringLiteral("サイト設定 %1 が空です。\n%2 に設定してください。").arg(key, file)};
    return origin;
}

bool SiteSettings::Load(const QString& path, SiteSettings* out, QString* error) {
    const Result<QByteArray> content = ReadRegularFile(path, kMaxFileBytes);
    if (!content) {
        *error = QStringLiteral("サイト設定ファイルを開けません: %1 (%2)")
                     .arg(path, content.ErrorText());
        return false;
    }
    return Parse(*content, path, out, error);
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
        QString problem;  // what is wrong, when the value alone does not show it
        if (section == QLatin1String("Sites")) {
            // An empty origin is told when a run of its site is started.
            if (key == QLatin1String("Site1Origin")) {
                s.site1Origin = value;
                if (!value.isEmpty()) problem = OriginProblem(value, {QStringLiteral("https")});
            } else if (key == QLatin1String("Site2Origin")) {
                s.site2Origin = value;
                if (!value.isEmpty())
                    problem =
                        OriginProblem(value, {QStringLiteral("http"), QStringLiteral("https")});
            } else if (key == QLatin1String("StartPage")) {
                s.startPage = value;
            } else if (key == QLatin1String("CaFile")) {
                // Site 1's alone: its profile reads it when a site-1 run starts.
                s.caFile = value;
            }
            ok = problem.isEmpty();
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
                ok = ReadCount(value, 1, SiteSettings::kMaxPauseMs, &s.navigationTimeoutMs);
            else if (key == QLatin1String("PageTimeoutMs"))
                ok = ReadCount(value, 1, SiteSettings::kMaxPauseMs, &s.pageTimeoutMs);
            else if (key == QLatin1String("StopAfterFailures"))
                ok = ReadCount(value, 0, 1000000, &s.stopAfterFailures);
            else if (key == QLatin1String("MaxPageBytes"))
                ok = ReadNumber(value, 1, qint64(1) << 40, &s.maxPageBytes);
            else if (key == QLatin1String("RefreshMaxAgeDays"))
                ok = ReadCount(value, 1, 365, &s.refreshMaxAgeDays);
        }
        if (!ok) {
            *error =
                problem.isEmpty()
                    ? QStringLiteral("サイト設定ファイルの %1 行目の %2 が正しくありません: %3")
                          .arg(lineNo)
                          .arg(key, path)
                    : QStringLiteral(
                          "サイト設定ファイルの %1 行目の %2 が正しくありません (%3): %4")
                          .arg(lineNo)
                          .arg(key, problem, path);
            return false;
        }
    }
    // Origins are joined with paths that begin with "/".
    if (s.site1Origin.endsWith(QLatin1Char('/'))) s.site1Origin.chop(1);
    if (s.site2Origin.endsWith(QLatin1Char('/'))) s.site2Origin.chop(1);
    *out = s;
    return true;
}

}  // namespace orvel
