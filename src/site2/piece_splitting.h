#pragma once

#include <QString>
#include <QStringList>

namespace orvel {

// Splits a page text into its piece list the way a delimited-text parser with delimiter ",",
// quote character '"' and strict delimiting does: a piece that starts with a quote runs to the
// closing quote ("" inside reads as one quote), every other piece runs to the next comma;
// empty pieces are kept, and a comma at the very end adds one more empty piece.
QStringList SplitPieces(const QString& text);

}  // namespace orvel
