// One file on purpose, though long: the register's schema, its statements prepared once and
// every use of them live together, so that a change of a table or column is seen whole.
#include "register/agency_register.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <functional>

#include "common/csv_output.h"

namespace orvel {

namespace {

// Qt keeps connections in one process-wide table by name, and adding a name already there replaces
// that connection. The atomic counter gives each connection its own name, also across threads:
// orvel_register_1, then orvel_register_2.
QString NextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("orvel_register_%1").arg(++counter);
}

// Whole seconds in UTC, ending in "Z". Texts of this one form sort as their times do, which the
// ORDER BY in Runs relies on.
QString Now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// NULL gives an invalid QDateTime, which is how a run not yet finished reads back.
QDateTime TimeFrom(const QVariant& value) {
    if (value.isNull()) return {};
    // The "Z" makes it UTC.
    return QDateTime::fromString(value.toString(), Qt::ISODate);
}

// Qt binds a null text as NULL; the register holds empty texts as such.
QString Text(const QString& text) {
    // A null text would also break the NOT NULL on changes.columns, since an added or removed
    // record has no column names to join, and a record shorter than 17 values gives null texts for
    // the rest.
    return text.isNull() ? QStringLiteral("") : text;
}

// Two runs at once wait for each other's short transactions rather than fail. SQLite waits
// one step at a time, so that a stop asked meanwhile is heard within a fraction of a second
// even when another program holds the file for long.
constexpr int kBusyTimeoutMs = 30000;
// Connect hands this to SQLite as its own busy timeout, and Run repeats the statement after each
// such wait: 30 seconds in steps of 100 ms is about 300 tries.
constexpr int kBusyStepMs = 100;
// SQLite's extended codes keep the primary code in their low byte: 261 and 517 both give 5 under
// the mask 0xff that Run applies.
constexpr int kSqliteBusy = 5;  // SQLITE_BUSY, the driver's native error code

// One check shared by all registers of the process, built at first use and returned by reference
// so that SetProcessStopCheck can assign to it. It is not guarded by a lock, so set it before
// registers run on other threads.
std::function<bool()>& ProcessStopCheck() {
    static std::function<bool()> check;
    return check;
}

// The whole current schema, run only on an empty file. fingerprint and fetched stand last in
// agencies because ALTER TABLE adds columns at the end, so a new file and an upgraded one have the
// same order. TablesOf must list the same names in the same order, or ProveSchema refuses the
// file. Deleting a crawl takes its agencies and changes with it and clears `base` where it was
// named, but only while foreign_keys is on.
const char* const kSchema[] = {
    "CREATE TABLE runs ("
    " id INTEGER PRIMARY KEY,"
    " site INTEGER NOT NULL,"
    " areas TEXT NOT NULL,"
    " targets INTEGER NOT NULL,"
    " output TEXT NOT NULL,"
    " started TEXT NOT NULL,"
    " finished TEXT,"
    " outcome TEXT)",
    "CREATE TABLE crawls ("
    " id INTEGER PRIMARY KEY,"
    " run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,"
    " target INTEGER NOT NULL,"
    " site INTEGER NOT NULL,"
    " municipality TEXT NOT NULL,"
    " area TEXT NOT NULL,"
    " complete INTEGER NOT NULL,"
    " base INTEGER REFERENCES crawls(id) ON DELETE SET NULL,"
    " records INTEGER NOT NULL,"
    " gaps INTEGER NOT NULL,"
    " added INTEGER NOT NULL,"
    " changed INTEGER NOT NULL,"
    " removed INTEGER NOT NULL,"
    " finished TEXT NOT NULL,"
    " UNIQUE (run, target))",
    "CREATE INDEX crawls_of_municipality ON crawls (site, municipality, complete, id)",
    "CREATE INDEX crawls_by_base ON crawls (base)",
    "CREATE TABLE agencies ("
    " crawl INTEGER NOT NULL REFERENCES crawls(id) ON DELETE CASCADE,"
    " seq INTEGER NOT NULL,"
    " first_seen TEXT NOT NULL,"
    " last_seen TEXT NOT NULL,"
    " c1 TEXT, c2 TEXT, c3 TEXT, c4 TEXT, c5 TEXT, c6 TEXT, c7 TEXT, c8 TEXT, c9 TEXT,"
    " c10 TEXT, c11 TEXT, c12 TEXT, c13 TEXT, c14 TEXT, c15 TEXT, c16 TEXT, c17 TEXT,"
    " fingerprint TEXT, fetched TEXT,"
    " PRIMARY KEY (crawl, seq))",
    "CREATE TABLE changes ("
    " crawl INTEGER NOT NULL REFERENCES crawls(id) ON DELETE CASCADE,"
    " seq INTEGER NOT NULL,"
    " kind TEXT NOT NULL,"
    " columns TEXT NOT NULL,"
    " record TEXT NOT NULL,"
    " PRIMARY KEY (crawl, seq))",
};

// From version 1: what a refresh needs of each detail page.
const char* const kToVersion2[] = {
    "ALTER TABLE agencies ADD COLUMN fingerprint TEXT",
    "ALTER TABLE agencies ADD COLUMN fetched TEXT",
};

// The base of (site, municipality): see the class comment.
const QString kBaseOf = QStringLiteral(
    "SELECT c.id FROM crawls c JOIN runs r ON r.id = c.run"
    " WHERE c.site = ? AND c.municipality = ? AND c.complete = 1 AND r.finished IS NOT NULL"
    " ORDER BY c.id DESC LIMIT 1");

// The columns of each table, in order, as a file of `version` (1 or 2) holds them: version 1
// lacks what kToVersion2 adds.
QMap<QString, QStringList> TablesOf(int version) {
    // 4 columns and 17 values make 21 names for version 1, and 23 for version 2.
    QStringList agencies = {"crawl", "seq", "first_seen", "last_seen"};
    for (int c = 1; c <= kRecordValues; ++c) agencies << QStringLiteral("c%1").arg(c);
    if (version >= 2)
        agencies << "fingerprint"
                 << "fetched";
    return {
        {"runs", {"id", "site", "areas", "targets", "output", "started", "finished", "outcome"}},
        {"crawls",
         {"id", "run", "target", "site", "municipality", "area", "complete", "base", "records",
          "gaps", "added", "changed", "removed", "finished"}},
        {"agencies", agencies},
        {"changes", {"crawl", "seq", "kind", "columns", "record"}},
    };
}

// The LEFT JOIN keeps a run that has no crawls yet. COUNT(c.base) skips NULL, so it counts the
// crawls that had something to be compared with, and TOTAL gives 0 where SUM would give NULL.
// Whoever appends to this must add GROUP BY r.id, or all runs fall into one row. SelectRuns reads
// the columns by position.
const QString kRunColumns = QStringLiteral(
    "SELECT r.id, r.site, r.areas, r.targets, r.output, r.started, r.finished, r.outcome,"
    " COUNT(c.id), COUNT(c.base), TOTAL(c.records), TOTAL(c.gaps), TOTAL(c.added),"
    " TOTAL(c.changed), TOTAL(c.removed)"
    " FROM runs r LEFT JOIN crawls c ON c.run = r.id ");

}  // namespace

