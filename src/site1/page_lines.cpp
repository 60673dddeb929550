#include "site1/page_lines.h"

#include <QFile>

#include "common/text_utils.h"

namespace orvel {

QStringList PageLines(QByteArray body) {
    if (body.startsWith("\xEF\xBB\xBF")) body.remove(0, 3);
    return SplitLines(QString::fromUtf8(body));
}

QStringList LoadPageLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return PageLines(file.readAll());
}

}  // namespace orvel
