/*
 * Reads quoted CSV back into lists of values, from a file or from bytes in memory. CsvReader
 * gathers file lines into one whole line, decodes it and splits it. OutputFileReader and
 * CsvTableReader each sit on a CsvReader, take the header when opened and hold every later line to
 * it. So an open must succeed before Next is of use, as it settles the encoding and consumes the
 * header. The Read and Parse functions at the end of each part collect all records and give up at
 * the first error.
 */
#include "common/output_file.h"

#include <QBuffer>
#include <QFile>

#include "common/cp932.h"

namespace orvel {

namespace {

// Start takes these three bytes as the only sign of UTF-8; without them the input is read as code
// page 932.
const QByteArray kUtf8Mark = QByteArrayLiteral("\xEF\xBB\xBF");

Error LineError(qint64 line, const QString& why) {
    return Error{QStringLiteral("line %1: %2").arg(line).arg(why)};
}

// One line's text without its line end into values; see CsvReader::Next.
Result<QStringList> SplitLine(const QString& line, qint64 lineNumber, bool* trailingComma) {
    QStringList values;
    *trailingComma = false;
    const qsizetype n = line.size();
    qsizetype i = 0;
    // Each turn takes one quoted value and the comma after it. The 11 characters "a","b""c", give
    // the values a and b"c with trailingComma true; an empty line gives no values and no error.
    while (i < n) {
        const auto valueNumber = values.size() + 1;
        if (line.at(i) != QLatin1Char('"'))
            return LineError(lineNumber,
                             QStringLiteral("value %1 is not in double quotes").arg(valueNumber));
        QString value;
        qsizetype j = i + 1;
        bool closed = false;
        while (j < n) {
            const QChar c = line.at(j);
            if (c == QLatin1Char('"')) {
                // A doubled quote stands for one quote, so both are taken together; otherwise the
                // first of them would close the value.
                if (j + 1 < n && line.at(j + 1) == QLatin1Char('"')) {
                    value += c;
                    j += 2;
                    continue;
                }
                closed = true;
                ++j;
                break;
            }
            // A line feed in a value reaches the file as CR LF.
            if (c == QLatin1Char('\r') && j + 1 < n && line.at(j + 1) == QLatin1Char('\n')) {
                // Only the pair is turned into a line feed; a CR or LF on its own is kept as it
                // stands.
                value += QLatin1Char('\n');
                j += 2;
                continue;
            }
            value += c;
            ++j;
        }
        if (!closed)
            return LineError(lineNumber,
                             QStringLiteral("value %1 has no closing quote").arg(valueNumber));
        values.append(value);
        // The line ends right at the closing quote, so trailingComma stays false.
        if (j == n) return values;
        if (line.at(j) != QLatin1Char(','))
            return LineError(
                lineNumber,
                QStringLiteral("value %1 has text after its closing quote").arg(valueNumber));
        i = j + 1;
        // A comma in last place ends the loop without adding an empty value: "a", gives one value,
        // not two.
        if (i == n) *trailingComma = true;
    }
    return values;
}

// Splits a header constant the same way as a line read from a file, so that the two lists can be
// compared directly. A header that does not split gives an empty list.
QStringList HeaderColumns(const QString& header) {
    bool trailing = false;
    const Result<QStringList> names = SplitLine(header, 1, &trailing);
    return names ? *names : QStringList();
}

QString ValuesCount(qsizetype count) {
    return count == 1 ? QStringLiteral("1 value") : QStringLiteral("%1 values").arg(count);
}

// Passes a good result through and puts the path before the text of an error. The Parse functions
// have no path and do without it.
template <typename T>
Result<T> Prefixed(const QString& path, Result<T> result) {
    if (result) return result;
    return Error{path + QStringLiteral(": ") + result.ErrorText()};
}

}  // namespace

QStringList OutputColumns(Site site) {
    // Each list is split on the first call and kept for the rest of the run; C++ makes this first
    // step thread-safe.
    static const QStringList site1 = HeaderColumns(kSite1Header);
    static const QStringList site2 = HeaderColumns(kSite2Header);
    return site == Site::One ? site1 : site2;
}

// ---- CsvReader

CsvReader::CsvReader() = default;
CsvReader::~CsvReader() = default;

Result<void> CsvReader::Open(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return Error{QStringLiteral("cannot be read (%1)").arg(file->errorString())};
    // The old device is replaced only once the new file is open, so a failed call leaves the
    // reader as it was.
    device_ = std::move(file);
    Start();
    return {};
}

void CsvReader::OpenBytes(const QByteArray& bytes) {
    auto buffer = std::make_unique<QBuffer>();
    // The data goes in before the open, because QBuffer does not accept setData while it is open.
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    device_ = std::move(buffer);
    Start();
}

void CsvReader::Start() {
    encoding_ = OutputEncoding::Cp932;
    // A peek consumes nothing, so input without the mark keeps its first bytes. Input shorter than
    // the mark cannot match it.
    if (device_->peek(kUtf8Mark.size()) == kUtf8Mark) {
        device_->skip(kUtf8Mark.size());
        encoding_ = OutputEncoding::Utf8;
    }
    // Stateless: each line is decoded whole, and a bad sequence is told on its own line.
    utf8_ = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    lineNumber_ = 0;
    nextLine_ = 1;
}

// True with a line's values, false at the end or when nothing is open, else an error. On an error
// `values` is left alone, but the bytes of the bad line are already consumed, so a further call
// goes on after it.
Result<bool> CsvReader::Next(QStringList* values, bool* trailingComma) {
    if (!device_ || device_->atEnd()) return false;
    lineNumber_ = nextLine_;
    // Whole file lines until the quotes balance: a line feed inside a value does not end the
    // line. Neither '"' nor '\n' is ever part of a multi-byte character in either encoding.
    QByteArray bytes;
    qsizetype quotes = 0;
    for (;;) {
        const QByteArray part = device_->readLine();
        // This is also the normal way out for a last line without a line end: its part does not
        // end in a line feed, so the loop comes round once more and gets nothing.
        if (part.isEmpty()) {
            if (quotes % 2 != 0)
                return LineError(lineNumber_, QStringLiteral("a quoted value is not closed "
                                                             "before the end of the file"));
            break;
        }
        ++nextLine_;
        // A doubled quote adds two and leaves the parity alone. An odd count means that the line
        // feed just read lies inside a value.
        quotes += part.count('"');
        bytes += part;
        if (quotes % 2 == 0 && part.endsWith('\n')) break;
    }
    if (bytes.endsWith('\n')) bytes.chop(bytes.endsWith("\r\n") ? 2 : 1);
    // Kept undecoded and without its line end, for ReadHeader to try in the other encoding.
    raw_ = bytes;

    QString text;
    if (encoding_ == OutputEncoding::Utf8) {
        text = utf8_.decode(bytes);
        if (utf8_.hasError()) {
            // The error flag would otherwise stay set and condemn the good lines that follow.
            utf8_.resetState();
            return LineError(lineNumber_, QStringLiteral("bytes that are not UTF-8"));
        }
    } else {
        text = FromCp932(bytes);
        // Code page 932 has no character that decodes to the replacement character.
        if (text.contains(QChar::ReplacementCharacter))
            return LineError(lineNumber_, QStringLiteral("bytes that are not code page 932"));
    }
    Result<QStringList> split = SplitLine(text, lineNumber_, trailingComma);
    if (!split) return Error{split.ErrorText()};
    *values = std::move(*split);
    return true;
}

// ---- OutputFileReader

Result<void> OutputFileReader::Open(const QString& path) {
    if (Result<void> opened = csv_.Open(path); !opened) return opened;
    return ReadHeader();
}

Result<void> OutputFileReader::OpenBytes(const QByteArray& bytes) {
    csv_.OpenBytes(bytes);
    return ReadHeader();
}

// Settles site_, which Next relies on, by comparing the names with each site's columns. A header
// with a comma after its last name matches neither site.
Result<void> OutputFileReader::ReadHeader() {
    QStringList names;
    bool trailing = false;
    const Result<bool> read = csv_.Next(&names, &trailing);
    // Only an empty input returns here. A header that failed to decode or split goes on, since
    // UTF-8 text read as code page 932 can fail in just that way and has its own message below.
    if (read && !*read) return Error{QStringLiteral("no header line (the file is empty)")};
    if (read && !trailing) {
        for (Site site : {Site::One, Site::Two}) {
            if (names == OutputColumns(site)) {
                site_ = site;
                return {};
            }
        }
    }
    // The program writes UTF-8 only with its mark; say so rather than call the header unknown.
    if (csv_.Encoding() == OutputEncoding::Cp932) {
        const QString utf8 = QString::fromUtf8(csv_.RawLine());
        if (utf8 == kSite1Header || utf8 == kSite2Header)
            return Error{QStringLiteral("UTF-8 without the byte-order mark the program writes")};
    }
    return Error{QStringLiteral("the first line is not the header line of either site")};
}

Result<bool> OutputFileReader::Next(QStringList* values) {
    bool trailing = false;
    Result<bool> read = csv_.Next(values, &trailing);
    if (!read || !*read) return read;
    const qint64 line = csv_.LineNumber();
    // An empty line among the records is refused here too, as "0 values where a record has 17".
    if (values->size() != kRecordValues)
        return LineError(line, QStringLiteral("%1 where a record has %2")
                                   .arg(ValuesCount(values->size()))
                                   .arg(kRecordValues));
    // Site-1 lines end in a comma after the last value; site-2 lines do not.
    if (trailing != (site_ == Site::One))
        return LineError(line, trailing ? QStringLiteral("a comma after the last value, as "
                                                         "only site-1 records have")
                                        : QStringLiteral("no comma after the last value, as "
                                                         "every site-1 record has"));
    return true;
}

namespace {

// Needs a reader whose open succeeded, since the site and the encoding come from there. One bad
// record discards all those gathered before it.
Result<OutputFile> ReadAll(OutputFileReader& reader) {
    OutputFile file;
    file.site = reader.OutputSite();
    file.encoding = reader.Encoding();
    QStringList values;
    for (;;) {
        const Result<bool> read = reader.Next(&values);
        if (!read) return Error{read.ErrorText()};
        if (!*read) return file;
        file.records.append(values);
    }
}

Result<CsvTable> ReadAll(CsvTableReader& reader) {
    CsvTable table;
    table.encoding = reader.Encoding();
    table.header = reader.Header();
    QStringList row;
    for (;;) {
        const Result<bool> read = reader.Next(&row);
        if (!read) return Error{read.ErrorText()};
        if (!*read) return table;
        table.rows.append(row);
    }
}

}  // namespace

// Errors from the open and from the records both get the path in front.
Result<OutputFile> ReadOutputFile(const QString& path) {
    OutputFileReader reader;
    if (Result<void> opened = reader.Open(path); !opened)
        return Error{path + QStringLiteral(": ") + opened.ErrorText()};
    return Prefixed(path, ReadAll(reader));
}

Result<OutputFile> ParseOutputFile(const QByteArray& bytes) {
    OutputFileReader reader;
    if (Result<void> opened = reader.OpenBytes(bytes); !opened) return Error{opened.ErrorText()};
    return ReadAll(reader);
}

// ---- CsvTableReader

Result<void> CsvTableReader::Open(const QString& path) {
    if (Result<void> opened = csv_.Open(path); !opened) return opened;
    return ReadHeader();
}

Result<void> CsvTableReader::OpenBytes(const QByteArray& bytes) {
    csv_.OpenBytes(bytes);
    return ReadHeader();
}

// Takes any names as the header, with or without a comma at the end. An empty first line has no
// names and counts as no header.
Result<void> CsvTableReader::ReadHeader() {
    bool trailing = false;
    const Result<bool> read = csv_.Next(&header_, &trailing);
    if (!read) return Error{read.ErrorText()};
    if (!*read || header_.isEmpty())
        return Error{QStringLiteral("no header line (the file is empty)")};
    return {};
}

Result<bool> CsvTableReader::Next(QStringList* row) {
    // A comma after the last value is taken as site-1 lines have it.
    bool trailing = false;
    Result<bool> read = csv_.Next(row, &trailing);
    if (!read || !*read) return read;
    // The header sets the width: under three names, a row of two gives "2 values where the header
    // has 3".
    if (row->size() != header_.size())
        return LineError(csv_.LineNumber(), QStringLiteral("%1 where the header has %2")
                                                .arg(ValuesCount(row->size()))
                                                .arg(header_.size()));
    return true;
}

Result<CsvTable> ReadCsvTable(const QString& path) {
    CsvTableReader reader;
    if (Result<void> opened = reader.Open(path); !opened)
        return Error{path + QStringLiteral(": ") + opened.ErrorText()};
    return Prefixed(path, ReadAll(reader));
}

// The same as ReadCsvTable for bytes in memory, with errors that carry no path.
Result<CsvTable> ParseCsvTable(const QByteArray& bytes) {
    CsvTableReader reader;
    if (Result<void> opened = reader.OpenBytes(bytes); !opened) return Error{opened.ErrorText()};
    return ReadAll(reader);
}

}  // namespace orvel
