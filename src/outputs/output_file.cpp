/*
 * Reads quoted CSV files in layers and turns bad input into errors that name the line. CsvReader
 * gathers bytes until the quotes of a record balance, and SplitCsvLine() then decodes that record
 * and cuts it into values. OutputFileReader and CsvTableReader sit on top: the first accepts just
 * the known site headings and their record shape, the second any heading whose width the rows
 * share. Either must be opened successfully before Next(), since opening reads the heading that
 * later records are checked against.
 */
#include "outputs/output_file.h"

#include <QFile>
#include <algorithm>
#include <cstring>

#include "common/cp932.h"
#include "common/platform/files.h"
#include "site1/site1_layout.h"
#include "site2/site2_layout.h"

namespace orvel {

namespace {

const QByteArray kUtf8Mark = QByteArrayLiteral("\xEF\xBB\xBF");

// The line number is filled in before the reason, so a percent sign inside the reason is not taken
// for a placeholder.
Error LineError(qint64 line, const QString& why) {
    return Error{QStringLiteral("%1 行目: %2").arg(line).arg(why)};
}

// One line's text without its line end into values; see CsvReader::Next.
Result<QStringList> SplitLine(const QString& line, qint64 lineNumber, bool* trailingComma) {
    // Each turn of the loop takes one quoted value and the comma after it. The line `"a","b""c",`
    // gives a and b"c with trailingComma set; an empty line gives no values at all.
    QStringList values;
    values.reserve(kRecordValues + 3);
    *trailingComma = false;
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n) {
        const auto valueNumber = values.size() + 1;
        if (line.at(i) != QLatin1Char('"'))
            return LineError(
                lineNumber,
                QStringLiteral("%1 番目の値が二重引用符で囲まれていません").arg(valueNumber));
        // Runs between quotes are taken whole: most values hold no quote and need one copy.
        QString value;
        qsizetype j = i + 1;
        bool closed = false;
        for (;;) {
            const qsizetype quote = line.indexOf(QLatin1Char('"'), j);
            if (quote < 0) break;
            value += QStringView(line).sliced(j, quote - j);
            // Two quotes in a row stand for one inside the value. In `"b""c"` the quote at 2 is
            // followed by another at 3, so one is added and the search goes on at 4; the quote at
            // 5 has no partner and closes the value.
            if (quote + 1 < n && line.at(quote + 1) == QLatin1Char('"')) {
                value += QLatin1Char('"');
                j = quote + 2;
                continue;
            }
            closed = true;
            j = quote + 1;
            break;
        }
        // A line feed in a value reaches the file as CR LF.
        if (value.contains(QLatin1Char('\r')))
            value.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        if (!closed)
            return LineError(
                lineNumber,
                QStringLiteral("%1 番目の値を閉じる引用符がありません").arg(valueNumber));
        values.append(value);
        if (j == n) return values;
        if (line.at(j) != QLatin1Char(','))
            return LineError(
                lineNumber,
                QStringLiteral("%1 番目の値を閉じる引用符の後に文字があります").arg(valueNumber));
        i = j + 1;
        // A comma at the very end sets the flag and does not start another, empty value: `"a",` is
        // one value, not two.
        if (i == n) *trailingComma = true;
    }
    return values;
}

QString ValuesCount(qsizetype count) {
    return QStringLiteral("値 %1 個").arg(count);
}

// Puts the path before an error and lets a success through untouched. The readers' own messages
// give a line but not the file.
template <typename T>
Result<T> Prefixed(const QString& path, Result<T> result) {
    if (result) return result;
    return Error{path + QStringLiteral(": ") + result.ErrorText()};
}

}  // namespace

const QList<const OutputLayout*>& OutputLayouts() {
    static const QList<const OutputLayout*> layouts = {&Site1Layout(), &Site2Layout()};
    return layouts;
}

const OutputLayout& LayoutOf(Site site) {
    for (const OutputLayout* layout : OutputLayouts())
        if (layout->site == site) return *layout;
    // Reached when no layout has this site; the first one is returned because a reference must
    // refer to something.
    return *OutputLayouts().first();
}

