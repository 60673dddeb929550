// The agency register: recording a national-sized run (100,000 agencies over 2,000
// municipalities, one transaction each) into a new register and into one that holds the run
// before it, and the file's size per 100,000 agencies.
#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "register/agency_register.h"

namespace orvel {
namespace {

constexpr int kTargets = 2000;
constexpr int kPerTarget = 50;

// A record as the sites give them: most columns filled, a page address that varies.
AgencyRecord Record(int target, int i, int generation) {
    const QString n = QString::number(target * 1000 + i);
    AgencyRecord r{n,
                   QStringLiteral("(株)テスト不動産") + n,
                   QStringLiteral("地域密着で三十年、賃貸と売買の仲介をしております。"),
                   QStringLiteral("賃貸・売買の仲介、管理"),
                   QStringLiteral("100-0001"),
                   QStringLiteral("東京都千代田区千代田１－１－") + n,
                   QStringLiteral("03-1234-5678"),
                   QStringLiteral("03-1234-5679"),
                   QStringLiteral("JR山手線 東京駅 徒歩5分"),
                   QStringLiteral("9:30～18:30"),
                   QStringLiteral("水曜日・日曜日"),
                   QStringLiteral("山田 太郎"),
                   QStringLiteral("公益社団法人 全国宅地建物取引業協会連合会"),
                   QStringLiteral("東京都知事（３）第１２３４５号"),
                   QStringLiteral("売買マンション・賃貸アパート"),
                   QStringLiteral("https://example.jp/") + n,
                   QStringLiteral("https://site1.example/detail/") + n};
    // The next month: 1% changed their telephone number.
    if (generation > 0 && i % 100 == 7) r[6] = QStringLiteral("03-9999-0000");
    return r;
}

QList<AgencyRecord> Target(int target, int generation) {
    QList<AgencyRecord> records;
    for (int i = 0; i < kPerTarget; ++i) {
        // The next month: 2% new, 2% gone.
        if (generation > 0 && i % 50 == 3) continue;
        records << Record(target, generation > 0 && i % 50 == 4 ? 900 + i : i, generation);
    }
    return records;
}

void RecordRun(const QString& path, int generation, benchmark::State& state) {
    AgencyRegister reg;
    if (!reg.Open(path) ||
        !reg.BeginRun({Site::One, QStringLiteral("全国"), kTargets, "out.csv"})) {
        state.SkipWithError("register");
        return;
    }
    for (int t = 0; t < kTargets; ++t) {
        TargetCrawl crawl;
        crawl.index = t;
        crawl.municipality = QString::number(10000 + t);
        crawl.area = QStringLiteral("東京都 - 千代田区");
        crawl.complete = true;
        crawl.records = Target(t, generation);
        if (!reg.RecordTarget(crawl)) {
            state.SkipWithError("record");
            return;
        }
    }
    reg.FinishRun(QStringLiteral("完了"));
}

qint64 FileSize(const QString& path) {
    return QFileInfo(path).size() + QFileInfo(path + "-wal").size();
}

// The first run: every agency inserted, nothing to compare.
void BM_RegisterFirstRun(benchmark::State& state) {
    qint64 size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = dir.filePath("agencies.db");
        state.ResumeTiming();
        RecordRun(path, 0, state);
        state.PauseTiming();
        size = FileSize(path);
        state.ResumeTiming();
    }
    state.counters["agencies"] = kTargets * kPerTarget;
    state.counters["MB_per_100k"] = double(size) / (kTargets * kPerTarget) * 100000 / 1e6;
}
BENCHMARK(BM_RegisterFirstRun)->Unit(benchmark::kMillisecond)->Iterations(3);

// The month after: every municipality compared with the run before, the old records pruned.
void BM_RegisterNextRun(benchmark::State& state) {
    qint64 size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = dir.filePath("agencies.db");
        RecordRun(path, 0, state);
        state.ResumeTiming();
        RecordRun(path, 1, state);
        state.PauseTiming();
        size = FileSize(path);
        state.ResumeTiming();
    }
    state.counters["MB_after"] = double(size) / 1e6;
}
BENCHMARK(BM_RegisterNextRun)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace orvel
