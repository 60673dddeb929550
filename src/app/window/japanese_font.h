#pragma once

#include <QFont>

namespace orvel {

// The window's proportional Japanese gothic at `pixelSize`: IPAPGothic (by any of its names),
// else IPAGothic or Noto Sans CJK JP, else any installed
// font that covers Japanese, so that no text shows as boxes.
QFont JapaneseUiFont(int pixelSize);

}  // namespace orvel
