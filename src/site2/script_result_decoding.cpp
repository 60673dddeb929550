/*
 * Decodes percent-encoded text into bytes first and into characters only at the end, because one
 * character may be spread over several escapes: %E3%81%82 is three bytes but the single letter あ.
 */
#include "site2/script_result_decoding.h"

#include <QByteArray>

namespace orvel {

namespace {

int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

}  // namespace

QString DecodeScriptResult(const QString& resultJson) {
    QByteArray bytes;
    bytes.reserve(resultJson.size());
    const qsizetype n = resultJson.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = resultJson.at(i);
        const char16_t u = c.unicode();
        if (u == u'%') {
            // A doubled sign is taken as a pair before any hex digits are looked for, so %%41
            // gives %41 and not %A.
            if (i + 1 < n && resultJson.at(i + 1) == QLatin1Char('%')) {
                bytes.append('%');
                i += 2;
                continue;
            }
            // Both digits must lie inside the text, and the second is read only when the first is
            // valid, so a cut-off %4 at the end stays as it is.
            const int hi = i + 2 < n ? HexValue(resultJson.at(i + 1)) : -1;
            const int lo = hi >= 0 ? HexValue(resultJson.at(i + 2)) : -1;
            if (lo >= 0) {
                bytes.append(static_cast<char>(hi * 16 + lo));
                i += 3;
            } else {
                // Only the sign itself is taken and what follows is read afresh, so %4%41 gives
                // %4A.
                bytes.append('%');
                ++i;
            }
        } else if (u == u'+') {
            bytes.append(' ');
            ++i;
        } else if (u < 128) {
            bytes.append(static_cast<char>(u));
            ++i;
        } else {
            // A run of non-ASCII code units at once, so that surrogate pairs stay together.
            qsizetype end = i + 1;
            while (end < n && resultJson.at(end).unicode() >= 128) ++end;
            bytes.append(QStringView(resultJson).mid(i, end - i).toUtf8());
            i = end;
        }
    }
    return QString::fromUtf8(bytes);
}

}  // namespace orvel
