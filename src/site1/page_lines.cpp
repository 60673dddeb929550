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

bool HasPageEnd(const QStringList& lines) {
    // From the end: the closing tags stand on the last lines of a whole page.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString& line = lines.at(i);
        if (line.contains(QLatin1String("</html>"), Qt::CaseInsensitive) ||
            line.contains(QLatin1String("search-footer")))
            return true;
    }
    return false;
}

}  // namespace orvel
