#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "common/result.h"
#include "common/site.h"
#include "crawl/crawl_events.h"
#include "crawl/recorded_details.h"
#include "register/agency_changes.h"

class QSqlQuery;

namespace orvel {

// A run as the register keeps it.
struct RegisterRun {
    qint64 id = 0;
    Site site = Site::One;
    QString areas;  // the selection, as the user sees it
    int targets = 0;
    QString outputPath;
    QDateTime started;   // UTC
    QDateTime finished;  // invalid: running, or ended without a word (a kill)
    QString outcome;     // empty until finished
    // Of the municipality crawls recorded so far.
    int targetsDone = 0;
    int targetsCompared = 0;  // those that had an earlier complete crawl to compare with
    int records = 0;
    int gaps = 0;
    int added = 0;
    int changed = 0;
    int removed = 0;
};

// A run as it starts.
struct NewRun {
    Site site = Site::One;
    QString areas;  // the selection, as the user sees it
    int targets = 0;
    QString outputPath;
};

// One municipality of a run, once its crawl is over.
struct TargetCrawl {
    int index = 0;         // in the run's plan
    QString municipality;  // its code
    QString area;          // as the status line shows it
    // Finished, not cut by a stop, without a gap: it saw the whole municipality.
    bool complete = false;
    int gaps = 0;
    QList<AgencyRecord> records;  // as written, in order
    // For each record (when there are as many), the detail page it was read from: kept for a
    // later refresh.
    QList<std::optional<DetailRead>> details;
};

// What earlier runs collected, in one SQLite file (agencies.db): every run, each municipality
// crawl of a run, the agencies of the last complete crawl of each municipality and the changes
// found. Used on the thread that opened it (one connection per object); several processes may use
// one file at once.
//
// Schema (PRAGMA user_version 2; a version-1 file is brought up to it when opened):
//   runs      (id, site 1|2, areas, targets, output, started, finished, outcome)
//   crawls    (id, run, target, site, municipality, area, complete 0|1, base: the crawl compared
//              with or NULL, records, gaps, added, changed, removed, finished); one per target
//   agencies  (crawl, seq, first_seen, last_seen, c1..c17, fingerprint, fetched): the records
//              of a complete crawl in their order; only the base of a municipality keeps them
//              once its run has ended. A site-1 record read from a detail page has its block's
//              fingerprint and the time the page was read.
//   changes   (crawl, seq, kind 新規|変更|掲載終了, columns, record as one CSV line)
// Times are UTC in ISO 8601. The key of an agency is worked out from its values (AgencyKey).
//
// The base of a municipality, the crawl its next crawl is compared with, is its newest complete
// crawl (finished, not cut by a stop, without a gap) of a run that has finished: ended by
// itself, or by a resume of that same run. A run that never finished (killed, and not resumed
// to its end) is no base: its change report goes with the next fresh run of its output, so
// that run must find those changes again.
class AgencyRegister {
  public:
    static constexpr int kSchemaVersion = 2;

    AgencyRegister();
    ~AgencyRegister();
    AgencyRegister(const AgencyRegister&) = delete;
    AgencyRegister& operator=(const AgencyRegister&) = delete;

    // Opens or makes the file (and its folder), to record runs. Fails for a file that is not a
    // register (its tables and columns are checked), is damaged or was made by a newer program;
    // such a file is left as it was.
    Result<void> Open(const QString& path);
    // Opens a register only to read it: it is never made, brought up to date or written. An
    // empty file is no register here.
    Result<void> OpenToRead(const QString& path);
    bool IsOpen() const;
    void Close();
    QString Path() const { return path_; }

    // Asked while another connection holds the file's lock, at each short step of the wait:
    // true ends the wait, and the call fails saying so. Kept across Open and Close.
    void SetStopCheck(std::function<bool()> stopped) { stopCheck_ = std::move(stopped); }
    // The same for every register of the process, asked besides its own: for a stop that the
    // thread waiting could not hear otherwise (a signal, told through the event loop).
    static void SetProcessStopCheck(std::function<bool()> stopped);

    // A new run; the one the following calls are about.
    Result<qint64> BeginRun(const NewRun& run);
    // Goes on with run `id`, of which the first `targetsDone` targets are known finished: what
    // was recorded of later targets (after the last word the caller kept) is dropped, so that no
    // target counts twice.
    Result<void> ContinueRun(qint64 id, Site site, int targetsDone);
    qint64 RunId() const { return runId_; }

    // Records one municipality crawl of the run in one transaction: compared with the base of
    // that municipality when there is one (掲載終了 only for a complete crawl), and, when complete,
    // a base itself once the run has finished. Returns the changes in report order.
    Result<CrawlComparison> RecordTarget(const TargetCrawl& crawl);
    // `outcome`: how the run ended, in a few words. Its complete crawls become bases.
    Result<void> FinishRun(const QString& outcome);

    // The run at hand, with its counts so far.
    Result<RegisterRun> CurrentRun();
    // Newest first; `limit` < 0: all.
    Result<QList<RegisterRun>> Runs(std::optional<Site> site, int limit);
    // The records the next crawl of `municipality` is compared with, in their order.
    Result<QList<AgencyRecord>> BaseRecords(Site site, const QString& municipality);
    // Whether any detail page of `site` is recorded, for a refresh to use.
    Result<bool> HasRecordedDetails(Site site);
    // The detail pages recorded with the base of `municipality`, by agency code.
    Result<QHash<QString, RecordedDetail>> RecordedDetailsOf(Site site,
                                                             const QString& municipality);

  private:
    struct Statements;

    Result<void> OpenFile(bool write);
    // Opens a connection (read-only unless writable_) and proves the file; a writable one is
    // then set up and brought up to date.
    Result<void> Connect();
    void Disconnect();
    // The file's version once its tables show it a register of that version; 0: an empty file.
    Result<int> ProveSchema();
    Result<void> CanWrite() const;
    // Makes the tables of an empty file, or adds what an older version's file lacks.
    Result<void> BringUpToDate();
    Result<void> Prepare();
    // Runs the prepared `query`, or `sql` through it, waiting out another connection's lock
    // in short steps until kBusyTimeoutMs have passed or a stop is asked.
    bool Run(QSqlQuery& query, const QString& sql = QString());
    bool StopAsked() const;
    Result<void> Exec(const QString& sql);
    // Ends the transaction begun before: committed when its `work` went well and the commit
    // succeeds, else rolled back and failed with `what` and why. An empty `problem`: it went well.
    Result<void> EndTransaction(const QString& what, const Result<void>& work);
    Result<void> EndTransaction(const QString& what, const QString& problem);
    Result<qint64> BaseOf(Site site, const QString& municipality);
    Result<QList<AgencyRecord>> RecordsOf(qint64 crawl, QStringList* firstSeen);
    Result<CrawlComparison> Record(const TargetCrawl& crawl, const QString& now);
    Result<QList<RegisterRun>> SelectRuns(const QString& where, const QVariantList& values);
    Error Failed(const QString& what, const QString& reason) const;

    QString path_;
    QString connectionName_;
    std::unique_ptr<Statements> st_;
    std::function<bool()> stopCheck_;
    // How the last unfinished wait for a lock ended; from then on every failure says so.
    enum class WaitEnded { No, Stopped, TimedOut };
    WaitEnded waitEnded_ = WaitEnded::No;
    bool writable_ = false;
    int version_ = 0;
    qint64 runId_ = 0;
    Site site_ = Site::One;
};

}  // namespace orvel
