#pragma once

#include <QStringList>

class QListWidget;

namespace orvel {

// The 47 prefectures in code order; entry i has AreaCode i + 1. The window's lists start with it.
const QStringList& PrefectureList();

// A row of the area list, unticked, that the user can tick.
void AddUncheckedItem(QListWidget* list, const QString& text);

}  // namespace orvel
