/*
 * Turns the lines of an agency's detail page into one record by matching marker text line by line,
 * with no HTML tree. ParseAgencyDetail makes a single pass and picks a reader by the first three
 * characters of each line. A labelled item has its label on one line and its value on the next, so
 * the readers look ahead, or one line back for the homepage. The pass does not skip the lines a
 * reader has used; they are looked at again as lines of their own. HasDetailField applies the same
 * test for an item without reading any values.
 */
#include "site1/detail_page_parser.h"

#include "common/text_utils.h"
#include "site1/site1_record.h"

namespace orvel {

namespace {

// FindText counts positions from 1 and gives 0 for no match, so a match at the very start of the
// line still passes.
bool Contains(const QString& line, const QString& name) {
    return FindText(line, name) > 0;
}

// Three characters tell the tags apart: "<p " and "<i " need the blank, so a bare "<p>" or an
// "<img" does not match, while "<di" stands for a div.
QString Head(const QString& line) {
    return TrimText(line).left(3);
}

// The form with the semicolon goes first; the other way round, "&nbsp;" would leave its ";"
// behind.
QString RemoveNbsp(const QString& text) {
    return ReplaceAll(ReplaceAll(text, QStringLiteral("&nbsp;"), QStringLiteral(" ")),
                      QStringLiteral("&nbsp"), QStringLiteral(" "));
}

// The "サービス内容" block that starts at line i: the text after every "<sp" line, joined by
// "、", up to a "<di" line with " mb-" (at most 99 lines).
QString ReadServiceBlock(const QStringList& lines, qsizetype i, const StopCheck& stop) {
    const qsizetype n = lines.size();
    QString services;
    for (int j = 0; j < 99; ++j) {
        if (StopRequested(stop)) break;
        const qsizetype k = i + j + 1;
        // Keeps k + 1 within the page for the value line read below.
        if (k >= n - 1) break;
        const QString head = Head(lines.at(k));
        if (head == QStringLiteral("<di")) {
            // Other divs inside the block are passed over.
            if (Contains(lines.at(k), QStringLiteral(" mb-"))) break;
        } else if (head == QStringLiteral("<sp")) {
            const QString t = TrimText(StripTags(TrimText(lines.at(k + 1))));
            if (!t.isEmpty()) {
                if (!services.isEmpty()) services += QStringLiteral("、");
                services += t;
            }
        }
    }
    return TrimText(services);
}

void ReadAddress(const QString& v, QStringList& record) {
    SetPostalAddress(TrimText(NormalizeText(StripTags(v))), record);
}

void ReadContact(const QString& v, QStringList& record) {
    const QString bar = QStringLiteral("|");
    // The break becomes a bar before the tags go, or nothing would part the two numbers.
    // "[TEL]03-1<br>[FAX]03-2" gives a bar at position 10, counted from 1: left(9) is the phone
    // part and mid(10) starts just after the bar.
    const QString s = StripTags(ReplaceAll(v, QStringLiteral("<br>"), bar));
    const QString tel = QStringLiteral("[TEL]");
    const QString fax = QStringLiteral("[FAX]");
    const int at = FindText(s, bar);
    if (at > 0) {
        record[kColPhone] = TrimText(ReplaceAll(s.left(at - 1), tel, QString()));
        record[kColFax] = TrimText(ReplaceAll(s.mid(at), fax, QString()));
    } else if (FindText(s, QStringLiteral("TEL")) > 0) {
        record[kColPhone] = TrimText(ReplaceAll(s, tel, QString()));
    } else {
        record[kColFax] = TrimText(ReplaceAll(s, fax, QString()));
    }
}

// One labelled item; false when the item ends the page ("主な取扱物件").
bool ReadDetailItem(const QString& label, const QString& v, QStringList& record) {
    if (label == QStringLiteral("商号")) {
        record[kColCompanyName] = TrimText(ExpandCompanyType(StripTags(v)));
    } else if (label == QStringLiteral("住所")) {
        ReadAddress(v, record);
    } else if (label == QStringLiteral("連絡先")) {
        ReadContact(v, record);
    } else if (label == QStringLiteral("交通")) {
        record[kColAccess] = TrimText(RemoveNbsp(StripTags(v)));
    } else if (label == QStringLiteral("営業時間")) {
        record[kColBusinessHours] = TrimText(StripTags(v));
    } else if (label == QStringLiteral("定休日")) {
        // The trim comes last, so a full-width space or "&nbsp;" at either end has become a plain
        // space by then.
        record[kColHolidays] = TrimText(
            ReplaceAll(RemoveNbsp(StripTags(v)), QStringLiteral("　"), QStringLiteral(" ")));
    } else if (label == QStringLiteral("代表者")) {
        record[kColRepresentative] =
            TrimText(ReplaceAll(StripTags(v), QStringLiteral("　"), QStringLiteral(" ")));
    } else if (label == QStringLiteral("所属団体名")) {
        record[kColAssociation] =
            TrimText(StripTags(ReplaceAll(v, QStringLiteral("<br>"), QStringLiteral("、"))));
    } else if (label == QStringLiteral("免許番号")) {
        record[kColLicense] = TrimText(StripTags(v));
    } else if (label == QStringLiteral("主な取扱物件")) {
        // Each closing span followed by a blank becomes the separator while the tags are still
        // there: "<span>A</span> <span>B</span>" ends as "A、B". The last one has no blank after
        // it, as the value comes in trimmed, and adds none.
        record[kColMainProperties] =
            TrimText(StripTags(ReplaceAll(v, QStringLiteral("</span> "), QStringLiteral("、"))));
        return false;
    }
    // An unknown label changes nothing and the page goes on.
    return true;
}

}  // namespace

bool HasDetailField(const QStringList& lines) {
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QString& line = lines.at(i);
        // The loop stops one line early because an item on the last line has no value;
        // ParseAgencyDetail skips such an item too.
        if (Head(line) == QStringLiteral("<p ") && Contains(line, QStringLiteral("detail-item")))
            return true;
    }
    return false;
}

