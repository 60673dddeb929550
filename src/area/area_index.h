#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include "common/result.h"

namespace orvel {

class AreaDatabase;

// Where an address lies, as the reference data names it.
struct AddressArea {
    int prefecture = 0;  // its AreaCode; 0: not told
    QString prefectureName;
    // The municipality, a designated city's ward counted under its city; -1: not told.
    int municipality = -1;  // its place in city-code order
    QString municipalityName;
};

// The prefecture and municipality names of the reference data, for telling an address's area:
// the prefecture it starts with, then the longest municipality name of that prefecture that
// follows (after a county name, where the address gives one).
class AreaIndex {
  public:
    static Result<AreaIndex> Load(AreaDatabase& db);
    // From the reference database at `path`, opened for this and closed again.
    static Result<AreaIndex> LoadFile(const QString& path);

    void AddPrefecture(int areaCode, const QString& name);
    // In city-code order. A designated city's ward ("札幌市中央区") is counted under its city,
    // which an address may also name alone.
    void AddMunicipality(int areaCode, const QString& name);

    AddressArea Locate(QStringView address) const;

  private:
    struct Name {
        QString text;
        int unit = 0;  // index into units_
    };
    struct Prefecture {
        int code = 0;
        QString name;
        // Names by their first character, the longest first.
        QHash<char16_t, QList<Name>> names;
        QHash<QString, int> units;  // a unit's name -> index into units_
    };

    int UnitOf(Prefecture& prefecture, const QString& unitName);
    void AddName(Prefecture& prefecture, const QString& text, int unit);
    const Name* LongestAt(const Prefecture& prefecture, QStringView text) const;

    QList<Prefecture> prefectures_;
    QList<QString> units_;
};

}  // namespace orvel
