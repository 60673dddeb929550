/*
 * Reads INI-like text with the sections [Sites] and [Pacing] into a SiteSettings, and gives up on
 * the whole file at the first line it cannot accept. Load fetches the bytes and Parse gets them
 * from its caller; both end in Read. Read looks a key up in the SettingKeys table, whose entries
 * carry their own readers, and under [Sites] also among the site keys it was given. Origin,
 * RequiredOrigin and Check then work on the loaded values, while OriginProblem judges one address
 * by itself.
 */
#include "common/site_settings.h"

#include <QHash>
#include <QList>
#include <QUrl>
#include <algorithm>
#include <functional>

#include "common/safe_files.h"
#include "common/text_utils.h"

namespace orvel {

namespace {

// A whole number from `min` to `max`.
bool ReadNumber(const QString& value, qint64 min, qint64 max, qint64* out) {
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    // On refusal `out` is left untouched.
    if (!ok || n < min || n > max) return false;
    *out = n;
    return true;
}

}  // namespace

// Returns what is wrong with an address, or an empty text when it will do. It is cut into parts
// first so that the message can name the part at fault: a rest of "host:8443/?q" gives the
// authority "host:8443", the tail "/?q" and the path "/", and is refused for its query.
QString OriginProblem(const QString& value, const QStringList& schemes) {
    const qsizetype sep = value.indexOf(QLatin1String("://"));
    // Without "://", or with nothing before it, the scheme is empty. `schemes` must not hold an
    // empty entry, since sep + 3 below relies on a separator having been found.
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
    // A "?" after the "#" belongs to the fragment, so "#a?b" gets the fragment's message and not
    // this one.
    if (query >= 0 && (fragment < 0 || query < fragment))
        return QStringLiteral("? から後 (クエリ) は書けません");
    if (fragment >= 0) return QStringLiteral("# から後は書けません");
    // The port: after the last colon that is not inside an IPv6 address's brackets.
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    // In "[::1]" the last colon stands before the bracket and is no port; in "[::1]:80" it stands
    // after. Without brackets the right side is -1, so the last colon counts.
    if (colon >= 0 && colon > authority.lastIndexOf(QLatin1Char(']'))) {
        bool ok = false;
        const int port = authority.mid(colon + 1).toInt(&ok);
        const QString digits = authority.mid(colon + 1);
        // toInt() takes a sign, so "+80" would pass as 80 without the digit test. A colon with
        // nothing after it fails through `ok`.
        if (!ok || port < 1 || port > 65535 ||
            std::any_of(digits.begin(), digits.end(), [](QChar c) { return !c.isDigit(); }))
            return QStringLiteral("ポート番号が正しくありません");
    }
    // Built from the scheme and authority alone, as the rest is known to be empty or "/". Strict
    // mode reports characters that do not belong in a host instead of mending them.
    const QUrl url(scheme + QLatin1String("://") + authority, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return QStringLiteral("ホスト名として読めません");
    return {};
}

QString SiteSettings::Origin(const QString& key) const {
    QString origin = Value(key);
    // OriginProblem lets a lone "/" stand as the path; dropping it here lets callers append a path
    // without doubling the slash.
    if (origin.endsWith(QLatin1Char('/'))) origin.chop(1);
    return origin;
}

Result<QString> SiteSettings::RequiredOrigin(const QString& key) const {
    const QString origin = Origin(key);
    // An empty value gets past both Read and Check, so a caller that cannot do without the address
    // finds out here.
    if (origin.isEmpty())
        return Error{
            QStringLiteral("サイト設定 %1 が空です。\n%2 に設定してください。").arg(key, file)};
    return origin;
}

Result<void> SiteSettings::Check(const SiteSettingKey& key) const {
    const QString value = Value(key.name);
    // Empty means not set, which is no mistake in itself; a key without a `problem` function
    // accepts any text.
    if (value.isEmpty() || !key.problem) return {};
    if (const QString problem = key.problem(value); !problem.isEmpty())
        return Error{QStringLiteral("サイト設定 %1 が正しくありません (%2): %3")
                         .arg(key.name, problem, file)};
    return {};
}

namespace {

Result<QByteArray> ReadSettingsFile(const QString& path) {
    Result<QByteArray> content = ReadRegularFile(path, SiteSettings::kMaxFileBytes);
    // ReadRegularFile gives the bare reason, so the file's name is added here.
    if (!content)
        return Error{QStringLiteral("サイト設定ファイルを開けません: %1 (%2)")
                         .arg(path, content.ErrorText())};
    return content;
}

}  // namespace

Result<SiteSettings> SiteSettings::Load(const QString& path,
                                        const QList<SiteSettingKey>& siteKeys) {
    const Result<QByteArray> content = ReadSettingsFile(path);
    if (!content) return Error{content.ErrorText()};
    // The list goes on as a pointer because Read tells a list from none: an empty list refuses
    // unknown keys in [Sites], while the null of the other overload lets any named key through.
    return Read(*content, path, &siteKeys);
}

Result<SiteSettings> SiteSettings::Load(const QString& path) {
    const Result<QByteArray> content = ReadSettingsFile(path);
    if (!content) return Error{content.ErrorText()};
    return Read(*content, path, nullptr);
}

Result<SiteSettings> SiteSettings::Parse(const QByteArray& content, const QString& path,
                                         const QList<SiteSettingKey>& siteKeys) {
    return Read(content, path, &siteKeys);
}

Result<SiteSettings> SiteSettings::Parse(const QByteArray& content, const QString& path) {
    return Read(content, path, nullptr);
}

namespace {

// One key of the file: where it stands, and how its value is read into the settings. `read`
// gives what is wrong with the value, empty when it was taken.
struct SettingKey {
    const char* section;
    const char* name;
    std::function<QString(const QString& value, SiteSettings& s)> read;
};

QString Range(qint64 min, qint64 max) {
    return QStringLiteral("%1 から %2 までの整数を書いてください").arg(min).arg(max);
}

// Makes the reader for one numeric field. It captures by value, as the returned function outlives
// this call. `max` must fit in T, because the cast to T is not checked.
template <typename T>
std::function<QString(const QString&, SiteSettings&)> Number(T SiteSettings::*field, qint64 min,
                                                             qint64 max) {
    return [field, min, max](const QString& value, SiteSettings& s) {
        qint64 n = 0;
        if (!ReadNumber(value, min, max, &n)) return Range(min, max);
        s.*field = T(n);
        return QString();
    };
}

const QList<SettingKey>& SettingKeys() {
    using S = SiteSettings;
    // Built once, on first use. A pause may be 0 but a timeout starts at 1. StartPage is stored as
    // written, with no check here. The limit of MaxPageBytes is shifted as a qint64, since 40
    // places are too many for an int.
    static const QList<SettingKey> keys = {
        {"Sites", "StartPage",
         [](const QString& value, S& s) {
             s.startPage = value;
             return QString();
         }},
        {"Pacing", "LandingPauseMs", Number(&S::landingPauseMs, 0, S::kMaxPauseMs)},
        {"Pacing", "ListPauseMs", Number(&S::listPauseMs, 0, S::kMaxPauseMs)},
        {"Pacing", "DetailPauseMs", Number(&S::detailPauseMs, 0, S::kMaxPauseMs)},
        {"Pacing", "TargetPauseMs", Number(&S::targetPauseMs, 0, S::kMaxPauseMs)},
        {"Pacing", "Retries", Number(&S::retries, 0, 100)},
        {"Pacing", "RetryPauseMs", Number(&S::retryPauseMs, 0, S::kMaxPauseMs)},
        {"Pacing", "NavigationTimeoutMs", Number(&S::navigationTimeoutMs, 1, S::kMaxPauseMs)},
        {"Pacing", "PageTimeoutMs", Number(&S::pageTimeoutMs, 1, S::kMaxPauseMs)},
        {"Pacing", "StopAfterFailures", Number(&S::stopAfterFailures, 0, 1000000)},
        {"Pacing", "MaxPageBytes", Number(&S::maxPageBytes, 1, qint64(1) << 40)},
        {"Pacing", "RefreshMaxAgeDays", Number(&S::refreshMaxAgeDays, 1, 365)},
    };
    return keys;
}

// How many single-letter edits turn `a` into `b`, letter case aside.
int EditDistance(const QString& a, const QString& b) {
    const QString x = a.toLower();
    const QString y = b.toLower();
    // One row of the usual edit table is enough: after round i, row[j] is the number of edits from
    // the first i letters of x to the first j of y.
    QList<int> row(y.size() + 1);
    // From an empty text, j letters take j insertions.
    for (qsizetype j = 0; j <= y.size(); ++j) row[j] = int(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        // The previous row's value one column to the left, kept aside because row[j - 1] has been
        // overwritten by the time it is needed.
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= y.size(); ++j) {
            const int above = row[j];
            // The three ways to get here: drop a letter of x, insert one of y, or replace one,
            // which is free when the letters agree. "Retrys" to "Retries" comes to 2: y becomes i,
            // and an e is inserted.
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (x.at(i - 1) == y.at(j - 1) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[y.size()];
}

// The known names close to a misspelt one: "Retrys" -> "Retries".
QStringList Near(const QString& name, const QStringList& known) {
    QStringList near;
    // Two edits are allowed for names of up to 11 letters, then a quarter of the length: a name of
    // 19 letters may be 4 edits away.
    for (const QString& candidate : known)
        if (EditDistance(name, candidate) <= std::max<qsizetype>(2, name.size() / 4))
            near << candidate;
    return near;
}

}  // namespace

Result<SiteSettings> SiteSettings::Read(const QByteArray& content, const QString& path,
                                        const QList<SiteSettingKey>* siteKeys) {
    QByteArray bytes = content;
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    // An editor that saves with lone CRs must not turn the file into one line of defaults.
    const QStringList lines = SplitLines(QString::fromUtf8(bytes));
    SiteSettings s;
    s.file = path;
    QStringList sections;
    QStringList allKeys;
    for (const SettingKey& key : SettingKeys()) {
        if (!sections.contains(QLatin1String(key.section))) sections << QLatin1String(key.section);
        // Used just for the hints in messages; whether a key is accepted is decided by section and
        // name further down.
        allKeys << QLatin1String(key.name);
    }
    if (siteKeys)
        for (const SiteSettingKey& key : *siteKeys) allKeys << key.name;
    // A misspelt setting would quietly leave its default in force: every line must be known.
    const auto refuse = [&](int lineNo, const QString& what) {
        // The number is filled in first and the two texts together after it, so a "%1" in a line
        // of the file is not taken for a place to fill.
        return Error{
            QStringLiteral("サイト設定ファイルの %1 行目: %2: %3").arg(lineNo).arg(what, path)};
    };
    const auto meant = [](const QStringList& near) {
        return near.isEmpty()
                   ? QString()
                   : QStringLiteral(" (%1 のことですか)").arg(near.join(QStringLiteral("、")));
    };
    QString section;
    QHash<QString, int> seen;  // "section/key" -> its line
    int lineNo = 0;
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        // Counted before blank lines and comments are skipped, so the number in a message is the
        // line's place in the file.
        ++lineNo;
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // A section may be opened again later; `seen` goes by section and key, so a key
            // repeated in the second part is still caught.
            section = line.mid(1, line.size() - 2).trimmed();
            if (!sections.contains(section))
                return refuse(lineNo, QStringLiteral("不明なセクション [%1]%2")
                                          .arg(section, meant(Near(section, sections))));
            continue;
        }
        // The first "=" divides the line, so a value may hold more of them: "a=b=c" is the key "a"
        // with the value "b=c".
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            return refuse(lineNo, QStringLiteral("「キー=値」の形ではありません: %1").arg(line));
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        const SettingKey* found = nullptr;
        // Section and name must both match, letter case included. A [Pacing] key written under
        // [Sites] is not found here.
        for (const SettingKey& known : SettingKeys())
            if (section == QLatin1String(known.section) && key == QLatin1String(known.name))
                found = &known;
        const SiteSettingKey* siteKey = nullptr;
        if (siteKeys && section == QLatin1String("Sites"))
            for (const SiteSettingKey& known : *siteKeys)
                if (key == known.name) siteKey = &known;
        // Without the sites' keys, each site's profile checks its own when a run starts.
        const bool anySiteKey = !siteKeys && section == QLatin1String("Sites") && !key.isEmpty();
        // Before the first header `section` is empty and matches nothing, so a key there ends up
        // here and gets a message of its own.
        if (!found && !siteKey && !anySiteKey)
            return refuse(lineNo, section.isEmpty()
                                      ? QStringLiteral("%1 がセクションの外にあります").arg(key)
                                      : QStringLiteral("[%1] に不明なキー %2%3")
                                            .arg(section, key, meant(Near(key, allKeys))));
        const QString where = section + QLatin1Char('/') + key;
        // A repeat is refused rather than letting the later line win, and the message names the
        // earlier line too.
        if (seen.contains(where))
            return refuse(
                lineNo,
                QStringLiteral("%1 が %2 行目にもあります").arg(key).arg(seen.value(where)));
        seen.insert(where, lineNo);
        QString problem;
        // The table goes first: StartPage ends up in its own field and not in `sites`, even if a
        // site key has that name.
        if (found) {
            problem = found->read(value, s);
        } else {
            s.sites.insert(key, value);
            // Skips an empty value as Check does, so a file with addresses still to be filled in
            // can be loaded.
            if (siteKey && siteKey->problem && !value.isEmpty()) problem = siteKey->problem(value);
        }
        // Returning the error discards `s`, so a caller never gets half-read settings, even though
        // earlier lines were already stored.
        if (!problem.isEmpty())
            return Error{
                QStringLiteral("サイト設定ファイルの %1 行目の %2 が正しくありません (%3): %4")
                    .arg(lineNo)
                    .arg(key, problem, path)};
    }
    // Settings the file does not mention still have the values that SiteSettings starts with.
    return s;
}

}  // namespace orvel
