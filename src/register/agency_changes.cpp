#include "register/agency_changes.h"

#include <QHash>

#include "outputs/output_file.h"
#include "site1/site1_layout.h"
#include "site2/site2_layout.h"

namespace orvel {

namespace {

// Both sites name and license an agency in the same columns, and compare 会社名 to the column
// before the page address; a record is compared without asking its site.
constexpr int kNameColumn = kColCompanyName;
constexpr int kLicenceColumn = kColLicense;
constexpr int kFirstCompared = kColCompanyName;
constexpr int kLastCompared = kColHomepage;
static_assert(int(kSite2CompanyCode) == int(kColCompanyCode) && kSite2CompanyName == kNameColumn &&
              kSite2Licence == kLicenceColumn && kSite2Registered == kLastCompared &&
              int(kSite2DetailUrl) == int(kColDetailUrl));

QString Value(const AgencyRecord& record, int column) {
    return column < record.size() ? record.at(column) : QString();
}

}  // namespace

QString AgencyKey(const AgencyRecord& record) {
    const QString code = Value(record, kColCompanyCode);
    if (!code.isEmpty() && code != QStringLiteral("－")) return QLatin1Char('c') + code;
    // The separator cannot occur in a value read from a page.
    return QLatin1Char('n') + Value(record, kNameColumn) + QChar(0x1f) +
           Value(record, kLicenceColumn);
}

QString ChangeKindText(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::Added:
            return QStringLiteral("新規");
        case ChangeKind::Changed:
            return QStringLiteral("変更");
        case ChangeKind::Removed:
            return QStringLiteral("掲載終了");
    }
    return {};
}

QString ChangedColumnsText(Site site, const QList<int>& columns) {
    const QStringList names = OutputColumns(site);
    QStringList changed;
    for (int column : columns) changed << names.value(column);
    return changed.join(QStringLiteral("・"));
}

QList<int> ChangedColumns(const AgencyRecord& earlier, const AgencyRecord& now) {
    QList<int> columns;
    for (int c = kFirstCompared; c <= kLastCompared; ++c)
        if (Value(now, c) != Value(earlier, c)) columns.append(c);
    return columns;
}

RecordDigest CompareDigest(const AgencyRecord& record) {
    // Two chains of differently seeded hashes, each value's hash seeded with the last, so that
    // moving text from one value to the next changes them.
    RecordDigest digest{0x6f7276656cULL, 0x9e3779b97f4a7c15ULL};
    for (int c = kFirstCompared; c <= kLastCompared; ++c) {
        const QString value = Value(record, c);
        digest.a = qHash(QStringView(value), digest.a ^ size_t(c));
        digest.b = qHash(QStringView(value), digest.b + size_t(value.size()));
    }
    return digest;
}

CrawlComparison CompareCrawls(const QList<AgencyRecord>& earlier, const QList<AgencyRecord>& now,
                              bool withRemoved) {
    // Each key's earlier records, first one first.
    QHash<QString, QList<int>> waiting;
    waiting.reserve(earlier.size());
    for (int i = 0; i < earlier.size(); ++i) waiting[AgencyKey(earlier[i])].append(i);

    CrawlComparison result;
    result.matched.reserve(now.size());
    QList<bool> taken(earlier.size(), false);
    for (const AgencyRecord& record : now) {
        auto it = waiting.find(AgencyKey(record));
        if (it == waiting.end() || it->isEmpty()) {
            result.matched.append(-1);
            result.changes.append({ChangeKind::Added, {}, record});
            ++result.added;
            continue;
        }
        const int before = it->takeFirst();
        taken[before] = true;
        result.matched.append(before);
        const QList<int> columns = ChangedColumns(earlier[before], record);
        if (!columns.isEmpty()) {
            result.changes.append({ChangeKind::Changed, columns, record});
            ++result.changed;
        }
    }
    if (withRemoved) {
        for (int i = 0; i < earlier.size(); ++i) {
            if (taken[i]) continue;
            result.changes.append({ChangeKind::Removed, {}, earlier[i]});
            ++result.removed;
        }
    }
    return result;
}

}  // namespace orvel
