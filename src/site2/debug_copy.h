#pragma once

#include <QString>
#include <QStringList>

namespace orvel {

// Saves the piece list of the last page read, one piece per line, CR LF, code page 932,
// replacing any older file whole (never following a link there). Only a debug aid: false when
// it could not be written.
bool SaveDebugCopy(const QString& path, const QStringList& pieces);

}  // namespace orvel
