#include "site2/debug_copy.h"

#include "common/cp932.h"
#include "common/safe_files.h"

namespace orvel {

bool SaveDebugCopy(const QString& path, const QStringList& pieces) {
    QString text;
    for (const QString& piece : pieces) {
        text += piece;
        text += QStringLiteral("\r\n");
    }
    // Replaced whole: runs side by side never mix their pages, and a killed run leaves no part.
    return ReplaceFile(path, ToCp932(text), Durability::Plain).Ok();
}

}  // namespace orvel
