/*
 * Keeps a run's progress as lines of JSON, so that an interrupted run can be picked up where its
 * last recorded target ended. The first line holds what stays fixed (site, encoding, selection,
 * plan); each later line holds the whole progress so far, so reading needs only the first and the
 * last complete one. JournalWriter writes the file whole in Begin, then appends from a thread of
 * its own: TargetDone hands over the newest state, WriteLoop takes it, and Write syncs the output
 * and gap report before the line that describes them. The mutex guards the hand-over, the stop
 * flag, the error and the line count.
 */
#include "run/run_journal.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "common/safe_files.h"
#include "run/gap_report.h"
#include "run/run_files.h"

namespace orvel {

namespace {

// Field readers: a wrong type or a number out of range is a damaged journal, never a crash.
class Reader {
  public:
    // `error` may be null and is only borrowed, so it must outlive the reader.
    explicit Reader(QString* error) : error_(error) {}
    bool ok() const { return ok_; }

    // On failure this returns `min`, so the caller always gets a value within the range and can
    // read on; ok() tells later that the journal is refused.
    qint64 Number(const QJsonObject& object, const char* key, qint64 min, qint64 max) {
        const QJsonValue value = object.value(QLatin1String(key));
        const double n = value.toDouble(std::nan(""));
        // JSON numbers arrive as doubles, so 3.5 is refused here rather than cut to 3. A missing
        // key gives NaN and fails as well.
        if (!value.isDouble() || !std::isfinite(n) || n != std::floor(n) || n < double(min) ||
            n > double(max))
            return Fail(key), min;
        return qint64(n);
    }
    QString Text(const QJsonObject& object, const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString()) return Fail(key), QString();
        return value.toString();
    }
    QJsonObject Object(const QJsonObject& object, const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isObject()) return Fail(key), QJsonObject();
        return value.toObject();
    }
    QJsonArray Array(const QJsonObject& object, const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isArray()) return Fail(key), QJsonArray();
        return value.toArray();
    }
    QJsonObject Element(const QJsonValue& value, const char* what) {
        if (!value.isObject()) return Fail(what), QJsonObject();
        return value.toObject();
    }
    // A tail mark: a few hex digits, or none.
    QByteArray Mark(const QJsonObject& object, const char* key) {
        const QString text = Text(object, key);
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{0,64}$"));
        if (ok_ && !hex.match(text).hasMatch()) Fail(key);
        return text.toLatin1();
    }
    // The first failure keeps its message. Later ones are often only its consequences, such as
    // keys missing from the empty object that Object() returned.
    void Fail(const char* key) {
        if (ok_ && error_)
            *error_ = QStringLiteral("再開記録が壊れています (%1)").arg(QLatin1String(key));
        ok_ = false;
    }

  private:
    QString* error_;
    bool ok_ = true;
};

constexpr qint64 kMaxCount = std::numeric_limits<int>::max();
// Well below 2^53, so a byte count within this limit passes through a JSON double without
// rounding.
constexpr qint64 kMaxBytes = qint64(1) << 50;
constexpr qint64 kMaxTargets = 100000;
// Checked before the file is read into memory.
constexpr qint64 kMaxJournalBytes = 64 * 1024 * 1024;
constexpr qint64 kFormatWithCodes = 3;

const QString kOlderFormat =
    QStringLiteral("再開記録が古い版のもので、続きから取得できません。最初から取得してください");

// The journals of before the codes kept the ticked rows of the window's lists: a prefecture's row
// is its code less one; a municipality is known by its name until the reference data gives its
// code (CompleteCodes).
AreaSelection SelectionOfRows(Reader& r, const QJsonObject& selection) {
    AreaSelection s;
    const int areaIndex = int(r.Number(selection, "areaIndex", -1, 1000));
    const QString areaText = r.Text(selection, "areaText");
    // An areaIndex of 13 becomes prefecture 13; for 0 or -1 the prefecture stays at its default
    // and areaText is dropped.
    if (areaIndex > 0) {
        s.prefecture = areaIndex;
        s.prefectureName = areaText;
    }
    const QJsonArray checked = r.Array(selection, "checked");
    if (checked.size() > kMaxTargets) r.Fail("checked");
    for (qsizetype i = 0; r.ok() && i < checked.size(); ++i) {
        const QJsonObject item = r.Element(checked.at(i), "checked");
        const qint64 index = r.Number(item, "index", 0, kMaxTargets);
        const QString text = r.Text(item, "text");
        // In prefecture mode row 12 becomes code 13. Otherwise the code stays empty and only the
        // name is kept.
        s.areas.append({s.PrefectureMode() ? QString::number(index + 1) : QString(), text});
    }
    return s;
}

}  // namespace

