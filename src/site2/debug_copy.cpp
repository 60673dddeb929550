#include "site2/debug_copy.h"

#include <QFile>

#include "common/cp932.h"

namespace orvel {

bool SaveDebugCopy(const QString& path, const QStringList& pieces) {
    QString text;
    for (const QString& piece : pieces) {
        text += piece;
        text += QStringLiteral("\r\n");
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray bytes = ToCp932(text);
    return file.write(bytes) == bytes.size();
}

}  // namespace orvel