// The merge writes its rows by position under these headings, so one added or moved here needs the
// same change in the source table of the merge. The first, 所属, has no source column there.
QStringList MergedColumns() {
    static const QStringList columns = {
        QStringLiteral("所属"),
        QStringLiteral("会社名"),
        QStringLiteral("郵便番号"),
        QStringLiteral("住所"),
        QStringLiteral("電話番号"),
        QStringLiteral("FAX番号"),
        QStringLiteral("免許番号"),
        QStringLiteral("代表者"),
        QStringLiteral("会社ホームページ"),
        QStringLiteral("交通"),
        QStringLiteral("営業時間"),
        QStringLiteral("定休日"),
        QStringLiteral("会社紹介"),
        QStringLiteral("サービス内容"),
        QStringLiteral("主な取扱物件"),
        QStringLiteral("登録日"),
        QStringLiteral("オルベル会社コード"),
        QStringLiteral("ウサギマーク会社コード"),
        QStringLiteral("オルベル詳細ページURL"),
        QStringLiteral("ウサギマーク詳細ページURL"),
    };
    return columns;
}

// ---- CsvReader

CsvReader::CsvReader() = default;
// Defined here, where QFile is a complete type, as deleting the open file requires.
CsvReader::~CsvReader() = default;

// What one read from the file asks for.
constexpr qint64 kReadBytes = 64 * 1024;

// The new file is taken over only after it opened, so a failed attempt leaves the reader's earlier
// state alone. Clearing the buffer and its offset lets one reader be used for several files.
Result<void> CsvReader::Open(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return Error{QStringLiteral("読めません (%1)").arg(file->errorString())};
    file_ = std::move(file);
    buffer_.clear();
    bufferOffset_ = 0;
    return Start();
}

// Without a file ReadMore() reports 0 at once, so these bytes are the whole input. For the same
// reason Start() cannot fail here, and its result is not looked at.
void CsvReader::OpenBytes(const QByteArray& bytes) {
    file_.reset();
    buffer_ = bytes;
    bufferOffset_ = 0;
    Start();
}

Result<void> CsvReader::Start() {
    taken_ = 0;
    unreadable_ = false;
    lineNumber_ = 0;
    nextLine_ = 1;
    encoding_ = OutputEncoding::Cp932;
    // A FIFO may give the mark in pieces.
    while (buffer_.size() < kUtf8Mark.size()) {
        // Stops at three bytes or at the end of the input. A file shorter than the mark is not an
        // error, and what was read stays in the buffer for the first line.
        const Result<qint64> read = ReadMore();
        if (!read) return Error{read.ErrorText()};
        if (*read == 0) break;
    }
    if (buffer_.startsWith(kUtf8Mark)) {
        // Skips the mark without moving bufferOffset_, so offsets still count from the start of
        // the file: the first line of a marked file has offset 3.
        taken_ = kUtf8Mark.size();
        encoding_ = OutputEncoding::Utf8;
    }
    return {};
}

// Appends to the buffer rather than replacing it, which Start() relies on to piece the mark
// together. A result of 0 is taken as the end of the input.
Result<qint64> CsvReader::ReadMore() {
    if (!file_) return 0;
    const qsizetype had = buffer_.size();
    buffer_.resize(had + kReadBytes);
    const Result<qint64> n = platform::ReadAvailable(*file_, buffer_.data() + had, kReadBytes);
    // The buffer was enlarged for a full read, so it is cut back to what arrived, or to its old
    // size after a failure. Otherwise filler bytes would be read as text.
    buffer_.truncate(had + (n ? *n : 0));
    if (!n) {
        unreadable_ = true;
        return Error{QStringLiteral("読めません (%1)").arg(n.ErrorText())};
    }
    return n;
}

