/*
 * Cleans, searches and splits text as UTF-16 code units. NormalizeText and ExpandCompanyType are
 * tables handed to ApplyReplacements, which runs ReplaceAll once for each pair, in table order.
 * ReplaceAll searches upper-cased copies but cuts its pieces from the original text, so the letter
 * case of what stays is kept. StripTags works through PCRE2 instead, with one compiled pattern
 * that is built on its first call and then shared by later calls.
 */
#include "common/text_utils.h"

// Must stand before the include: it selects the 16-bit PCRE2 functions, which can read a QString's
// buffer without conversion.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <utility>

namespace orvel {

namespace {

// Upper-cases code unit by code unit so that the result has exactly the length of the input:
// a character whose full upper case is longer (ß -> SS) keeps its own form, and positions found
// in the upper-cased copy are valid in the original.
QString UpperPerCodeUnit(const QString& text) {
    QString upper(text.size(), Qt::Uninitialized);
    const QChar* in = text.constData();
    QChar* out = upper.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        out[i] = in[i].isSurrogate() ? in[i] : in[i].toUpper();
    }
    return upper;
}

// Each pair works on the result of the pairs before it, so a later pair can match text that an
// earlier one inserted, and the order of a table matters.
QString ApplyReplacements(
    QString text, std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs) {
    for (const auto& [from, to] : pairs) {
        text = ReplaceAll(text, QString::fromUtf16(from), QString::fromUtf16(to));
    }
    return text;
}

// The one tag pattern, compiled once. The pattern matches code units, not code points, so a
// stray surrogate in a page line is harmless.
class TagPattern {
  public:
    TagPattern() {
        static const char16_t kPattern[] = u"<([^>]+)>";
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED, 0,
                              &errorCode, &errorOffset, nullptr);
        if (code_ != nullptr) {
            pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);  // plain matching if JIT is missing
        }
    }
    // Owns the compiled code, which is why copying is deleted: two copies would free it twice.
    // Freeing null after a failed compile does nothing.
    ~TagPattern() { pcre2_code_free(code_); }
    TagPattern(const TagPattern&) = delete;
    TagPattern& operator=(const TagPattern&) = delete;

    const pcre2_code* Code() const { return code_; }

  private:
    pcre2_code* code_ = nullptr;
};

}  // namespace

// In a text of nothing but blanks the first loop moves `begin` up to `end`, the second does not
// run, and the result is empty.
QString TrimText(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20) ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20) --end;
    return text.mid(begin, end - begin);
}

int FindText(const QString& text, const QString& pattern) {
    if (pattern.isEmpty()) return 0;
    // indexOf gives -1 for no match, so adding 1 yields both the 0 for "not found" and positions
    // from 1.
    return static_cast<int>(text.indexOf(pattern, 0, Qt::CaseSensitive)) + 1;
}

QString ReplaceAll(const QString& text, const QString& from, const QString& to) {
    if (text.isEmpty() || from.isEmpty()) return text;
    const QString upperText = UpperPerCodeUnit(text);
    const QString upperFrom = UpperPerCodeUnit(from);
    QString result;
    qsizetype start = 0;
    for (;;) {
        const qsizetype found = upperText.indexOf(upperFrom, start, Qt::CaseSensitive);
        if (found < 0) break;
        result += QStringView(text).mid(start, found - start);
        result += to;
        // Skips the whole match, so matches never overlap: replacing "aa" in "aaa" with "b" gives
        // "ba".
        start = found + from.size();
    }
    // `from` is not empty, so any match moves `start` above 0; 0 here means that nothing was
    // found.
    if (start == 0) return text;
    result += QStringView(text).mid(start);
    return result;
}

void SplitText(const QString& text, const QString& delimiter, QStringList& list) {
    if (text.isEmpty()) return;
    // An empty delimiter would be found at `pos` without moving it, and the loop below would never
    // end; the whole text counts as one piece.
    if (delimiter.isEmpty()) {
        list.append(text);
        return;
    }
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype found = text.indexOf(delimiter, pos, Qt::CaseSensitive);
        if (found < 0) {
            list.append(text.mid(pos));
            return;
        }
        // Nothing lies between the delimiters when found equals pos: "a,,b," split at "," appends
        // just "a" and "b".
        if (found > pos) list.append(text.mid(pos, found - pos));
        pos = found + delimiter.size();
    }
}

QStringList SplitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
        lines.append(text.mid(start, i - start));
        // Steps over the LF of a CR LF pair, which would otherwise end a second, empty line.
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) ++i;
        start = i + 1;
    }
    // Keeps a last line that has no break after it; "a\n\nb" gives "a", "" and "b".
    if (start < n) lines.append(text.mid(start));
    return lines;
}

QString NormalizeText(const QString& text) {
    return ApplyReplacements(text, {
                                       {u"\u3000", u" "},
                                       {u"?", u"-"},
                                       {u"\uFF0D", u"-"},
                                       {u"\u2015", u"-"},
                                       {u"１", u"1"},
                                       {u"２", u"2"},
                                       {u"３", u"3"},
                                       {u"４", u"4"},
                                       {u"５", u"5"},
                                       {u"６", u"6"},
                                       {u"７", u"7"},
                                       {u"８", u"8"},
                                       {u"９", u"9"},
                                       {u"０", u"0"},
                                   });
}

QString StripTags(const QString& text) {
    // Built once, even when several threads make the first call together; afterwards it is only
    // read.
    static const TagPattern pattern;
    if (pattern.Code() == nullptr || text.isEmpty()) return text;

    // The match data is written by each match, so every call has its own rather than sharing it
    // with the pattern.
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(pattern.Code(), nullptr);
    if (match == nullptr) return text;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.utf16());
    const auto length = static_cast<PCRE2_SIZE>(text.size());
    QString result;
    PCRE2_SIZE offset = 0;
    // A match holds at least three units, so `offset` always advances. No match and a match error
    // both end the loop, and the rest of the text is kept as it is.
    while (offset < length &&
           pcre2_match(pattern.Code(), subject, length, offset, 0, match, nullptr) > 0) {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match);
        // ovector holds the start and end of the whole match: in "a<b>c" these are 1 and 4, so "a"
        // is copied and the search goes on at "c". "<>" stays, as the pattern needs something
        // between the brackets.
        result += QStringView(text).mid(static_cast<qsizetype>(offset),
                                        static_cast<qsizetype>(ovector[0] - offset));
        offset = ovector[1];
    }
    pcre2_match_data_free(match);
    result += QStringView(text).mid(static_cast<qsizetype>(offset));
    return result;
}

// The two bracket pairs come first so that the entries below need only the full-width form: "(株)"
// becomes "（株）" and then "株式会社". Brackets around anything else stay full-width in the result.
QString ExpandCompanyType(const QString& text) {
    return ApplyReplacements(text, {
                                       {u"(", u"（"},
                                       {u")", u"）"},
                                       {u"（有）", u"有限会社"},
                                       {u"（株）", u"株式会社"},
                                       {u"（合）", u"合同会社"},
                                       {u"（同）", u"合同会社"},
                                       {u"（医）", u"医療法人"},
                                       {u"（学）", u"学校法人"},
                                       {u"（独）", u"独立行政法人"},
                                       {u"（弁）", u"弁護士法人"},
                                       {u"（名）", u"合名会社"},
                                       {u"（一財）", u"一般財団法人"},
                                       {u"（一社）", u"一般社団法人"},
                                       {u"（特非）", u"特定非営利活動法人"},
                                   });
}

}  // namespace orvel