QByteArray RunJournal::RunLine() const {
    QJsonArray areas;
    for (const AreaSelection::Area& area : selection.areas)
        areas.append(QJsonObject{{"code", area.code}, {"name", area.name}});
    QJsonArray targets;
    for (const CrawlTarget& t : plan.targets)
        targets.append(QJsonObject{{"prefectureCode", t.prefectureCode},
                                   {"prefectureKey", t.prefectureKey},
                                   {"municipalityCode", t.municipalityCode},
                                   {"label", t.label},
                                   {"progress", t.progress}});
    const QJsonObject root{
        {"format", kFormat},
        {"site", SiteNumber(site)},
        {"encoding", OutputEncodingName(encoding)},
        {"refresh", refresh},
        {"selection", QJsonObject{{"prefecture", selection.prefecture},
                                  {"prefectureName", selection.prefectureName},
                                  {"areas", areas}}},
        {"plan", QJsonObject{{"progressMaximum", plan.progressMaximum}, {"targets", targets}}},
    };
    // Compact JSON has no raw line feed, as those inside strings are escaped. So the first line
    // feed in the file ends this line, which ParseInto relies on.
    return QJsonDocument(root).toJson(QJsonDocument::Compact) + '\n';
}

// The values are totals and not steps since the previous line, so lines may be skipped without
// losing anything.
QByteArray RunJournal::ProgressLine() const {
    const QJsonObject progress{
        {"targetsDone", targetsDone},
        {"outputBytes", double(outputBytes)},
        {"outputMark", QString::fromLatin1(outputMark)},
        {"reportBytes", double(reportBytes)},
        {"reportMark", QString::fromLatin1(reportMark)},
        {"records", recordsWritten},
        {"pagesTried", pagesTried},
        {"pagesArrived", pagesArrived},
        {"gaps", gaps},
        {"detailsReused", detailsReused},
        {"registerRun", double(registerRun)},
        {"registerPath", registerPath},
        {"changeReportBytes", double(changeReportBytes)},
    };
    return QJsonDocument(progress).toJson(QJsonDocument::Compact) + '\n';
}

Result<void> RunJournal::Save(const QString& path) const {
    // Even a run with no target finished gets a progress line here, with its counts as they stand.
    return ReplaceFile(path, RunLine() + ProgressLine(), Durability::Synced);
}

Result<RunJournal> RunJournal::Load(const QString& path) {
    // A dangling link does not exist for exists(), so it is asked about separately; it then goes
    // on to the open below instead of being reported as a missing journal.
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return Error{QStringLiteral("再開記録がありません: %1").arg(path)};
    Result<platform::File> opened = OpenRegularForReading(path);
    if (!opened) return Error{QStringLiteral("再開記録を読めません: %1").arg(opened.ErrorText())};
    // A journal is a few hundred kilobytes at most; a larger file is not ours.
    const Result<platform::FileFacts> facts = opened->Facts();
    if (!facts || facts->size > kMaxJournalBytes)
        return Error{QStringLiteral("再開記録を読めません: %1").arg(path)};
    Result<RunJournal> journal = Parse(opened->ReadAt(0, facts->size));
    if (!journal) return Error{journal.ErrorText() + QStringLiteral(": ") + path};
    return journal;
}

Result<RunJournal> RunJournal::Parse(const QByteArray& bytes) {
    QString why;
    std::optional<RunJournal> parsed = ParseInto(bytes, &why);
    if (!parsed) return Error{why};
    return std::move(*parsed);
}