Result<bool> CsvReader::ReadLine() {
    // Whole file lines until the quotes balance: a line feed inside a value does not end the
    // line. Neither '"' nor '\n' is ever part of a multi-byte character in either encoding.
    // Taken a piece at a time, so that a line without an end never fills the memory.
    constexpr qint64 kLimit = kMaxCsvLineBytes + 2;  // and its CR LF
    QByteArray bytes;
    // An odd count means the text so far ends inside a value; a doubled quote adds two and changes
    // nothing. For a value a, line feed, b, the first piece has one quote, so reading goes on, and
    // the second brings the count to two.
    qsizetype quotes = 0;
    // Tells the end of the input from an empty line, which also leaves no text but is a record.
    bool any = false;
    for (;;) {
        if (taken_ == buffer_.size()) {
            // Everything in the buffer has been copied into `bytes` by now, so it can be dropped.
            // The offset moves on by its size and again names the file position of the buffer's
            // first byte.
            bufferOffset_ += buffer_.size();
            buffer_.clear();
            taken_ = 0;
            const Result<qint64> read = ReadMore();
            if (!read)
                return Error{QStringLiteral("%1 行目: %2").arg(nextLine_).arg(read.ErrorText())};
            // A last line without a line feed ends here and is still returned, provided its quotes
            // balance.
            if (*read == 0) break;
        }
        if (!any) {
            // Fixed at the first piece, so a record that spans several lines is reported by the
            // line it starts on.
            lineNumber_ = nextLine_;
            lineOffset_ = bufferOffset_ + taken_;
        }
        any = true;
        const char* from = buffer_.constData() + taken_;
        const qsizetype left = buffer_.size() - taken_;
        const char* end = static_cast<const char*>(std::memchr(from, '\n', size_t(left)));
        const qsizetype n = end ? end - from + 1 : left;
        // Checked before the copy, so the gathered line cannot grow past the limit. The reader is
        // marked unreadable so that a heading this long is reported as such, not as an unknown
        // heading.
        if (bytes.size() + n > kLimit) {
            unreadable_ = true;
            return LineError(lineNumber_, QStringLiteral("出力ファイルのどの行よりも長い行です"
                                                         "（%1 MiB を超えます）")
                                              .arg(kMaxCsvLineBytes >> 20));
        }
        // Grown by doubling, but never past the limit.
        if (bytes.capacity() < bytes.size() + n)
            bytes.reserve(qMin(qMax(2 * bytes.capacity(), bytes.size() + n), kLimit));
        bytes.append(QByteArrayView(from, n));
        // Counts the new piece alone; a long record is not scanned again from its start.
        quotes += std::count(from, from + n, '"');
        taken_ += n;
        if (end) {
            // Line feeds inside values count as well, which keeps the numbers in messages equal to
            // the lines of the file.
            ++nextLine_;
            if (quotes % 2 == 0) break;
        }
    }
    if (!any) return false;
    if (quotes % 2 != 0)
        return LineError(lineNumber_,
                         QStringLiteral("引用符で始まる値がファイルの終わりまで閉じていません"));
    if (bytes.endsWith('\n')) bytes.chop(bytes.endsWith("\r\n") ? 2 : 1);
    raw_ = std::move(bytes);
    return true;
}

// Checks length and quote balance but decodes and splits nothing, so a badly encoded line passes.
Result<bool> CsvReader::Skip() {
    return ReadLine();
}

Result<bool> CsvReader::Next(QStringList* values, bool* trailingComma) {
    const Result<bool> read = ReadLine();
    if (!read || !*read) return read;
    // Decoding waits until the record is complete, so a multi-byte character split between two
    // reads is whole again. The caller's list is replaced only when this succeeds.
    Result<QStringList> split = SplitCsvLine(raw_, encoding_, lineNumber_, trailingComma);
    if (!split) return Error{split.ErrorText()};
    *values = std::move(*split);
    return true;
}

