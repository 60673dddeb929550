#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>
#include <utility>

#include "area/area_index.h"

namespace orvel {

// What one area of the summary counts.
struct AreaCounts {
    qint64 records = 0;
    qint64 site1Only = 0;  // a merged list's 所属
    qint64 site2Only = 0;
    qint64 both = 0;
    qint64 added = 0;  // the change report's 区分
    qint64 changed = 0;
    qint64 removed = 0;

    void Add(const AreaCounts& other);
    bool IsEmpty() const;
};

// The records and changes of a list counted per area, the area told from each one's 住所.
class AreaTally {
  public:
    explicit AreaTally(const AreaIndex& areas) : areas_(areas) {}

    // `listed`: a merged list's 所属 (empty for one site's list).
    void AddRecord(QStringView address, QStringView listed);
    // `kind`: the change report's 区分.
    void AddChange(QStringView address, QStringView kind);

    struct Row {
        QString name;
        AreaCounts counts;
    };
    struct Table {
        bool byMunicipality = false;  // the list lies in one prefecture
        QString prefectureName;       // that prefecture
        QList<Row> rows;              // in code order; 不明 last, when it counts anything
        AreaCounts total;
    };
    // Per prefecture, or per municipality when all that can be told lies in one prefecture.
    Table Rows() const;

  private:
    AreaCounts& CountsOf(QStringView address);

    const AreaIndex& areas_;
    // (prefecture code or 0, municipality or -1) -> counts
    QMap<std::pair<int, int>, AreaCounts> counts_;
    QHash<int, QString> prefectureNames_;
    QHash<int, QString> municipalityNames_;
};

// The row of an area that cannot be told.
inline const QString kUnknownArea = QStringLiteral("不明");

}  // namespace orvel