// Prepared once per connection; each use binds and runs.
struct AgencyRegister::Statements {
    // Each query is tied to the connection from here on, so the statements have to be destroyed
    // before the connection is removed.
    explicit Statements(const QSqlDatabase& db)
        : insertRun(db),
          reopenRun(db),
          finishRun(db),
          dropCrawls(db),
          baseOf(db),
          agenciesOf(db),
          insertCrawl(db),
          insertAgency(db),
          insertChange(db),
          hasDetails(db),
          pruneOlder(db),
          pruneBases(db),
          detailsOf(db) {}

    QSqlQuery insertRun;
    QSqlQuery reopenRun;
    QSqlQuery finishRun;
    QSqlQuery dropCrawls;
    QSqlQuery baseOf;
    QSqlQuery agenciesOf;
    QSqlQuery insertCrawl;
    QSqlQuery insertAgency;
    QSqlQuery insertChange;
    QSqlQuery hasDetails;
    QSqlQuery pruneOlder;
    QSqlQuery pruneBases;
    QSqlQuery detailsOf;
};

AgencyRegister::AgencyRegister() = default;

// Closing does not finish a run: its `finished` stays NULL, so ContinueRun can take it up later
// and its crawls do not become a base meanwhile.
AgencyRegister::~AgencyRegister() {
    Close();
}

// When Run gave up waiting for a lock, the message says so in place of the driver's text, which
// would not tell a stop from a timeout.
Error AgencyRegister::Failed(const QString& what, const QString& reason) const {
    QString why = reason;
    if (waitEnded_ == WaitEnded::Stopped)
        why = QStringLiteral("他のプログラムが使用中で、待つ間に停止が求められました");
    else if (waitEnded_ == WaitEnded::TimedOut)
        why = QStringLiteral("他のプログラムが %1 秒を超えて使用しています")
                  .arg(kBusyTimeoutMs / 1000);
    // The three-argument arg() replaces all marks in one pass, so a "%2" inside a path or a
    // driver's text is left as it is.
    return Error{QStringLiteral("%1: %2 (%3)").arg(what, path_, why)};
}

// Holds for registers already open as well as for those opened later; an empty function removes
// the check.
void AgencyRegister::SetProcessStopCheck(std::function<bool()> stopped) {
    ProcessStopCheck() = std::move(stopped);
}

// Either check may be empty, and calling an empty std::function throws, hence the tests before the
// calls. Run asks only after a try that found the file locked, so a stop does not interrupt a
// statement that can proceed.
bool AgencyRegister::StopAsked() const {
    const std::function<bool()>& process = ProcessStopCheck();
    return (stopCheck_ && stopCheck_()) || (process && process());
}

// A null `sql` runs the query as prepared, with the values bound to it; these stay bound, so a
// retry runs the same statement. Errors other than a lock return at once with the driver's error
// left in `query`. A wait given up is noted in waitEnded_ for Failed to report.
bool AgencyRegister::Run(QSqlQuery& query, const QString& sql) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Taken before the try, to tell afterwards whether SQLite itself waited: a try that came
        // back locked in under 50 ms did not use its 100 ms step, and is followed by a sleep of 50
        // ms.
        const qint64 tried = waited.elapsed();
        if (sql.isNull() ? query.exec() : query.exec(sql)) return true;
        // SQLITE_BUSY, in any of its variants: another connection holds the lock.
        if ((query.lastError().nativeErrorCode().toInt() & 0xff) != kSqliteBusy) return false;
        if (StopAsked()) {
            waitEnded_ = WaitEnded::Stopped;
            return false;
        }
        // Looked at only between tries, so the whole wait can run over the limit by about one
        // step.
        if (waited.elapsed() >= kBusyTimeoutMs) {
            waitEnded_ = WaitEnded::TimedOut;
            return false;
        }
        // A lock SQLite did not wait for (one it could never get by waiting) is not tried again
        // at full speed.
        if (waited.elapsed() - tried < kBusyStepMs / 2) QThread::msleep(kBusyStepMs / 2);
    }
}