// Reads the run line, then the last complete progress line. The reader is not checked after each
// field: it carries on with fallback values, and the ok() checks after each of the two parts
// discard the result if anything failed.
std::optional<RunJournal> RunJournal::ParseInto(const QByteArray& bytes, QString* error) {
    const auto refuse = [error](const QString& why) -> std::optional<RunJournal> {
        if (error) *error = why;
        return std::nullopt;
    };
    const qsizetype runEnd = bytes.indexOf('\n');
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes.left(runEnd), &parseError);
    // An indented document has only its opening brace on the first line, so it fails here and is
    // parsed again as a whole, to tell an older journal from a damaged one.
    if (runEnd < 0 || parseError.error != QJsonParseError::NoError || !document.isObject()) {
        // The first format was one indented document.
        const QJsonDocument whole = QJsonDocument::fromJson(bytes);
        if (whole.isObject() && whole.object().value(QLatin1String("format")).isDouble() &&
            whole.object().value(QLatin1String("format")).toDouble() < kFormat)
            return refuse(kOlderFormat);
        return refuse(QStringLiteral("再開記録が壊れています"));
    }
    const QJsonObject root = document.object();
    Reader r(error);
    const qint64 format = r.Number(root, "format", 1, kMaxCount);
    // The format is judged before the other fields, so a journal of another version gets a message
    // saying so instead of being called damaged.
    if (r.ok() && format > kFormat)
        return refuse(QStringLiteral("再開記録が新しい版のものです (%1)").arg(format));
    if (r.ok() && format < kOldestResumed) return refuse(kOlderFormat);
    RunJournal j;
    // Dereferencing relies on 1 and 2 both being sites: a bad number has already been replaced by
    // the minimum, 1.
    j.site = *SiteFromNumber(int(r.Number(root, "site", 1, 2)));
    const std::optional<OutputEncoding> encoding = OutputEncodingFromName(r.Text(root, "encoding"));
    if (!encoding) r.Fail("encoding");
    // The fallback never leaves this function, since the failure noted above makes it return
    // nothing.
    j.encoding = encoding.value_or(OutputEncoding::Cp932);
    // Journals of before the refresh have no word of it.
    if (const QJsonValue refresh = root.value(QLatin1String("refresh")); !refresh.isUndefined()) {
        if (!refresh.isBool()) r.Fail("refresh");
        j.refresh = refresh.toBool();
    }
    const QJsonObject selection = r.Object(root, "selection");
    if (format >= kFormatWithCodes) {
        j.selection.prefecture = int(r.Number(selection, "prefecture", 0, 1000));
        j.selection.prefectureName = r.Text(selection, "prefectureName");
        const QJsonArray areas = r.Array(selection, "areas");
        if (areas.size() > kMaxTargets) r.Fail("areas");
        // The ok() test ends the loop at the first damaged element.
        for (qsizetype i = 0; r.ok() && i < areas.size(); ++i) {
            const QJsonObject area = r.Element(areas.at(i), "areas");
            j.selection.areas.append({r.Text(area, "code"), r.Text(area, "name")});
        }
    } else {
        j.selection = SelectionOfRows(r, selection);
    }
    const QJsonObject plan = r.Object(root, "plan");
    j.plan.progressMaximum = int(r.Number(plan, "progressMaximum", 0, kMaxTargets));
    const QJsonArray targets = r.Array(plan, "targets");
    if (targets.size() > kMaxTargets) r.Fail("targets");
    for (qsizetype i = 0; r.ok() && i < targets.size(); ++i) {
        const QJsonObject t = r.Element(targets.at(i), "targets");
        CrawlTarget target;
        target.prefectureCode = int(r.Number(t, "prefectureCode", 0, 1000));
        target.prefectureKey = r.Text(t, "prefectureKey");
        target.municipalityCode = r.Text(t, "municipalityCode");
        target.label = r.Text(t, "label");
        target.progress = int(r.Number(t, "progress", 0, kMaxTargets));
        j.plan.targets.append(target);
    }
    if (!r.ok()) return std::nullopt;

    // The last whole line wins; what follows the last line feed was cut short and is no line.
    const qsizetype lastEnd = bytes.lastIndexOf('\n');
    // Also the case when the first progress line was cut short: the run then resumes with nothing
    // done.
    if (lastEnd == runEnd) return j;  // no target finished yet
    // With "R\nP1\nP2" where P2 lost its line feed, lastEnd is 4 and the search back from 3 finds
    // 1, so the line read is P1, from 2 up to 4.
    const qsizetype lastStart = bytes.lastIndexOf('\n', lastEnd - 1) + 1;
    const QJsonDocument progressDocument =
        QJsonDocument::fromJson(bytes.mid(lastStart, lastEnd - lastStart), &parseError);
    // A complete line that cannot be parsed refuses the journal; there is no falling back to the
    // line before it.
    if (parseError.error != QJsonParseError::NoError || !progressDocument.isObject())
        return refuse(QStringLiteral("再開記録が壊れています (progress)"));
    const QJsonObject progress = progressDocument.object();
    // The plan's size is the upper limit, so a journal cannot claim more finished targets than it
    // lists.
    j.targetsDone = int(r.Number(progress, "targetsDone", 0, qint64(j.plan.targets.size())));
    j.outputBytes = r.Number(progress, "outputBytes", 0, kMaxBytes);
    j.outputMark = r.Mark(progress, "outputMark");
    j.reportBytes = r.Number(progress, "reportBytes", 0, kMaxBytes);
    j.reportMark = r.Mark(progress, "reportMark");
    j.recordsWritten = int(r.Number(progress, "records", 0, kMaxCount));
    j.pagesTried = int(r.Number(progress, "pagesTried", 0, kMaxCount));
    j.pagesArrived = int(r.Number(progress, "pagesArrived", 0, kMaxCount));
    j.gaps = int(r.Number(progress, "gaps", 0, kMaxCount));
    // A journal without this field keeps the default, where a missing required field would refuse
    // it.
    if (progress.contains(QLatin1String("detailsReused")))
        j.detailsReused = int(r.Number(progress, "detailsReused", 0, kMaxCount));
    // The run in the agency register, when there was one to record it.
    if (progress.contains(QLatin1String("registerRun"))) {
        j.registerRun = r.Number(progress, "registerRun", 0, kMaxBytes);
        j.registerPath = r.Text(progress, "registerPath");
        j.changeReportBytes = r.Number(progress, "changeReportBytes", 0, kMaxBytes);
    }
    if (!r.ok()) return std::nullopt;
    return j;
}

