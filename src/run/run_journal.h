#pragma once

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "area/crawl_plan.h"
#include "area/selection.h"
#include "common/csv_output.h"
#include "common/platform/files.h"
#include "common/result.h"
#include "common/site.h"

namespace orvel {

// What an interrupted run needs to go on where it stood, kept beside the output as
// "<output>.resume": a first line with the run (site, encoding, selection, plan), written once,
// then one line per finished target with the progress (targets done, the output's and the
// report's sizes and tail marks, the counts). The last whole line wins, so a line cut short by
// a crash or a power cut is only a target that counts as not done. Each line is compact JSON.
struct RunJournal {
    static constexpr int kFormat = 3;
    // Format 2 kept the window's ticked rows instead of the codes.
    static constexpr int kOldestResumed = 2;

    Site site{};
    AreaSelection selection;
    CrawlPlan plan;
    OutputEncoding encoding = OutputEncoding::Cp932;
    bool refresh = false;    // detail pages taken from the register where they can be
    int targetsDone = 0;     // the first targets of the plan, all of whose pages are done
    qint64 outputBytes = 0;  // the output's size after the last of them
    QByteArray outputMark;   // TailMark() of the output at that size
    qint64 reportBytes = 0;  // the gap report's size then (0: no report yet)
    QByteArray reportMark;
    // The run in the agency register (0: none) and the change report's size then.
    qint64 registerRun = 0;
    QString registerPath;
    qint64 changeReportBytes = 0;
    int recordsWritten = 0;  // counts of the run so far
    int pagesTried = 0;
    int pagesArrived = 0;
    int gaps = 0;
    int detailsReused = 0;

    static QString PathFor(const QString& outputPath) { return outputPath + ".resume"; }

    // The run's line and the progress line, each ending in a line feed.
    QByteArray RunLine() const;
    QByteArray ProgressLine() const;

    // Replaces the file with the run's line and the progress line, whole or not at all, on the
    // disk when this returns.
    Result<void> Save(const QString& path) const;
    // An error for a missing, damaged, older or newer file, or one that is not a regular file (a
    // link is never followed).
    static Result<RunJournal> Load(const QString& path);
    static Result<RunJournal> Parse(const QByteArray& bytes);

    // The same site and the same areas.
    bool SameRun(Site otherSite, const AreaSelection& other) const;

  private:
    // Parse's work; `error` says why when nothing comes back.
    static std::optional<RunJournal> ParseInto(const QByteArray& bytes, QString* error);
};

// The journal of a run in progress. Begin() writes it whole; after that each finished target
// costs the same whatever the plan's or the output's size: the output and the report are put on
// the disk (fsync), a few KiB of their ends are read for the marks, and one line is appended and
// put on the disk. A line therefore never reaches the disk before the bytes it names.
//
// The flushes wait for the disk (milliseconds each), so they run on a thread of their own and
// the crawl never waits for them: when targets finish faster than the disk takes the lines, the
// latest progress is written and the ones before it are skipped.
class JournalWriter {
  public:
    JournalWriter() = default;
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // `journal` as it stands (a fresh run: nothing done yet), beside `outputPath`: written whole
    // and on the disk when this returns.
    Result<void> Begin(const QString& outputPath, const RunJournal& journal);
    // A target finished: the output holds `journal.outputBytes` bytes and the report
    // `journal.reportBytes` (the files may already be longer). Returns at once; the error of an
    // earlier line, if one failed.
    Result<void> TargetDone(const RunJournal& journal);
    // Waits until the last progress given is on the disk; its error, if it failed.
    Result<void> Flush();
    // Flushes and closes; the journal stays.
    void Close();
    // Closes, dropping progress not yet written, and removes the journal (the run went through
    // every target).
    void Remove();

    QString Path() const { return journalPath_; }
    // Lines appended since Begin().
    int LinesWritten() const;

  private:
    void WriteLoop();
    Result<void> Write(RunJournal journal);
    // The file, opened (and its folder synced, as it may be new) on first use.
    Result<void> Attach(platform::File* file, const QString& path);
    void Stop(bool writePending);

    QString outputPath_;
    QString reportPath_;
    QString journalPath_;
    platform::File journalFile_;
    platform::File outputFile_;
    platform::File reportFile_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<RunJournal> pending_;
    bool writing_ = false;
    bool stop_ = false;
    int linesWritten_ = 0;
    QString error_;
    std::thread thread_;
};

}  // namespace orvel
