#pragma once

#include <QStringList>

class QListWidget;
class QListWidgetItem;

namespace orvel {

// The 47 prefectures in code order; entry i has AreaCode i + 1. The window's lists start with it.
const QStringList& PrefectureList();

// A row of the area list, unticked, that the user can tick; `code` is the area's in the
// reference data, kept with the row.
void AddUncheckedItem(QListWidget* list, const QString& text, const QString& code);
// The code kept with a row.
QString AreaCodeOf(const QListWidgetItem* item);

}  // namespace orvel
