#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "common/platform/files.h"
#include "common/result.h"
#include "common/safe_files.h"

namespace orvel {

// Any number of values, each in double quotes (a quote inside written doubled), separated by
// commas; with `trailingComma` a comma after the last one too.
QString FormatCsvValues(const QStringList& values, bool trailingComma = false);

// Code page 932 (no byte-order mark; a character it lacks becomes "?") is what Japanese Excel
// has always read; UTF-8 with a byte-order mark keeps every character and is read by current
// spreadsheet programs.
enum class OutputEncoding { Cp932, Utf8 };

// "cp932" and "utf-8", as the command line and the settings file spell them.
QString OutputEncodingName(OutputEncoding encoding);
// Any letter case; nothing for another name.
std::optional<OutputEncoding> OutputEncodingFromName(const QString& name);

// One line as it reaches the file: in `encoding`, every line feed as CR LF, CR LF at the end.
QByteArray CsvLineBytes(const QString& text, OutputEncoding encoding = OutputEncoding::Cp932);

// The output CSV file: CR LF after every line, each line flushed as written.
class CsvOutput {
  public:
    CsvOutput() = default;
    ~CsvOutput();
    CsvOutput(const CsvOutput&) = delete;
    CsvOutput& operator=(const CsvOutput&) = delete;

    // Creates or truncates the file (a UTF-8 one starts with its byte-order mark). Only a regular
    // file is written: a link, a FIFO, a device or a folder at `path` is refused untouched. An
    // error names the path (or the folder that cannot take it) and the reason; the file then
    // stays closed.
    Result<void> Create(const QString& path, OutputEncoding encoding = OutputEncoding::Cp932);
    // As Create, but to a new file that takes the place of `path` only at Commit(): until then
    // `path` stays as it was, and Close() or a failed write drops the new file (see
    // ReplacementFile).
    Result<void> CreateReplacing(const QString& path,
                                 OutputEncoding encoding = OutputEncoding::Cp932);
    // Puts a file begun by CreateReplacing in its place, on the disk. False with Error().
    bool Commit();
    // Opens an existing file to go on writing after its first `size` bytes (a UTF-8 file's mark
    // included); what follows them is cut off. An error when the file cannot be opened or is
    // shorter, or is not a regular file.
    Result<void> Continue(const QString& path, qint64 size,
                          OutputEncoding encoding = OutputEncoding::Cp932);
    // The file's size after the last line that reached the disk whole.
    qint64 Size() const { return wholeLinesEnd_; }
    // Writes one line and flushes it. Writes nothing when the file is not open; returns false
    // then, and when the write failed: the file is then cut back to its last whole line and
    // `Error()` says why.
    bool WriteCsvLine(const QString& text);
    // Puts what was written on the disk (fsync), for a journal about to name its size.
    bool Sync();
    void Close();
    bool IsOpen() const { return file_.IsOpen(); }
    // The path and the system's reason of the last failed write.
    QString Error() const { return error_; }

  private:
    // The file just opened at `path` starts: empty, with the byte-order mark for UTF-8.
    Result<void> StartFile(const QString& path, OutputEncoding encoding);
    // Writes and flushes `bytes`; on failure cuts the file back to its last whole line.
    bool WriteWhole(const QByteArray& bytes);

    platform::File file_;
    std::unique_ptr<ReplacementFile> replacement_;  // what CreateReplacing writes
    QString path_;
    OutputEncoding encoding_ = OutputEncoding::Cp932;
    qint64 wholeLinesEnd_ = 0;  // file size after the last line that reached the disk whole
    QString error_;
};

// Why a run's output could not be begun.
enum class OutputFailure {
    None,
    Open,   // the file could not be created or opened
    Write,  // its header could not be written
};

// The run's output: created with `header` as its first line or, when `keepBytes` > 0, an
// interrupted run's file continued after its first `keepBytes` bytes. `error` names the file
// and the reason.
OutputFailure BeginRunOutput(CsvOutput& out, const QString& path, const QString& header,
                             OutputEncoding encoding, qint64 keepBytes, QString* error);

}  // namespace orvel