QStringList ParseAgencyDetail(const QStringList& lines, const QString& agencyCode,
                              const QString& detailUrl, const StopCheck& stop) {
    QStringList record = EmptySite1Record();
    const qsizetype n = lines.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QString& raw = lines.at(i);
        const QString line = TrimText(raw);
        const QString head = line.left(3);
        bool goOn = true;
        if (head == QStringLiteral("<di")) {
            if (Contains(raw, QStringLiteral("ext-content rounded-2")))
                record[kColServices] = ReadServiceBlock(lines, i, stop);
        } else if (head == QStringLiteral("<i ")) {
            if (i > 0 && Contains(raw, QStringLiteral("ホームページ"))) {
                const QString before = TrimText(lines.at(i - 1));
                const qsizetype first = before.indexOf(QLatin1Char('\''));
                const qsizetype second =
                    first < 0 ? -1 : before.indexOf(QLatin1Char('\''), first + 1);
                // The address is what stands between the first two single quotes: in "f('abc')"
                // they are at 2 and 6, so mid(3, 3) gives "abc". With either quote missing, second
                // is -1 and the column stays as it was.
                if (second > 0) record[kColHomepage] = before.mid(first + 1, second - first - 1);
            }
        } else if (head == QStringLiteral("<p ")) {
            if (Contains(raw, QStringLiteral("text-blue"))) {
                record[kColIntroduction] = TrimText(StripTags(line));
            } else if (Contains(raw, QStringLiteral("detail-item")) && i + 1 < n) {
                const QString label = TrimText(StripTags(line));
                goOn = ReadDetailItem(label, TrimText(lines.at(i + 1)), record);
            }
        }
        // Tested after the line was handled, so its values are kept on a stop.
        if (!goOn || StopRequested(stop)) break;
    }
    // Filled after the loop, so they are there however it ended.
    record[kColCompanyCode] = agencyCode;
    record[kColDetailUrl] = detailUrl;
    return record;
}

}  // namespace orvel
