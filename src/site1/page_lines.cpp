#include "site1/page_lines.h"

#include <QFile>

#include "common/text_utils.h"

namespace orvel {

QStringList LoadPageLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    return SplitLines(QString::fromUtf8(bytes));
}

}  // namespace orvel
