#pragma once

#include <QStringList>

namespace orvel {

// The 47 prefectures in code order; entry i has AreaCode i + 1. The window's lists start with it.
const QStringList& PrefectureList();

}  // namespace orvel