Result<QStringList> SplitCsvLine(const QByteArray& bytes, OutputEncoding encoding,
                                 qint64 lineNumber, bool* trailingComma) {
    QString text;
    if (encoding == OutputEncoding::Utf8) {
        // Stateless: each line is decoded whole, and a bad sequence is told on its own line.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError())
            return LineError(lineNumber, QStringLiteral("UTF-8 ではないバイトがあります"));
    } else {
        text = FromCp932(bytes);
        // Code page 932 has no character that decodes to the replacement character.
        if (text.contains(QChar::ReplacementCharacter))
            return LineError(lineNumber, QStringLiteral("cp932 ではないバイトがあります"));
    }
    return SplitLine(text, lineNumber, trailingComma);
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

Result<void> OutputFileReader::ReadHeader() {
    QStringList names;
    bool trailing = false;
    const Result<bool> read = csv_.Next(&names, &trailing);
    // A read failure is final, but other errors go on to the test for a missing mark: without it a
    // UTF-8 heading is decoded as code page 932 and may well fail there.
    if (!read && csv_.Unreadable()) return Error{read.ErrorText()};
    if (read && !*read) return Error{QStringLiteral("見出し行がありません（ファイルが空です）")};
    // The heading must end in a comma for either site, although site 2's records do not. Names
    // must agree in number, order and spelling.
    if (read && !trailing) {
        for (const OutputLayout* layout : OutputLayouts()) {
            if (names == layout->columns) {
                layout_ = layout;
                return {};
            }
        }
    }
    // The program writes UTF-8 only with its mark; say so rather than call the header unknown.
    if (csv_.Encoding() == OutputEncoding::Cp932) {
        // Goes back to the undecoded bytes, since the text read as code page 932 is of no use for
        // this comparison.
        const QString utf8 = QString::fromUtf8(csv_.RawLine());
        for (const OutputLayout* layout : OutputLayouts())
            if (utf8 == layout->header)
                return Error{QStringLiteral("プログラムが書くBOMのないUTF-8です")};
    }
    return Error{QStringLiteral("1 行目がどちらのサイトの見出し行でもありません")};
}

Result<bool> OutputFileReader::Next(QStringList* values) {
    bool trailing = false;
    Result<bool> read = csv_.Next(values, &trailing);
    if (!read || !*read) return read;
    // The list is already filled when this check fails, so its contents count only when the result
    // is true.
    if (Result<void> checked = CheckRecord(*values, trailing, csv_.LineNumber()); !checked)
        return Error{checked.ErrorText()};
    return true;
}

Result<void> OutputFileReader::CheckRecord(const QStringList& values, bool trailing,
                                           qint64 line) const {
    // Once this passes, callers can index the record's columns without testing its size, as the
    // merge does.
    if (values.size() != kRecordValues)
        return LineError(line, QStringLiteral("%1ですが、事業所の行は %2 個です")
                                   .arg(ValuesCount(values.size()))
                                   .arg(kRecordValues));
    // Site-1 lines end in a comma after the last value; site-2 lines do not.
    if (trailing != layout_->trailingComma)
        return LineError(line, trailing
                                   ? QStringLiteral("最後の値の後にカンマがあります（サイト 1 の"
                                                    "行だけにあるものです）")
                                   : QStringLiteral("最後の値の後にカンマがありません（サイト 1 の"
                                                    "行にはすべてあります）"));
    return {};
}

namespace {

// Holds all records in memory, and an error discards those read so far. The reader must be open,
// as the site and encoding are taken from it before the first record.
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

// Counts records, not physical lines, and includes the heading: a heading and 3 offices give 4,
// even if one office has a line feed in a value.
Result<qint64> CountCsvLines(const QString& path) {
    CsvReader reader;
    if (Result<void> opened = reader.Open(path); !opened) return Error{opened.ErrorText()};
    for (qint64 lines = 0;; ++lines) {
        const Result<bool> read = reader.Skip();
        if (!read) return Error{read.ErrorText()};
        if (!*read) return lines;
    }
}

// "ALL.csv" and "ALL.CSV" both lose their ending, so the report "X" goes to "ALL_X.csv". Another
// ending stays: "ALL.txt" gives "ALL.txt_X.csv".
QString ReportPathFor(const QString& outputPath, const QString& report) {
    QString base = outputPath;
    if (base.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) base.chop(4);
    return base + QLatin1Char('_') + report + QStringLiteral(".csv");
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

Result<void> CsvTableReader::ReadHeader() {
    bool trailing = false;
    const Result<bool> read = csv_.Next(&header_, &trailing);
    if (!read) return Error{read.ErrorText()};
    // An empty first line counts as no heading too, since it yields no values and would leave no
    // width to check rows against.
    if (!*read || header_.isEmpty())
        return Error{QStringLiteral("見出し行がありません（ファイルが空です）")};
    return {};
}

Result<bool> CsvTableReader::Next(QStringList* row) {
    // A comma after the last value is taken as site-1 lines have it.
    bool trailing = false;
    Result<bool> read = csv_.Next(row, &trailing);
    if (!read || !*read) return read;
    // The heading sets the width for all rows. A blank line has no values and is therefore an
    // error, not skipped.
    if (row->size() != header_.size())
        return LineError(csv_.LineNumber(), QStringLiteral("%1ですが、見出し行は %2 個です")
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

Result<CsvTable> ParseCsvTable(const QByteArray& bytes) {
    CsvTableReader reader;
    if (Result<void> opened = reader.OpenBytes(bytes); !opened) return Error{opened.ErrorText()};
    return ReadAll(reader);
}

}  // namespace orvel
