#pragma once

#include <QList>
#include <QString>

namespace orvel {

// A copy of the area selection, taken on the main thread when a run starts, so that no other
// thread reads widgets.
struct SelectionSnapshot {
    struct Item {
        int index = 0;  // row in the check list
        QString text;
    };
    int areaIndex = 0;    // combo box entry: 0 (or -1, none) = all prefectures, n = prefecture n
    QString areaText;     // text of that entry
    QList<Item> checked;  // checked rows, in list order

    bool PrefectureMode() const { return areaIndex <= 0; }
};

}  // namespace orvel
