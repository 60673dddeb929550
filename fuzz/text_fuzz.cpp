// The text utilities, code page 932 and the CSV line. The input is one text, cut at U+001F
// into the arguments: text, then the pattern or delimiter, then the replacement; the pieces are
// also the values of a record line.
#include <cstring>

#include "common/cp932.h"
#include "common/csv_output.h"
#include "common/text_utils.h"
#include "fuzz_support.h"
#include "site1/site1_layout.h"
#include "site2/site2_layout.h"

using namespace orvel;

namespace {

bool IsTrimmed(const QString& s) {
    return s.isEmpty() || (s.front().unicode() > 0x20 && s.back().unicode() > 0x20);
}

qsizetype CodePoints(const QString& s) {
    return s.toUcs4().size();
}

// A match of <([^>]+)> somewhere in the text.
bool HasTag(const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) != QLatin1Char('<')) continue;
        const qsizetype close = s.indexOf(QLatin1Char('>'), i + 1);
        if (close > i + 1) return true;
    }
    return false;
}

// Reads a CSV line back into its values, byte by byte: in code page 932 neither '"' nor ','
// is ever the second byte of a character, so the fields can be told apart on the bytes.
QList<QByteArray> ReadCsvFields(const QByteArray& line) {
    QList<QByteArray> fields;
    QByteArray field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < line.size() && line.at(i + 1) == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.append(field);
            field.clear();
        } else {
            field += c;
        }
    }
    FUZZ_CHECK(!quoted);
    fields.append(field);
    return fields;
}

void CheckRecordLine(const QStringList& values, bool site1) {
    const QString text = site1 ? FormatSite1Record(values) : FormatSite2Record(values);
    const QByteArray line = CsvLineBytes(text);
    FUZZ_CHECK(line.endsWith("\r\n"));
    for (qsizetype i = line.indexOf('\n'); i >= 0; i = line.indexOf('\n', i + 1))
        FUZZ_CHECK(i > 0 && line.at(i - 1) == '\r');
    // Undo the line end and the CR LF of line feeds, then read the fields back.
    QByteArray body = line.chopped(2);
    body.replace("\r\n", "\n");
    const QList<QByteArray> fields = ReadCsvFields(body);
    FUZZ_CHECK(fields.size() == values.size() + (site1 ? 1 : 0));
    for (qsizetype v = 0; v < values.size(); ++v) FUZZ_CHECK(fields.at(v) == ToCp932(values.at(v)));
    if (site1) FUZZ_CHECK(fields.back().isEmpty());
}

void CheckText(const QString& text, const QString& pattern, const QString& replacement) {
    const QString trimmed = TrimText(text);
    FUZZ_CHECK(IsTrimmed(trimmed) && text.contains(trimmed) && TrimText(trimmed) == trimmed);

    const QString normal = NormalizeText(text);
    FUZZ_CHECK(normal.size() == text.size());
    for (const QChar c : normal) {
        const char16_t u = c.unicode();
        FUZZ_CHECK(u != 0x3000 && u != u'?' && u != 0xFF0D && u != 0x2015 &&
                   !(u >= 0xFF10 && u <= 0xFF19));
    }

    const QString expanded = ExpandCompanyType(text);
    FUZZ_CHECK(!expanded.contains(QLatin1Char('(')) && !expanded.contains(QLatin1Char(')')));

    const QString stripped = StripTags(text);
    FUZZ_CHECK(stripped.size() <= text.size() && !HasTag(stripped));
    FUZZ_CHECK(StripTags(stripped) == stripped);

    const QString replaced = ReplaceAll(text, pattern, replacement);
    if (pattern.isEmpty()) FUZZ_CHECK(replaced == text);
    if (!pattern.isEmpty() && replacement.size() == pattern.size())
        FUZZ_CHECK(replaced.size() == text.size());

    QStringList pieces;
    SplitText(text, pattern, pieces);
    for (const QString& piece : pieces)
        FUZZ_CHECK(!piece.isEmpty() && (pattern.isEmpty() || !piece.contains(pattern)));

    for (const QString& line : SplitLines(text))
        FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));
}

void CheckCp932(const QString& text) {
    const QByteArray bytes = ToCp932(text);
    // Every code point becomes one character of the code page ('?' when it has none), so
    // reading the bytes back gives as many code points and never a broken byte sequence.
    const QString back = FromCp932(bytes);
    FUZZ_CHECK(!back.contains(QChar::ReplacementCharacter));
    FUZZ_CHECK(CodePoints(back) == CodePoints(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString input = fuzz::Utf8Text(data, size);
    const QStringList parts = input.split(QChar(0x1F));
    const QString text = parts.value(0);
    CheckText(text, parts.value(1), parts.value(2));

    // The same bytes as UTF-16 reach the code page with lone surrogates too.
    QString units(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(units.data(), data, size / 2 * 2);
    CheckCp932(text);
    CheckCp932(units);
    FromCp932(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));

    QStringList values = parts.mid(0, 17);
    while (values.size() < 17) values.append(QString());
    CheckRecordLine(values, true);
    CheckRecordLine(values, false);
    return 0;
}
