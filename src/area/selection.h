#pragma once

#include <QList>
#include <QString>

#include "common/result.h"

namespace orvel {

class AreaDatabase;

// What the user chose to collect, by the reference data's codes: whole prefectures, or
// municipalities of one prefecture. Each front builds it from its own controls or options;
// the names only label the run and its files.
struct AreaSelection {
    struct Area {
        QString code;  // a prefecture's code ("31") or a municipality's ("31201")
        QString name;
        bool operator==(const Area&) const = default;
    };
    int prefecture = 0;      // 0: the areas are prefectures; n: municipalities of prefecture n
    QString prefectureName;  // prefecture n's name
    QList<Area> areas;       // in the reference data's order

    bool PrefectureMode() const { return prefecture <= 0; }
    // The same areas chosen; the names do not count.
    bool SameAreas(const AreaSelection& other) const;
};

// Municipalities known only by name (a journal of before the codes) get their codes from the
// reference data; an error when a name is not there.
Result<void> CompleteCodes(AreaDatabase& db, AreaSelection* selection);

}  // namespace orvel
