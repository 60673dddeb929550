#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "common/csv_output.h"
#include "common/platform/files.h"
#include "common/result.h"
#include "run/run_journal.h"

namespace orvel {

struct AppPaths;

// The run's files: the output and those beside it (gap report, change report, journal,
// workbook). Only this file says which they are; the fronts ask and show.

// What a front needs to know of an output before it asks the user anything.
struct OutputProbe {
    bool exists = false;                // a file is at the path
    std::optional<RunJournal> journal;  // an interrupted run of it that can be read
};

// Looks, changing nothing: an error of ErrorKind::BadInput when the output is one of
// `ownFiles` or another output's file (CheckNotOwnFile), one of ErrorKind::Failed (the
// message that the output cannot be made) when a file of the run is no regular file or another
// run holds the output.
Result<OutputProbe> ProbeOutput(const QString& outputPath, const QStringList& ownFiles);

// A fresh run on the output: every file beside it that an earlier run of it left (gap report,
// change report, journal, workbook) goes; the output itself is emptied when the run creates it
// (the run holds a lock on it). An error naming the first that could not be removed; what went
// before it is gone.
Result<void> PrepareFresh(const QString& outputPath);

// Checks made before anything of a run is deleted or opened for writing.

// The output, its gap report and its journal must each be a regular file or absent: a link, a
// FIFO, a device or a folder is refused with a message naming it.
Result<void> CheckRunFileKinds(const QString& outputPath);

// The program's own files that an output must never be: the reference database, the site
// settings (and their template), orv.ini, log1.dat and the agency register.
QStringList OwnFiles(const AppPaths& paths);

// Refused when the output, or a file a run of it writes beside it (reports, journal, workbook),
// is one of `ownFiles`, or when the output is the journal, the gap report or the change report
// of another output. Compared by canonical path, and by device and
// inode for files that exist (a hard link is the same file).
Result<void> CheckNotOwnFile(const QString& outputPath, const QStringList& ownFiles);

// What a file of the run starts with: its header line in `encoding`, after the byte-order mark
// for UTF-8.
QByteArray FirstLineBytes(const QString& header, OutputEncoding encoding);

// A mark of the bytes just before `size` (at most the last 4 KiB), so that a journal can tell
// later that the file is still the one it described. Reads only those bytes.
Result<QByteArray> TailMark(const platform::File& file, qint64 size);
// The same mark of a file's first bytes given whole.
QByteArray TailMarkOf(const QByteArray& bytes);

// The file at `path` is what a journal recorded: a regular file at least `size` long that
// begins with `firstLine`, with `size` past that line and at a line end, and the same tail mark.
// Otherwise a message naming the file and what differs; the file is only read.
Result<void> ProveFile(const QString& path, const QByteArray& firstLine, qint64 size,
                       const QByteArray& mark);

// A resume: the output (whose first line is `header`) and its report are still what `journal`
// recorded (with nothing done there is nothing to prove). Otherwise the message of ProveFile().
Result<void> ProveJournalFiles(const RunJournal& journal, const QString& outputPath,
                               const QString& header);

}  // namespace orvel
