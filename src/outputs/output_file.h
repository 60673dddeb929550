#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <memory>

#include "common/csv_output.h"
#include "common/output_layout.h"
#include "common/result.h"
#include "common/site.h"
#include "common/site_settings.h"

namespace orvel {

// The layouts of both sites' outputs, site 1 first.
const QList<const OutputLayout*>& OutputLayouts();
const OutputLayout& LayoutOf(Site site);

// Longer than any line of an output file: a record's values are taken from the text of one or
// two pages of at most kDefaultMaxPageBytes, and 17 such pages leave room for every quote in
// them doubled. A longer line is refused once this much of it is read, not held whole.
inline constexpr qint64 kMaxCsvLineBytes = kRecordValues * kDefaultMaxPageBytes;

// The 17 column names of a site's output, as its header line names them.
inline const QStringList& OutputColumns(Site site) {
    return LayoutOf(site).columns;
}

// The 20 columns of both sites' outputs merged into one (`orvel merge`).
QStringList MergedColumns();

// Reads CSV lines as this program writes them: every value in double quotes (a quote inside
// doubled), commas between, CR LF after each line, and a line feed inside a value written as
// CR LF. Code page 932, or UTF-8 when the input starts with a byte-order mark. One line at a
// time, so that a large file never sits in memory whole; a FIFO is read as its lines come.
class CsvReader {
  public:
    CsvReader();
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    // Error naming the path and the system's reason when it cannot be read.
    Result<void> Open(const QString& path);
    // Reads from a copy of `bytes`.
    void OpenBytes(const QByteArray& bytes);

    OutputEncoding Encoding() const { return encoding_; }
    // The values of the next line; a comma after the last value (as site-1 lines have) is not a
    // value but sets `trailingComma`. Line feeds inside values come back as "\n". False at the
    // end of the input; an Error says which line and why it cannot be read. A line longer than
    // kMaxCsvLineBytes is refused once that much of it is read.
    Result<bool> Next(QStringList* values, bool* trailingComma);
    // Passes over the next line as Next reads it, without taking its values apart.
    Result<bool> Skip();
    // The line of the file (from 1) where the line last read starts.
    qint64 LineNumber() const { return lineNumber_; }
    // The bytes of the line last read, without its line end.
    const QByteArray& RawLine() const { return raw_; }
    // Where in the input (a byte-order mark counted) the line last read starts.
    qint64 LineOffset() const { return lineOffset_; }

    // Whether the last line could not be read at all (too long, or the system's error), as
    // opposed to read and found wrong.
    bool Unreadable() const { return unreadable_; }

  private:
    // Reads the byte-order mark, if any.
    Result<void> Start();
    // Appends what the file gives next to buffer_: its size, 0 at the end of the file.
    Result<qint64> ReadMore();
    // The next line's bytes into raw_, without its line end.
    Result<bool> ReadLine();

    std::unique_ptr<QFile> file_;  // none when reading bytes
    QByteArray buffer_;            // read and not yet taken from taken_ on
    qsizetype taken_ = 0;
    bool unreadable_ = false;
    OutputEncoding encoding_ = OutputEncoding::Cp932;
    qint64 lineNumber_ = 0;
    qint64 nextLine_ = 1;
    qint64 bufferOffset_ = 0;  // where in the input buffer_ starts
    qint64 lineOffset_ = 0;
    QByteArray raw_;
};

// A line's bytes as CsvReader::RawLine holds them, taken apart as CsvReader::Next does;
// `lineNumber` names it in an error.
Result<QStringList> SplitCsvLine(const QByteArray& raw, OutputEncoding encoding, qint64 lineNumber,
                                 bool* trailingComma);

// An output file of either site, one record at a time.
class OutputFileReader {
  public:
    // Reads the header line: an Error says why this is not an output file.
    Result<void> Open(const QString& path);
    Result<void> OpenBytes(const QByteArray& bytes);

    Site OutputSite() const { return layout_->site; }
    const OutputLayout& Layout() const { return *layout_; }
    OutputEncoding Encoding() const { return csv_.Encoding(); }
    // See CsvReader::Unreadable.
    bool Unreadable() const { return csv_.Unreadable(); }
    // The next record's 17 values; false at the end of the file.
    Result<bool> Next(QStringList* values);
    // Of the record last read: see CsvReader.
    qint64 LineNumber() const { return csv_.LineNumber(); }
    qint64 LineOffset() const { return csv_.LineOffset(); }
    qsizetype LineBytes() const { return csv_.RawLine().size(); }
    // `values` (17, of a line at `lineNumber`) checked as Next checks a record.
    Result<void> CheckRecord(const QStringList& values, bool trailingComma,
                             qint64 lineNumber) const;

  private:
    Result<void> ReadHeader();

    CsvReader csv_;
    const OutputLayout* layout_ = OutputLayouts().first();
};

// An output file read whole.
struct OutputFile {
    Site site{};
    OutputEncoding encoding = OutputEncoding::Cp932;
    QList<QStringList> records;  // 17 values each
};

// Error, starting with the path, when the file cannot be read or is not an output file; the
// reasons: no header line, a first line that is neither site's header, and a line (named) with
// the wrong number of values, bad quoting or bytes not of the file's encoding.
Result<OutputFile> ReadOutputFile(const QString& path);
Result<OutputFile> ParseOutputFile(const QByteArray& bytes);

// How many lines the CSV file at `path` holds (its header among them), found as CsvReader finds
// them but without taking them apart; an Error names the line that cannot be read.
Result<qint64> CountCsvLines(const QString& path);

// A report beside the output: out.csv -> out_<name>.csv (".csv" in any letter case), another
// name -> <name>_<report>.csv. The names: "未取得" (gaps), "変更" (changes).
QString ReportPathFor(const QString& outputPath, const QString& report);

// A report beside the output (gaps, changes): a header line and rows of as many values.
struct CsvTable {
    OutputEncoding encoding = OutputEncoding::Cp932;
    QStringList header;
    QList<QStringList> rows;
};

Result<CsvTable> ReadCsvTable(const QString& path);
Result<CsvTable> ParseCsvTable(const QByteArray& bytes);

// Reads a table's rows one at a time after its header.
class CsvTableReader {
  public:
    Result<void> Open(const QString& path);
    Result<void> OpenBytes(const QByteArray& bytes);

    const QStringList& Header() const { return header_; }
    OutputEncoding Encoding() const { return csv_.Encoding(); }
    // The next row (as many values as the header); false at the end.
    Result<bool> Next(QStringList* row);

  private:
    Result<void> ReadHeader();

    CsvReader csv_;
    QStringList header_;
};

}  // namespace orvel