// The statements go first because they hold the connection that Disconnect removes. With runId_ at
// 0, RecordTarget and FinishRun refuse until a run is begun or continued again.
void AgencyRegister::Close() {
    st_.reset();
    runId_ = 0;
    waitEnded_ = WaitEnded::No;
    Disconnect();
}

void AgencyRegister::Disconnect() {
    if (connectionName_.isEmpty()) return;
    {
        // `false` keeps Qt from opening the connection just to close it. The inner block destroys
        // this handle before removeDatabase, which requires that no handle to the connection is
        // left.
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
    connectionName_.clear();
}

// The statements exist only from Prepare on, so a connection still being proved does not count as
// open.
bool AgencyRegister::IsOpen() const {
    return st_ != nullptr;
}

Result<void> AgencyRegister::Open(const QString& path) {
    // Whatever was open before is given up first, even if the new path then fails.
    Close();
    path_ = path;
    // SQLite creates a missing file but not the folder it lies in.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return Failed(QStringLiteral("登録簿のフォルダを作れません"),
                      QFileInfo(path).absolutePath());
    return OpenFile(true);
}

// Makes neither folder nor file: with the read-only option a missing file fails to open.
Result<void> AgencyRegister::OpenToRead(const QString& path) {
    Close();
    path_ = path;
    return OpenFile(false);
}

Result<void> AgencyRegister::OpenFile(bool write) {
    // A file there is proved through a read-only connection first: one that may write does so
    // even to read another program's file (a hot journal rolled back, its WAL checkpointed when
    // closed).
    if (write && QFileInfo::exists(path_)) {
        writable_ = false;
        const Result<void> proved = Connect();
        Disconnect();
        if (!proved) return proved;
    }
    writable_ = write;
    Result<void> opened = Connect();
    // Version 0 is an empty file. A writer has filled it by now, inside Connect; a reader can't,
    // and has nothing to read.
    if (opened && !writable_ && version_ == 0)
        opened = Failed(QStringLiteral("登録簿ではありません"), QStringLiteral("中身がありません"));
    // Prepare has to follow Connect, since the statements name columns that a version-1 file gets
    // only from the upgrade there.
    if (opened) opened = Prepare();
    if (!opened) Close();
    return opened;
}

// For statements run once, on the current connection. The error is the driver's text alone, and
// the caller adds the path through Failed. The query is destroyed on return, so it doesn't keep
// the connection in use.
Result<void> AgencyRegister::Exec(const QString& sql) {
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    if (Run(query, sql)) return {};
    return Error{query.lastError().text()};
}

Result<void> AgencyRegister::Connect() {
    // Set before anything can fail, so that Disconnect finds the connection to remove.
    connectionName_ = NextConnectionName();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    if (!db.isValid())
        return Failed(QStringLiteral("SQLite ドライバ (QSQLITE) を読み込めません"),
                      db.lastError().text());
    db.setDatabaseName(path_);
    const QString busy = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyStepMs);
    // A reader never makes the file nor writes to it, not even the journal mode.
    db.setConnectOptions(writable_ ? busy : QStringLiteral("QSQLITE_OPEN_READONLY;") + busy);
    // SQLite reads the file late: one that is no database at all usually shows itself only at the
    // first statement in ProveSchema.
    if (!db.open()) return Failed(QStringLiteral("登録簿を開けません"), db.lastError().text());

    // Only reads until the file has shown itself a register of ours, or an empty one: nothing
    // is written to a file that is not.
    const Result<int> version = ProveSchema();
    // Already worded by Failed, path included, so it is not wrapped a second time.
    if (!version) return Error{version.ErrorText()};
    // For a reader this may stay at 1: Prepare and the two methods on detail pages look at it
    // before they touch fingerprint or fetched.
    version_ = *version;
    if (!writable_) return {};

    // WAL lets a run read while another writes. NORMAL syncs at checkpoints rather than at each
    // commit: a killed program loses nothing committed, a power cut at worst the last targets'
    // records (the file stays whole), and a run pays no disk flush per municipality.
    for (const char* pragma :
         {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON"}) {
        // foreign_keys holds per connection and has no effect inside a transaction, so it must be
        // set here, before BringUpToDate begins one. Without it, deleting a crawl would leave its
        // agencies and changes behind.
        if (Result<void> done = Exec(QString::fromLatin1(pragma)); !done)
            return Failed(QStringLiteral("登録簿を開けません"), done.ErrorText());
    }
    if (version_ < kSchemaVersion) return BringUpToDate();
    return {};
}

// Gives the file's version, 0 for an empty one, and an Error for a database of another kind or a
// newer format. It only reads, so it also serves on a read-only connection and inside
// BringUpToDate's transaction.
Result<int> AgencyRegister::ProveSchema() {
    const QString unreadable = QStringLiteral("登録簿を読めません");
    const QString notOurs = QStringLiteral("登録簿ではないデータベースです");
    QSqlQuery q(QSqlDatabase::database(connectionName_, false));
    q.setForwardOnly(true);
    // One statement for both numbers, so that they come from one state of the file. Read
    // separately, a register that another process makes in between could show version 0 with
    // tables in it.
    if (!Run(q, QStringLiteral("SELECT (SELECT user_version FROM pragma_user_version),"
                               " (SELECT COUNT(*) FROM sqlite_master)")) ||
        !q.next())
        return Failed(unreadable, q.lastError().text());
    const int version = q.value(0).toInt();
    const int objects = q.value(1).toInt();
    // A SELECT left unfinished keeps its read transaction open.
    q.finish();
    if (version > kSchemaVersion)
        return Failed(QStringLiteral("登録簿はこのプログラムより新しい版の形式です"),
                      QStringLiteral("形式 %1、この版は %2 まで").arg(version).arg(kSchemaVersion));
    // user_version is a signed number that any program may set, so a negative one can occur.
    if (version < 0) return Failed(notOurs, QStringLiteral("形式の番号 %1").arg(version));
    if (version == 0) {
        if (objects != 0)
            return Failed(notOurs, QStringLiteral("表がありますが、形式の番号がありません"));
        return 0;
    }
    // A number alone proves nothing: other programs number their files too.
    if (!Run(q, QStringLiteral("SELECT m.name, p.name FROM sqlite_master m"
                               " JOIN pragma_table_info(m.name) p WHERE m.type = 'table'"
                               " ORDER BY m.name, p.cid")))
        return Failed(unreadable, q.lastError().text());
    // One row per column, in declared order thanks to p.cid, gathered under its table's name.
    QMap<QString, QStringList> found;
    while (q.next()) found[q.value(0).toString()] << q.value(1).toString();
    q.finish();
    const QMap<QString, QStringList> expected = TablesOf(version);
    // Only the expected tables are looked at: further ones in the file are let pass, and column
    // types and constraints are not compared.
    for (auto table = expected.begin(); table != expected.end(); ++table) {
        if (!found.contains(table.key()))
            return Failed(
                notOurs,
                QStringLiteral("形式 %1 の表 %2 がありません").arg(version).arg(table.key()));
        // The lists are compared in order, so the same columns in another order are refused too.
        if (found.value(table.key()) != table.value())
            return Failed(notOurs, QStringLiteral("表 %1 の列が形式 %2 のものと違います")
                                       .arg(table.key())
                                       .arg(version));
    }
    return version;
}

Result<void> AgencyRegister::BringUpToDate() {
    // Another process may be making it at the same moment: look again inside the write lock.
    if (Result<void> begun = Exec(QStringLiteral("BEGIN IMMEDIATE")); !begun)
        return Failed(QStringLiteral("登録簿を作れません"), begun.ErrorText());
    // If another process finished the work while this one waited for the lock, the version is now
    // current, no step runs and the transaction ends with nothing changed.
    const Result<int> version = ProveSchema();
    if (!version) {
        Exec(QStringLiteral("ROLLBACK"));
        return Error{version.ErrorText()};
    }
    QString problem;
    if (*version < kSchemaVersion) {
        // An empty file gets the whole schema, an older register only what it lacks. A further
        // version would need its own steps here and its own columns in TablesOf.
        QList<const char*> steps;
        if (*version == 0)
            steps = QList<const char*>(std::begin(kSchema), std::end(kSchema));
        else
            steps = QList<const char*>(std::begin(kToVersion2), std::end(kToVersion2));
        // SQLite's CREATE and ALTER belong to the transaction, so a step that fails takes the ones
        // before it back as well.
        for (const char* sql : steps) {
            if (Result<void> done = Exec(QString::fromLatin1(sql)); !done) {
                problem = done.ErrorText();
                break;
            }
        }
        if (problem.isEmpty()) {
            if (Result<void> done =
                    Exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
                !done)
                problem = done.ErrorText();
        }
    }
    if (Result<void> ended = EndTransaction(QStringLiteral("登録簿を作れません"), problem); !ended)
        return ended;
    version_ = kSchemaVersion;
    return {};
}

// For callers that gather the driver's text as they go: an empty `problem` means that the work
// succeeded and is to be committed.
Result<void> AgencyRegister::EndTransaction(const QString& what, const QString& problem) {
    return EndTransaction(what, problem.isEmpty() ? Result<void>() : Error{problem});
}

// Ends what BEGIN IMMEDIATE began: commits when `work` succeeded, otherwise rolls back and returns
// its error with `what` and the path added.
Result<void> AgencyRegister::EndTransaction(const QString& what, const Result<void>& work) {
    QString problem = work.ErrorText();
    if (work) {
        const Result<void> done = Exec(QStringLiteral("COMMIT"));
        if (done) return {};
        problem = done.ErrorText();
    }
    // Reached after a failed COMMIT too, which can leave the transaction open, and then the next
    // BEGIN would be refused. The result is ignored because the first problem is the one to
    // report.
    Exec(QStringLiteral("ROLLBACK"));
    return Failed(what, problem);
}