bool RunJournal::SameRun(Site otherSite, const AreaSelection& other) const {
    // Encoding, refresh and plan are not compared, so a run that differs only in those still
    // counts as the same.
    return otherSite == site && other.SameAreas(selection);
}

JournalWriter::~JournalWriter() {
    // The thread must be joined before its members go; destroying a joinable std::thread ends the
    // program.
    Close();
}

Result<void> JournalWriter::Begin(const QString& outputPath, const RunJournal& journal) {
    // Ends the thread of an earlier run first. From here until the new thread starts nobody else
    // touches the members, so they are set without the lock.
    Close();
    outputPath_ = outputPath;
    reportPath_ = GapReport::PathFor(outputPath);
    journalPath_ = RunJournal::PathFor(outputPath);
    // Written whole: a resumed run's journal loses a line cut short before it is appended to.
    if (Result<void> saved = journal.Save(journalPath_); !saved) return saved;
    Result<platform::File> file = OpenRegularForWriting(journalPath_, false);
    if (!file) return Error{file.ErrorText()};
    journalFile_ = std::move(*file);
    [[maybe_unused]] const Result<void> appending = journalFile_.AppendFromNowOn();
    stop_ = false;
    error_.clear();
    linesWritten_ = 0;
    thread_ = std::thread([this] { WriteLoop(); });
    return {};
}

// Returns without waiting for the disk, so a failed write is reported by a later call or by Flush.
Result<void> JournalWriter::TargetDone(const RunJournal& journal) {
    std::lock_guard lock(mutex_);
    if (!error_.isEmpty()) return Error{error_};
    if (!journalFile_.IsOpen())
        return Error{QStringLiteral("再開記録が開かれていません: %1").arg(journalPath_)};
    // A state not yet taken is replaced. If targets 3, 4 and 5 finish while the line for 2 is
    // being written, only 5 gets a line, and its totals cover the others.
    pending_ = journal;
    wake_.notify_all();
    return {};
}

Result<void> JournalWriter::Flush() {
    std::unique_lock lock(mutex_);
    // Without a thread (before Begin or after Close) nothing would ever wake this wait, so it
    // returns at once.
    wake_.wait(lock, [this] { return (!pending_ && !writing_) || !thread_.joinable(); });
    if (!error_.isEmpty()) return Error{error_};
    return {};
}

int JournalWriter::LinesWritten() const {
    std::lock_guard lock(mutex_);
    // Can be lower than the number of finished targets, because waiting states are replaced by
    // newer ones.
    return linesWritten_;
}

