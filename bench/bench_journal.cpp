// The resume journal's cost per finished target on the real disk: N targets of two agency lines
// each, the output and its journal kept as a run keeps them. The cost per target should not grow
// with N; "journal_bytes" is everything written besides the CSV.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/csv_output.h"
#include "run/run_journal.h"
#include "site1/site1_layout.h"

namespace orvel {
namespace {

RunJournal NationalJournal(int targets) {
    RunJournal journal;
    journal.site = Site::One;
    for (int p = 1; p <= 47; ++p)
        journal.selection.areas.append({QString::number(p), QStringLiteral("北海道")});
    for (int i = 0; i < targets; ++i)
        journal.plan.targets.append({1 + i % 47, QStringLiteral("hokkaido"),
                                     QStringLiteral("%1").arg(1101 + i, 5, 10, QLatin1Char('0')),
                                     QStringLiteral("北海道 - 札幌市中央区%1").arg(i), i + 1});
    journal.plan.progressMaximum = targets;
    return journal;
}

QString AgencyLine(int target, int agency) {
    QStringList values;
    for (int v = 0; v < 17; ++v)
        values << QStringLiteral("不動産%1-%2 値%3 東京都千代田区丸の内一丁目")
                      .arg(target)
                      .arg(agency)
                      .arg(v);
    return FormatSite1Record(values);
}

// One run of `state.range(0)` targets; `how` the journal is kept.
enum class Keep {
    Append,        // what runs do: a line per target, written beside the crawl
    AppendWaited,  // the same, waiting for each line to reach the disk: the disk's cost
    Rewrite,       // for comparison: the whole journal, the plan included, written per target
};

void RunTargets(benchmark::State& state, Keep how) {
    const int targets = int(state.range(0));
    double perTargetMs = 0;
    double untilDoneMs = 0;
    qint64 journalBytes = 0;
    int lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(QStringLiteral("/var/tmp/orvel-bench-XXXXXX"));
        const QString out = dir.filePath(QStringLiteral("out.csv"));
        RunJournal journal = NationalJournal(targets);
        CsvOutput csv;
        csv.Create(out);
        csv.WriteCsvLine(kSite1Header);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        JournalWriter writer;
        if (!writer.Begin(out, journal)) state.SkipWithError("journal");
        journalBytes = QFileInfo(writer.Path()).size();
        for (int t = 0; t < targets; ++t) {
            csv.WriteCsvLine(AgencyLine(t, 1));
            csv.WriteCsvLine(AgencyLine(t, 2));
            journal.targetsDone = t + 1;
            journal.outputBytes = csv.Size();
            if (how == Keep::Rewrite) {
                csv.Sync();
                journal.Save(writer.Path());
                journalBytes += QFileInfo(writer.Path()).size();
                ++lines;
            } else if (!writer.TargetDone(journal) ||
                       (how == Keep::AppendWaited && !writer.Flush())) {
                state.SkipWithError("target");
            }
        }
        perTargetMs = double(timer.nsecsElapsed()) / 1e6 / targets;
        if (how != Keep::Rewrite) {
            // A stopped run's last line; a finished run would drop it and remove the journal.
            writer.Flush();
            lines = writer.LinesWritten();
            journalBytes = QFileInfo(writer.Path()).size();
        }
        untilDoneMs = double(timer.nsecsElapsed()) / 1e6;
        writer.Remove();
    }
    state.counters["ms_per_target"] = perTargetMs;
    state.counters["ms_until_on_disk"] = untilDoneMs;
    state.counters["lines"] = lines;
    state.counters["journal_bytes"] = double(journalBytes);
}

void BM_JournalAppend(benchmark::State& state) {
    RunTargets(state, Keep::Append);
}
BENCHMARK(BM_JournalAppend)->Arg(188)->Arg(1892)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_JournalAppendWaited(benchmark::State& state) {
    RunTargets(state, Keep::AppendWaited);
}
BENCHMARK(BM_JournalAppendWaited)
    ->Arg(188)
    ->Arg(1892)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_JournalRewrite(benchmark::State& state) {
    RunTargets(state, Keep::Rewrite);
}
BENCHMARK(BM_JournalRewrite)->Arg(188)->Arg(1892)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvel
