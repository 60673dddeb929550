/*
 * Reads the agency list pages line by line: the announced number of results, and the result
 * blocks, each from its "search-result-box" div to the next one or to the footer. Callers find a
 * block with IsResultBlockStart and pass its line index to the functions that take a blockStart.
 * From there a block gives an agency code out of its detail link, a fingerprint of its text, or a
 * record built from the list alone. Labels and values stand on consecutive lines, so a label needs
 * a line after it. Nothing is kept between calls.
 */
#include "site1/list_page_parser.h"

#include <QCryptographicHash>
#include <algorithm>

#include "common/text_utils.h"
#include "site1/site1_record.h"

namespace orvel {

namespace {

// FindText counts from 1 and gives 0 for no match.
bool Contains(const QString& line, const QString& name) {
    return FindText(line, name) > 0;
}

// TrimText, StripTags, TrimText: the value of a label or the text of a marker line.
QString PlainText(const QString& line) {
    return TrimText(StripTags(TrimText(line)));
}

// EndsResultBlock and IsResultBlockStart spell out the same marker; the three must stay equal for
// blocks to start and end at the same lines.
const QString kResultBox = QStringLiteral("search-result-box");
const QString kAgentName = QStringLiteral("agent-name");

// The same steps as for "商号" on the detail page, so a name is treated alike from either page.
QString CompanyName(const QString& line) {
    return TrimText(ExpandCompanyType(StripTags(TrimText(line))));
}

// Looks at the marker only; FindAgencyCode has already made sure that the line is a div.
bool EndsResultBlock(const QString& line) {
    return Contains(line, QStringLiteral("search-result-box")) ||
           Contains(line, QStringLiteral("search-footer"));
}

}  // namespace

// The marker must be three characters long, as it is compared with exactly the first three of the
// trimmed line.
bool LineBeginsWith(const QString& line, const QString& marker) {
    return TrimText(line).left(3) == marker;
}

bool IsResultBlockStart(const QString& line) {
    return LineBeginsWith(line, QStringLiteral("<di")) &&
           Contains(line, QStringLiteral("search-result-box"));
}

// The first red paragraph followed by another line decides: "1,234件" on that line gives 1234. A
// stop, a missing count and an unreadable one all give 0, the same as a real zero;
// ReadListPageCount tells the last cases apart.
int FindResultCount(const QStringList& lines, const StopCheck& stop) {
    const qsizetype n = lines.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QString& line = lines.at(i);
        if (i + 1 < n && LineBeginsWith(line, QStringLiteral("<p ")) &&
            Contains(line, QStringLiteral("text-red"))) {
            QString count = StripTags(TrimText(lines.at(i + 1)));
            count = ReplaceAll(count, QStringLiteral("件"), QString());
            count = ReplaceAll(count, QStringLiteral(","), QString());
            bool ok = false;
            const int value = TrimText(count).toInt(&ok);
            return ok ? value : 0;
        }
        if (StopRequested(stop)) return 0;
    }
    return 0;
}

ListPageCount ReadListPageCount(const QStringList& lines, const StopCheck& stop) {
    using Kind = ListPageCount::Kind;
    ListPageCount result;
    const qsizetype n = lines.size();
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QString& line = lines.at(i);
        if (!LineBeginsWith(line, QStringLiteral("<p ")) ||
            !Contains(line, QStringLiteral("text-red"))) {
            // A stop hands back the result untouched, with no kind chosen here.
            if (StopRequested(stop)) return result;
            continue;
        }
        result.countText = TrimText(StripTags(TrimText(lines.at(i + 1))));
        QString digits = ReplaceAll(result.countText, QStringLiteral("件"), QString());
        digits = TrimText(ReplaceAll(digits, QStringLiteral(","), QString()));
        // toInt alone would also take a sign, as in "+5" or "-5"; only plain ASCII digits count as
        // a number here.
        bool ok = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        // toInt clears ok when the digits do not fit an int, so "3000000000件" becomes NotANumber
        // with a count of 0.
        const int value = ok ? digits.toInt(&ok) : 0;
        result.kind = !ok ? Kind::NotANumber : value == 0 ? Kind::Zero : Kind::Announced;
        result.count = ok ? value : 0;
        return result;
    }
    // Without a count, a block anywhere on the page shows that it is still a list of results.
    const bool anyBlock = std::any_of(lines.begin(), lines.end(), IsResultBlockStart);
    result.kind = anyBlock ? Kind::BlocksWithoutCount : Kind::Unreadable;
    return result;
}

QString FindAgencyCode(const QStringList& lines, int blockStart, const StopCheck& stop) {
    const qsizetype n = lines.size();
    for (int k = 0; k < 49; ++k) {
        const qsizetype j = qsizetype(blockStart) + 1 + k;
        // The page's last line is never looked at.
        if (StopRequested(stop) || j >= n - 1) return {};
        const QString& line = lines.at(j);
        if (LineBeginsWith(line, QStringLiteral("<di"))) {
            // The next block's link must not be taken for this one's.
            if (EndsResultBlock(line)) return {};
            continue;
        }
        if (!LineBeginsWith(line, QStringLiteral("<a ")) ||
            !Contains(line, QStringLiteral("detail-btn")))
            continue;
        // The first detail link decides, usable or not.
        const QString link = TrimText(line);
        const int at = FindText(link, QStringLiteral("agent/"));
        if (at == 0) return {};
        // For href="/agent/123/" the kept text starts at "agent/123/" and its closing quote is at
        // position 11, so left(10) drops the quote and what follows. Removing "agent" and the
        // slashes leaves "123".
        QString kept = link.mid(at - 1);
        const int quote = FindText(kept, QStringLiteral("\""));
        if (quote == 0) return {};
        kept = kept.left(quote - 1);
        kept = ReplaceAll(kept, QStringLiteral("agent"), QString());
        kept = ReplaceAll(kept, QStringLiteral("/"), QString());
        return TrimText(kept);
    }
    return {};
}

// Covers the visible text only, so a change in tags or indentation leaves the fingerprint as it
// is. A start outside the page hashes nothing and gives the digest of empty input.
QByteArray BlockFingerprint(const QStringList& lines, int blockStart) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qsizetype i = blockStart; i >= 0 && i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (i > blockStart &&
            (IsResultBlockStart(line) || Contains(line, QStringLiteral("search-footer"))))
            break;
        const QString text = PlainText(line);
        if (text.isEmpty()) continue;
        hash.addData(text.toUtf8());
        // The line break keeps "ab", "c" apart from "a", "bc".
        hash.addData(QByteArrayView("\n"));
    }
    return hash.result().toHex();
}

// Identifies the page's first block, by its code or else by its lines, tags included. The prefixes
// keep a code from ever equalling a text. `found` must not be null: it is written on every path
// and tells whether there was a block at all.
QString FirstBlockKey(const QStringList& lines, const StopCheck& stop, bool* found) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!IsResultBlockStart(lines.at(i))) continue;
        *found = true;
        const QString code = FindAgencyCode(lines, int(i), stop);
        if (!code.isEmpty()) return QStringLiteral("code:") + code;
        // From the start line on: a block written on one line has all its text there.
        QString text = QStringLiteral("text:") + TrimText(lines.at(i));
        for (qsizetype j = i + 1; j < lines.size() && !IsResultBlockStart(lines.at(j)); ++j) {
            if (lines.at(j).contains(QLatin1String("search-footer"))) break;
            text += TrimText(lines.at(j));
        }
        return text;
    }
    *found = false;
    return {};
}

QStringList BuildListRecord(const QStringList& lines, int blockStart, const QString& pageUrl,
                            const StopCheck& stop) {
    QStringList record = EmptySite1Record();
    const qsizetype n = lines.size();
    // A block written on one line carries its name on its own start line.
    if (blockStart >= 0 && blockStart < n && Contains(lines.at(blockStart), kAgentName))
        record[kColCompanyName] = CompanyName(lines.at(blockStart));
    // Value lines are not skipped; each comes round again as a line of its own. A label seen twice
    // keeps the later value.
    for (qsizetype i = qsizetype(blockStart) + 1; i < n; ++i) {
        const QString& line = lines.at(i);
        if (LineBeginsWith(line, QStringLiteral("<p "))) {
            if (Contains(line, QStringLiteral("room-detail-title")) && i + 1 < n) {
                const QString label = PlainText(line);
                const QString& valueLine = lines.at(i + 1);
                if (label == QStringLiteral("住所")) {
                    SetPostalAddress(TrimText(NormalizeText(StripTags(TrimText(valueLine)))),
                                     record);
                } else if (label == QStringLiteral("TEL")) {
                    record[kColPhone] = PlainText(valueLine);
                } else if (label == QStringLiteral("交通")) {
                    record[kColAccess] = PlainText(valueLine);
                } else if (label == QStringLiteral("営業時間")) {
                    record[kColBusinessHours] = PlainText(valueLine);
                } else if (label == QStringLiteral("定休日")) {
                    record[kColHolidays] = PlainText(valueLine);
                } else if (label == QStringLiteral("免許番号")) {
                    record[kColLicense] = PlainText(valueLine);
                }
            }
        } else if (LineBeginsWith(line, QStringLiteral("<di"))) {
            // The next block's start ends this one even when it also carries a name.
            if (Contains(line, kResultBox)) break;
            if (Contains(line, kAgentName))
                record[kColCompanyName] = CompanyName(line);
            else if (Contains(line, QStringLiteral("search-footer")))
                break;
        }
        if (StopRequested(stop)) break;
    }
    // The record has no agency code or detail page of its own: a full-width dash marks the code,
    // and the address is the list page's.
    record[kColCompanyCode] = QStringLiteral("－");
    record[kColDetailUrl] = pageUrl;
    return record;
}

// Writes one record in every case; after a stop it holds what was read until then.
void ParseListRecord(const QStringList& lines, int blockStart, const QString& pageUrl,
                     Site1RecordWriter& out, const StopCheck& stop) {
    out.Write(BuildListRecord(lines, blockStart, pageUrl, stop));
}

}  // namespace orvel
