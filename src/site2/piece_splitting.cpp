/*
 * Splits a text in one pass from left to right, where `p` stands at the start of the next piece
 * and at most one comma is skipped after each.
 */
#include "site2/piece_splitting.h"

namespace orvel {

QStringList SplitPieces(const QString& text) {
    constexpr char16_t kQuote = u'"';
    constexpr char16_t kComma = u',';
    QStringList pieces;
    const qsizetype n = text.size();
    qsizetype p = 0;
    while (p < n) {
        if (text.at(p).unicode() == kQuote) {
            QString piece;
            qsizetype q = p + 1;
            while (q < n) {
                if (text.at(q).unicode() == kQuote) {
                    if (q + 1 < n && text.at(q + 1).unicode() == kQuote) {
                        piece.append(QChar(kQuote));
                        q += 2;
                        continue;
                    }
                    break;
                }
                // Copy the run up to the next quote in one go.
                qsizetype end = text.indexOf(QChar(kQuote), q);
                if (end < 0) end = n;
                piece.append(QStringView(text).mid(q, end - q));
                q = end;
            }
            pieces.append(piece);
            // An unclosed quote takes the rest of the text. Whatever stands between a closing
            // quote and the next comma becomes a piece of its own: "a"b,c gives a, b and c.
            p = q < n ? q + 1 : n;  // right after the closing quote
        } else {
            qsizetype end = text.indexOf(QChar(kComma), p);
            if (end < 0) end = n;
            pieces.append(text.mid(p, end - p));
            p = end;
        }
        // An empty piece leaves `p` on its comma, so this step is what moves the loop on: a,,b
        // gives a, an empty piece and b.
        if (p < n && text.at(p).unicode() == kComma) {
            ++p;
            if (p == n) pieces.append(QString());
        }
    }
    return pieces;
}

}  // namespace orvel
