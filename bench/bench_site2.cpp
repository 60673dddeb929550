// Site 2: reading one page of 2,000 agencies (decode the script value, split it into pieces,
// extract and format the records), its CPU time and the memory it takes at its peak.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QFile>
#include <QStringList>

#include "common/cp932.h"
#include "common/csv_output.h"
#include "memory_peak.h"
#include "site2/piece_splitting.h"
#include "site2/script_result_decoding.h"
#include "site2/site2_layout.h"
#include "site2/site2_records.h"
#include "support/site2_server.h"

namespace orvel {
namespace {

constexpr int kAgencies = 2000;
const QString kOrigin = QStringLiteral("https://site2.example");

// The script's value for a page of `count` agencies, as the engine hands it over.
QString PageOfAgencies(int count) {
    QList<testing::Site2Agency> agencies;
    for (int i = 0; i < count; ++i) {
        testing::Site2Agency a;
        const QString n = QString::number(100000 + i);
        a.kai_nm = QStringLiteral("(株)テスト不動産") + n;
        a.kai_kn = QStringLiteral("テストフドウサン");
        a.kai_no = n;
        a.datail_p = QStringLiteral("賃貸+売買の仲介、管理, 駐車場");
        a.syz1_pos = QStringLiteral("100-0001");
        a.syz1_nm1 = QStringLiteral("東京都千代田区千代田１－１－") + n;
        a.tel1 = QStringLiteral("03-1234-5678");
        a.fax1 = i % 3 ? QStringLiteral("03-1234-5679") : QStringLiteral("000-0000-0000");
        a.ensen_nm = QStringLiteral("JR山手線");
        a.eki_nm = QStringLiteral("東京駅");
        a.toho = QString::number(i % 15);
        a.bus = QStringLiteral("0");
        a.daihyo_n = QStringLiteral("山田 太郎");
        a.kyujitsu1 = QStringLiteral("水曜日");
        a.kyujitsu2 = QStringLiteral("日曜日");
        a.eigyo_s = QStringLiteral("9:30");
        a.eigyo_e = QStringLiteral("18:30");
        a.kyokai_nm = QStringLiteral("公益社団法人 全日本不動産協会");
        a.menkyo_n = QStringLiteral("東京都知事（３）第１２３４５号");
        a.hp_l = QStringLiteral("https://example.jp/") + n;
        a.system_n = QStringLiteral("2015-06-01");
        for (int f = 0; f < 27; ++f) a.features[f] = (i + f) % 4 == 0;
        agencies.append(a);
    }
    QString json = testing::Site2AgencyJson(agencies);
    json.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return testing::Site2ScriptResult(
        QStringLiteral("<html lang=\"ja\"><head><meta charset=\"utf-8\"><title>agency</title>"
                       "</head><body><div id=\"app\">") +
        json + QStringLiteral("</div></body></html>"));
}

const QString& Page() {
    static const QString page = PageOfAgencies(kAgencies);
    return page;
}

// Formats and converts each record as the file would get it, without the disk.
class CountingSink : public Site2RecordSink {
  public:
    void WriteRecord(const QStringList& values) override {
        bytes += ToCp932(FormatSite2Record(values)).size();
        ++records;
    }
    bool StopRequested() const override { return false; }
    qint64 bytes = 0;
    int records = 0;
};

void BM_Site2ReadPage(benchmark::State& state) {
    const QString& page = Page();
    const double before = ResetPeakMemory();
    int records = 0;
    qsizetype pieces = 0;
    for (auto _ : state) {
        const QStringList list = SplitPieces(DecodeScriptResult(page));
        CountingSink sink;
        ExtractSite2Records(list, kOrigin, sink);
        records = sink.records;
        pieces = list.size();
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.counters["records"] = records;
    state.counters["pieces"] = double(pieces);
    state.counters["page_MiB"] = page.size() * 2 / (1024.0 * 1024.0);
    // Peak of the whole process while reading, and how far above the held page it went.
    state.counters["peak_MiB"] = StatusMiB("VmHWM");
    state.counters["peak_rise_MiB"] = StatusMiB("VmHWM") - before;
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_Site2ReadPage)->Unit(benchmark::kMillisecond);

// The three steps apart, to see where the time goes.
void BM_Site2Decode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(DecodeScriptResult(Page()));
}
BENCHMARK(BM_Site2Decode)->Unit(benchmark::kMillisecond);

void BM_Site2Split(benchmark::State& state) {
    const QString text = DecodeScriptResult(Page());
    for (auto _ : state) benchmark::DoNotOptimize(SplitPieces(text));
}
BENCHMARK(BM_Site2Split)->Unit(benchmark::kMillisecond);

void BM_Site2Extract(benchmark::State& state) {
    const QStringList list = SplitPieces(DecodeScriptResult(Page()));
    for (auto _ : state) {
        CountingSink sink;
        ExtractSite2Records(list, kOrigin, sink);
        benchmark::DoNotOptimize(sink.bytes);
    }
}
BENCHMARK(BM_Site2Extract)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvel
