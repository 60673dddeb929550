#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "common/site.h"
#include "outputs/output_file.h"

namespace orvel {

// An agency as the output writes it: the site's 17 values.
using AgencyRecord = QStringList;

// The identity of an agency within one municipality: its 会社コード; a record without one (a
// site-1 list record, whose code is "－", or a site-2 record with an empty code) by its 会社名
// and 免許番号.
QString AgencyKey(const AgencyRecord& record);

enum class ChangeKind { Added, Changed, Removed };

// 新規, 変更, 掲載終了.
QString ChangeKindText(ChangeKind kind);

struct AgencyChange {
    ChangeKind kind = ChangeKind::Added;
    QList<int> columns;   // 変更: the columns that differ, 0-based, in column order
    AgencyRecord record;  // as written now; 掲載終了: as last recorded

    friend bool operator==(const AgencyChange&, const AgencyChange&) = default;
};

// The changed column names joined with "・".
QString ChangedColumnsText(Site site, const QList<int>& columns);

// The columns compared (2 to 16) that differ between two records of one agency, in order.
QList<int> ChangedColumns(const AgencyRecord& earlier, const AgencyRecord& now);

// A digest of the compared columns: equal for records ChangedColumns finds no difference in.
struct RecordDigest {
    size_t a = 0;
    size_t b = 0;
    friend bool operator==(const RecordDigest&, const RecordDigest&) = default;
};
RecordDigest CompareDigest(const AgencyRecord& record);

// Two crawls of one municipality (or two whole output files) compared.
struct CrawlComparison {
    // 新規 and 変更 in the order of `now`, then 掲載終了 in the order of `earlier`.
    QList<AgencyChange> changes;
    // For each record of `now`, the index of the earlier record it was matched with, or -1.
    QList<int> matched;
    int added = 0;
    int changed = 0;
    int removed = 0;
};

// Records with equal keys are matched in order; columns 2 to 16 are compared (the page address
// in column 17 may change without the agency changing). `withRemoved` false: a crawl that did
// not see the whole municipality cannot tell what is gone.
CrawlComparison CompareCrawls(const QList<AgencyRecord>& earlier, const QList<AgencyRecord>& now,
                              bool withRemoved);

}  // namespace orvel
