#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdio>

namespace orvel {

extern const QString kSite1Header;
extern const QString kSite2Header;

// 17 values -> "a","b",...,"q",   (site 1 keeps the trailing comma); a quote inside a value
// is written doubled
QString FormatSite1Record(const QStringList& values);
// 17 values -> "a","b",...,"q"
QString FormatSite2Record(const QStringList& values);
// Any number of values, each in double quotes, separated by commas.
QString FormatCsvValues(const QStringList& values);

// One line as it reaches the file: code page 932, every line feed as CR LF, CR LF at the end.
QByteArray CsvLineBytes(const QString& text);

// The output CSV file: code page 932, CR LF after every line, each line flushed as written.
class CsvOutput {
  public:
    CsvOutput() = default;
    ~CsvOutput();
    CsvOutput(const CsvOutput&) = delete;
    CsvOutput& operator=(const CsvOutput&) = delete;

    // Creates or truncates the file. On failure returns false and sets `error` to a message
    // that names the path and the reason; the stream then stays closed.
    bool Create(const QString& path, QString* error);
    // Opens an existing file to go on writing after its first `size` bytes; what follows them is
    // cut off. False with `error` when the file cannot be opened or is shorter.
    bool Continue(const QString& path, qint64 size, QString* error);
    // The file's size after the last line that reached the disk whole.
    qint64 Size() const { return wholeLinesEnd_; }
    // Writes one line and flushes it. Writes nothing when the file is not open; returns false
    // then, and when the write failed: the file is then cut back to its last whole line and
    // `Error()` says why.
    bool WriteCsvLine(const QString& text);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    // The path and the system's reason of the last failed write.
    QString Error() const { return error_; }

  private:
    std::FILE* file_ = nullptr;
    QString path_;
    qint64 wholeLinesEnd_ = 0;  // file size after the last line that reached the disk whole
    QString error_;
};

}  // namespace orvel