Result<void> AgencyRegister::Prepare() {
    // From here IsOpen is true, so a failure further down must be followed by Close, as OpenFile
    // does.
    st_ = std::make_unique<Statements>(QSqlDatabase::database(connectionName_, false));
    QStringList agencyColumns;
    QStringList agencyMarks;
    // Names and marks grow in one loop, so INSERT and SELECT agree on c1 to c17 and on their
    // order.
    for (int c = 1; c <= kRecordValues; ++c) {
        agencyColumns << QStringLiteral("c%1").arg(c);
        agencyMarks << QStringLiteral("?");
    }
    // Which a file opened to read needs; a version-1 file has no detail pages to read.
    enum Use { kWrite, kRead, kReadDetails };
    const struct {
        QSqlQuery* query;
        QString sql;
        Use use = kWrite;
    } statements[] = {
        {&st_->insertRun, QStringLiteral("INSERT INTO runs (site, areas, targets, output, started)"
                                         " VALUES (?, ?, ?, ?, ?)")},
        {&st_->reopenRun, QStringLiteral("UPDATE runs SET finished = NULL, outcome = NULL"
                                         " WHERE id = ? AND site = ?")},
        {&st_->finishRun, QStringLiteral("UPDATE runs SET finished = ?, outcome = ? WHERE id = ?")},
        {&st_->dropCrawls, QStringLiteral("DELETE FROM crawls WHERE run = ? AND target >= ?")},
        {&st_->baseOf, kBaseOf, kRead},
        {&st_->agenciesOf,
         QStringLiteral("SELECT first_seen, %1 FROM agencies WHERE crawl = ? ORDER BY seq")
             .arg(agencyColumns.join(QStringLiteral(", "))),
         kRead},
        {&st_->insertCrawl,
         QStringLiteral("INSERT INTO crawls (run, target, site, municipality, area, complete,"
                        " base, records, gaps, added, changed, removed, finished)"
                        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")},
        {&st_->insertAgency,
         QStringLiteral("INSERT INTO agencies (crawl, seq, first_seen, last_seen, fingerprint,"
                        " fetched, %1) VALUES (?, ?, ?, ?, ?, ?, %2)")
             .arg(agencyColumns.join(QStringLiteral(", ")),
                  agencyMarks.join(QStringLiteral(", ")))},
        {&st_->hasDetails,
         QStringLiteral(
             "SELECT EXISTS (SELECT 1 FROM agencies a JOIN crawls c ON c.id = a.crawl"
             " JOIN runs r ON r.id = c.run"
             " WHERE c.site = ? AND a.fingerprint IS NOT NULL AND r.finished IS NOT NULL)"),
         kReadDetails},
        {&st_->detailsOf,
         QStringLiteral("SELECT fingerprint, fetched, %1 FROM agencies"
                        " WHERE fingerprint IS NOT NULL AND crawl = (%2) ORDER BY seq")
             .arg(agencyColumns.join(QStringLiteral(", ")), kBaseOf),
         kReadDetails},
        {&st_->insertChange, QStringLiteral("INSERT INTO changes (crawl, seq, kind, columns,"
                                            " record) VALUES (?, ?, ?, ?, ?)")},
        // Older than the base the new crawl was compared with: no comparison needs them again
        // (a crawl of a run not finished yet never becomes the base once a newer one is).
        {&st_->pruneOlder,
         QStringLiteral("DELETE FROM agencies WHERE crawl IN (SELECT id FROM crawls"
                        " WHERE site = ? AND municipality = ? AND complete = 1 AND id < ?)")},
        // Kept while the run could still record a target again; not once it has ended.
        {&st_->pruneBases,
         QStringLiteral("DELETE FROM agencies WHERE crawl IN (SELECT base FROM crawls"
                        " WHERE run = ? AND complete = 1 AND base IS NOT NULL)")},
    };
    for (const auto& s : statements) {
        // A statement skipped here stays unprepared. The checks of writable_ and version_ in the
        // public methods keep it from being run.
        if (!writable_ && (s.use == kWrite || (s.use == kReadDetails && version_ < 2))) continue;
        s.query->setForwardOnly(true);
        // Preparing resolves every table and column name, so a mismatch shows on opening and not
        // in the middle of a run.
        if (!s.query->prepare(s.sql))
            return Failed(QStringLiteral("登録簿の形式が正しくありません"),
                          s.query->lastError().text());
    }
    return {};
}

Result<void> AgencyRegister::CanWrite() const {
    if (!IsOpen()) return Error{QStringLiteral("登録簿が開かれていません")};
    if (!writable_)
        return Failed(QStringLiteral("登録簿に書き込めません"),
                      QStringLiteral("読むためだけに開かれています"));
    return {};
}

// Leaves `finished` NULL, and kBaseOf passes over crawls of such a run, so its records are not
// compared against until FinishRun. A single INSERT commits by itself and needs no transaction.
Result<qint64> AgencyRegister::BeginRun(const NewRun& run) {
    if (Result<void> can = CanWrite(); !can) return Error{can.ErrorText()};
    QSqlQuery& q = st_->insertRun;
    q.addBindValue(SiteNumber(run.site));
    q.addBindValue(run.areas);
    q.addBindValue(run.targets);
    q.addBindValue(run.outputPath);
    q.addBindValue(Now());
    if (!Run(q)) return Failed(QStringLiteral("登録簿に書き込めません"), q.lastError().text());
    runId_ = q.lastInsertId().toLongLong();
    site_ = run.site;
    q.finish();
    return runId_;
}

// Reopens the run and drops its crawls from `targetsDone` on, in one transaction. With 5, crawls
// of target 5 and up go and lower ones stay.
Result<void> AgencyRegister::ContinueRun(qint64 id, Site site, int targetsDone) {
    if (Result<void> can = CanWrite(); !can) return Error{can.ErrorText()};
    if (Result<void> begun = Exec(QStringLiteral("BEGIN IMMEDIATE")); !begun)
        return Failed(QStringLiteral("登録簿に書き込めません"), begun.ErrorText());
    QSqlQuery& reopen = st_->reopenRun;
    reopen.addBindValue(id);
    // The site is part of the WHERE, so an id that belongs to a run of the other site changes no
    // row and is reported as not recorded.
    reopen.addBindValue(SiteNumber(site));
    QString problem;
    if (!Run(reopen)) {
        problem = reopen.lastError().text();
    } else if (reopen.numRowsAffected() != 1) {
        problem = QStringLiteral("取得 %1 の記録がありません").arg(id);
    } else {
        QSqlQuery& drop = st_->dropCrawls;
        drop.addBindValue(id);
        drop.addBindValue(targetsDone);
        if (!Run(drop)) problem = drop.lastError().text();
        drop.finish();
    }
    reopen.finish();
    if (Result<void> ended =
            EndTransaction(QStringLiteral("登録簿の取得を続けられません"), problem);
        !ended)
        return ended;
    // Set only after the commit, so a failure leaves the current run as it was.
    runId_ = id;
    site_ = site;
    return {};
}

// 0 stands for no base; SQLite numbers these rows from 1. The error is the bare driver's text, for
// the caller to wrap.
Result<qint64> AgencyRegister::BaseOf(Site site, const QString& municipality) {
    QSqlQuery& q = st_->baseOf;
    q.addBindValue(SiteNumber(site));
    q.addBindValue(municipality);
    if (!Run(q)) return Error{q.lastError().text()};
    const qint64 id = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    return id;
}

// Rows come in `seq` order, the order they were crawled in, which CompareCrawls needs to pair
// records with equal keys. `firstSeen`, when given, gets one entry per record at the same index. A
// crawl whose agencies were pruned gives an empty list.
Result<QList<AgencyRecord>> AgencyRegister::RecordsOf(qint64 crawl, QStringList* firstSeen) {
    QSqlQuery& q = st_->agenciesOf;
    q.addBindValue(crawl);
    if (!Run(q)) return Error{q.lastError().text()};
    QList<AgencyRecord> records;
    while (q.next()) {
        if (firstSeen) firstSeen->append(q.value(0).toString());
        AgencyRecord record;
        record.reserve(kRecordValues);
        for (int c = 1; c <= kRecordValues; ++c) record << q.value(c).toString();
        records.append(record);
    }
    q.finish();
    return records;
}

Result<CrawlComparison> AgencyRegister::RecordTarget(const TargetCrawl& crawl) {
    if (!IsOpen() || !writable_ || runId_ == 0)
        return Error{QStringLiteral("登録簿の取得が始まっていません")};
    // IMMEDIATE takes the write lock before the base is read. The base can't change before the new
    // crawl is written, and the wait for other programs happens here, not halfway through.
    if (Result<void> begun = Exec(QStringLiteral("BEGIN IMMEDIATE")); !begun)
        return Failed(QStringLiteral("登録簿に書き込めません"), begun.ErrorText());
    Result<CrawlComparison> recorded = Record(crawl, Now());
    if (Result<void> ended =
            EndTransaction(QStringLiteral("登録簿に書き込めません"),
                           recorded ? Result<void>() : Error{recorded.ErrorText()});
        !ended)
        return Error{ended.ErrorText()};
    return recorded;
}

// Inside the transaction; the error is the driver's text.
Result<CrawlComparison> AgencyRegister::Record(const TargetCrawl& crawl, const QString& now) {
    // Recorded already, and the caller lost word of it (a kill before its journal was saved):
    // the new crawl takes its place.
    QSqlQuery& drop = st_->dropCrawls;
    drop.addBindValue(runId_);
    // The statement deletes this target and all later ones of the run, so targets must be recorded
    // in rising order of index.
    drop.addBindValue(crawl.index);
    if (!Run(drop)) return Error{drop.lastError().text()};
    drop.finish();

    // The current run is unfinished, so none of its own crawls can turn up as the base.
    const Result<qint64> base = BaseOf(site_, crawl.municipality);
    if (!base) return Error{base.ErrorText()};
    QStringList firstSeen;
    QList<AgencyRecord> earlier;
    if (*base != 0) {
        Result<QList<AgencyRecord>> rows = RecordsOf(*base, &firstSeen);
        if (!rows) return Error{rows.ErrorText()};
        earlier = std::move(*rows);
    }
    CrawlComparison comparison;
    if (*base != 0) {
        comparison = CompareCrawls(earlier, crawl.records, crawl.complete);
    } else {
        // A first crawl has nothing to differ from: it records no changes and counts 0 added,
        // rather than reporting each agency as new.
        comparison.matched = QList<int>(crawl.records.size(), -1);
    }

    QSqlQuery& c = st_->insertCrawl;
    for (const QVariant& value :
         {QVariant(runId_), QVariant(crawl.index), QVariant(SiteNumber(site_)),
          QVariant(crawl.municipality), QVariant(crawl.area), QVariant(crawl.complete ? 1 : 0),
          *base != 0 ? QVariant(*base) : QVariant(QMetaType::fromType<qint64>()),
          QVariant(int(crawl.records.size())), QVariant(crawl.gaps), QVariant(comparison.added),
          QVariant(comparison.changed), QVariant(comparison.removed), QVariant(now)})
        c.addBindValue(value);
    if (!Run(c)) return Error{c.lastError().text()};
    const qint64 crawlId = c.lastInsertId().toLongLong();
    c.finish();

    // An incomplete crawl cannot become a base, so its agencies are not stored; its counts and the
    // changes it found still are.
    if (crawl.complete) {
        QSqlQuery& a = st_->insertAgency;
        for (int i = 0; i < crawl.records.size(); ++i) {
            const AgencyRecord& record = crawl.records[i];
            const int before = comparison.matched.value(i, -1);
            a.bindValue(0, crawlId);
            a.bindValue(1, i);
            // An agency keeps the date of its first sighting from base to base: a record matched
            // with earlier record 7 takes firstSeen[7], and an unmatched one (-1) starts at `now`.
            a.bindValue(2, before >= 0 ? firstSeen.value(before, now) : now);
            a.bindValue(3, now);
            // `details` may be shorter than `records`; a record past its end, or without a detail,
            // gets NULL in both columns.
            const std::optional<DetailRead> detail =
                i < crawl.details.size() ? crawl.details[i] : std::nullopt;
            a.bindValue(4, detail ? QVariant(QString::fromLatin1(detail->fingerprint))
                                  : QVariant(QMetaType::fromType<QString>()));
            a.bindValue(5, detail ? QVariant(detail->fetched.toString(Qt::ISODateWithMs))
                                  : QVariant(QMetaType::fromType<QString>()));
            // Marks 0 to 5 are bound above, so the 17 values take marks 6 to 22.
            for (int col = 0; col < kRecordValues; ++col)
                a.bindValue(6 + col, Text(record.value(col)));
            if (!Run(a)) return Error{a.lastError().text()};
        }
        a.finish();
        // With base 20 and this crawl 30, agencies of complete crawls below 20 go. Those of 20
        // stay until FinishRun, and the rows in `crawls` keep their counts.
        if (*base != 0) {
            QSqlQuery& p = st_->pruneOlder;
            p.addBindValue(SiteNumber(site_));
            p.addBindValue(crawl.municipality);
            p.addBindValue(*base);
            if (!Run(p)) return Error{p.lastError().text()};
            p.finish();
        }
    }

    // `seq` follows the order of CompareCrawls: added and changed ones as crawled, then the
    // removed ones.
    QSqlQuery& ch = st_->insertChange;
    for (int i = 0; i < comparison.changes.size(); ++i) {
        const AgencyChange& change = comparison.changes[i];
        ch.bindValue(0, crawlId);
        ch.bindValue(1, i);
        ch.bindValue(2, ChangeKindText(change.kind));
        ch.bindValue(3, Text(ChangedColumnsText(site_, change.columns)));
        ch.bindValue(4, FormatCsvValues(change.record));
        if (!Run(ch)) return Error{ch.lastError().text()};
    }
    ch.finish();
    return comparison;
}

// Setting `finished` makes the run's complete crawls eligible as bases, and the same transaction
// deletes the agencies of the bases they replace. runId_ is kept, so CurrentRun still finds the
// run afterwards.
Result<void> AgencyRegister::FinishRun(const QString& outcome) {
    if (!IsOpen() || !writable_ || runId_ == 0)
        return Error{QStringLiteral("登録簿の取得が始まっていません")};
    if (Result<void> begun = Exec(QStringLiteral("BEGIN IMMEDIATE")); !begun)
        return Failed(QStringLiteral("登録簿に書き込めません"), begun.ErrorText());
    QString problem;
    QSqlQuery& f = st_->finishRun;
    f.addBindValue(Now());
    f.addBindValue(outcome);
    f.addBindValue(runId_);
    if (!Run(f)) problem = f.lastError().text();
    f.finish();
    if (problem.isEmpty()) {
        // Only bases of complete crawls are emptied. Where this run's crawl was incomplete, the
        // old base remains the one to compare with next time.
        QSqlQuery& p = st_->pruneBases;
        p.addBindValue(runId_);
        if (!Run(p)) problem = p.lastError().text();
        p.finish();
    }
    return EndTransaction(QStringLiteral("登録簿に書き込めません"), problem);
}

// `where` is joined to the statement as SQL and must bring the GROUP BY; what varies goes through
// `values`, bound in the order of its marks. Prepared at each call because the text differs
// between callers.
Result<QList<RegisterRun>> AgencyRegister::SelectRuns(const QString& where,
                                                      const QVariantList& values) {
    if (!IsOpen()) return Error{QStringLiteral("登録簿が開かれていません")};
    QSqlQuery q(QSqlDatabase::database(connectionName_, false));
    q.setForwardOnly(true);
    if (!q.prepare(kRunColumns + where))
        return Failed(QStringLiteral("登録簿を読めません"), q.lastError().text());
    for (const QVariant& value : values) q.addBindValue(value);
    if (!Run(q)) return Failed(QStringLiteral("登録簿を読めません"), q.lastError().text());
    QList<RegisterRun> runs;
    while (q.next()) {
        RegisterRun r;
        r.id = q.value(0).toLongLong();
        r.site = q.value(1).toInt() == 2 ? Site::Two : Site::One;
        r.areas = q.value(2).toString();
        r.targets = q.value(3).toInt();
        r.outputPath = q.value(4).toString();
        r.started = TimeFrom(q.value(5));
        r.finished = TimeFrom(q.value(6));
        r.outcome = q.value(7).toString();
        r.targetsDone = q.value(8).toInt();
        // Counts crawls whose `base` is set. A first crawl of a municipality is in targetsDone but
        // not here.
        r.targetsCompared = q.value(9).toInt();
        // TOTAL yields a floating-point number, which toInt turns back into a count.
        r.records = q.value(10).toInt();
        r.gaps = q.value(11).toInt();
        r.added = q.value(12).toInt();
        r.changed = q.value(13).toInt();
        r.removed = q.value(14).toInt();
        runs.append(r);
    }
    return runs;
}

// Before a run has begun runId_ is 0, which matches no row and ends in the error below.
Result<RegisterRun> AgencyRegister::CurrentRun() {
    Result<QList<RegisterRun>> runs =
        SelectRuns(QStringLiteral("WHERE r.id = ? GROUP BY r.id"), {runId_});
    if (!runs) return Error{runs.ErrorText()};
    if (runs->isEmpty()) return Error{QStringLiteral("登録簿の取得が始まっていません")};
    return runs->first();
}

Result<QList<RegisterRun>> AgencyRegister::Runs(std::optional<Site> site, int limit) {
    // `started` has whole seconds, so runs begun in the same second are told apart by id, newest
    // first.
    const QString order =
        QStringLiteral(" GROUP BY r.id ORDER BY r.started DESC, r.id DESC LIMIT ?");
    if (site)
        return SelectRuns(QStringLiteral("WHERE r.site = ?") + order,
                          {SiteNumber(*site), limit < 0 ? -1 : limit});
    // A negative LIMIT means no limit to SQLite, and any negative `limit` is passed as -1; 0 gives
    // no runs.
    return SelectRuns(order, {limit < 0 ? -1 : limit});
}

Result<QList<AgencyRecord>> AgencyRegister::BaseRecords(Site site, const QString& municipality) {
    if (!IsOpen()) return Error{QStringLiteral("登録簿が開かれていません")};
    const Result<qint64> base = BaseOf(site, municipality);
    if (!base) return Failed(QStringLiteral("登録簿を読めません"), base.ErrorText());
    // A municipality without a base is not an error: the list is empty, just as for a base that
    // holds no records.
    if (*base == 0) return QList<AgencyRecord>();
    Result<QList<AgencyRecord>> rows = RecordsOf(*base, nullptr);
    if (!rows) return Failed(QStringLiteral("登録簿を読めません"), rows.ErrorText());
    return rows;
}

Result<bool> AgencyRegister::HasRecordedDetails(Site site) {
    if (!IsOpen()) return Error{QStringLiteral("登録簿が開かれていません")};
    // A version-1 file opened to read lacks the fingerprint column, and Prepare left this
    // statement out.
    if (version_ < 2) return false;
    QSqlQuery& q = st_->hasDetails;
    q.addBindValue(SiteNumber(site));
    // SELECT EXISTS gives exactly one row, 0 or 1, so a missing row is a failure and not a "no".
    if (!Run(q) || !q.next())
        return Failed(QStringLiteral("登録簿を読めません"), q.lastError().text());
    const bool any = q.value(0).toBool();
    q.finish();
    return any;
}

// The detail pages stored with the base of one municipality, by the first value of each record.
// Empty when there is no base, or when the file is of version 1.
Result<QHash<QString, RecordedDetail>> AgencyRegister::RecordedDetailsOf(
    Site site, const QString& municipality) {
    if (!IsOpen()) return Error{QStringLiteral("登録簿が開かれていません")};
    QHash<QString, RecordedDetail> found;
    if (version_ < 2) return found;
    QSqlQuery& q = st_->detailsOf;
    // Both values go to the kBaseOf query nested in the statement, which finds the base in the
    // same step.
    q.addBindValue(SiteNumber(site));
    q.addBindValue(municipality);
    if (!Run(q)) return Failed(QStringLiteral("登録簿を読めません"), q.lastError().text());
    while (q.next()) {
        RecordedDetail detail;
        detail.fingerprint = q.value(0).toString().toLatin1();
        // The same format with milliseconds that Record writes; the time comes back as it was
        // stored.
        detail.fetched = QDateTime::fromString(q.value(1).toString(), Qt::ISODateWithMs);
        detail.values.reserve(kRecordValues);
        for (int c = 0; c < kRecordValues; ++c) detail.values << q.value(2 + c).toString();
        // Where two records share their first value, the one later in `seq` order replaces the
        // earlier.
        found.insert(detail.values.first(), detail);
    }
    q.finish();
    return found;
}

}  // namespace orvel