void JournalWriter::WriteLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || stop_; });
        // Reached without a pending state only on a stop. A state still waiting at the stop is
        // therefore written before the thread ends.
        if (!pending_) return;
        RunJournal journal = std::move(*pending_);
        pending_.reset();
        // Set before the lock is released; otherwise Flush would see nothing pending and return
        // while the line is still being written.
        writing_ = true;
        // Syncing can take long, and TargetDone must not wait for it on the caller's thread.
        lock.unlock();
        const Result<void> written = Write(std::move(journal));
        lock.lock();
        writing_ = false;
        if (written)
            ++linesWritten_;
        else if (error_.isEmpty())
            error_ = written.ErrorText();
        // The thread and Flush wait on the same condition variable, so all waiters are woken.
        wake_.notify_all();
        // A failed line may have left a piece without its line feed. Another line would join onto
        // it and make the last complete line unreadable, so the thread only waits for the stop
        // from now on.
        if (!error_.isEmpty()) {
            pending_.reset();  // nothing after a line that failed
            if (stop_) return;
        }
    }
}

Result<void> JournalWriter::Attach(platform::File* file, const QString& path) {
    // Opened at first use and kept open until Stop, since the gap report may not exist when the
    // run begins.
    if (file->IsOpen()) return {};
    Result<platform::File> opened = OpenRegularForReading(path);
    if (!opened) return Error{opened.ErrorText()};
    *file = std::move(*opened);
    // The file may have been made by this run: its name must be on the disk too.
    return SyncFolderOf(path);
}

// The order matters: data first, then the line that vouches for it. With the line on disk before
// the data, a power cut could leave a journal that records bytes the output does not have.
Result<void> JournalWriter::Write(RunJournal journal) {
    const auto failed = [](const QString& path, const Result<void>& result) {
        return Error{QStringLiteral("%1 (%2)").arg(path, result.ErrorText())};
    };
    if (Result<void> attached = Attach(&outputFile_, outputPath_); !attached) return attached;
    if (Result<void> synced = outputFile_.Sync(); !synced) return failed(outputPath_, synced);
    // Taken at the recorded size and not at the end of the file, as the crawl may have added more
    // to the output by now.
    Result<QByteArray> mark = TailMark(outputFile_, journal.outputBytes);
    if (!mark) return Error{QStringLiteral("%1: %2").arg(outputPath_, mark.ErrorText())};
    journal.outputMark = *mark;
    // Without a gap report the line must not carry a mark left over from the state handed in.
    journal.reportMark.clear();
    if (journal.reportBytes > 0) {
        if (Result<void> attached = Attach(&reportFile_, reportPath_); !attached) return attached;
        if (Result<void> synced = reportFile_.Sync(); !synced) return failed(reportPath_, synced);
        Result<QByteArray> reportMark = TailMark(reportFile_, journal.reportBytes);
        if (!reportMark)
            return Error{QStringLiteral("%1: %2").arg(reportPath_, reportMark.ErrorText())};
        journal.reportMark = *reportMark;
    }
    const QByteArray line = journal.ProgressLine();
    // If the write is cut short the line lacks its line feed, and ParseInto falls back to the line
    // before.
    Result<void> written = journalFile_.WriteInOne(line);
    if (written) written = journalFile_.SyncData();
    if (!written) return failed(journalPath_, written);
    return {};
}

void JournalWriter::Stop(bool writePending) {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            // Drops only a state still waiting; a line already being written is finished before
            // join returns.
            if (!writePending) pending_.reset();
            stop_ = true;
            wake_.notify_all();
        }
        // Joined outside the lock, because the thread needs the mutex to finish its loop.
        thread_.join();
    }
    // Only after the join, as the thread uses these files without holding the lock.
    for (platform::File* file : {&journalFile_, &outputFile_, &reportFile_}) file->Close();
}

void JournalWriter::Close() {
    // Returns no result, but an error of the last line is kept and Flush still reports it until
    // the next Begin.
    Stop(true);
}

void JournalWriter::Remove() {
    // The thread has to be stopped and the file closed first, so that no line is written to a
    // journal being removed and platforms that refuse to delete open files let it go.
    Stop(false);
    // The path is empty when Begin was never called, and then there is nothing to remove.
    if (!journalPath_.isEmpty()) QFile::remove(journalPath_);
}

}  // namespace orvel
