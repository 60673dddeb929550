#include "app/cli/history_command.h"

#include <QFileInfo>
#include <QHash>
#include <algorithm>

#include "app/cli/exit_codes.h"
#include "area/area_database.h"
#include "common/app_paths.h"
#include "register/agency_register.h"

namespace orvel {

namespace {

const QString kHeader =
    QStringLiteral("開始\tサイト\t地域\t件数\t未取得\t前回との比較\t結果\t出力ファイル\n");

// A run that went through every target but missed pages is not complete: the register keeps the
// run's ending, the gaps tell the rest.
QString OutcomeShown(const RegisterRun& run) {
    // A run without an outcome was killed, or is still going.
    if (run.outcome.isEmpty()) return QStringLiteral("中断");
    const bool wentThrough =
        run.outcome == QStringLiteral("完了") || run.outcome == QStringLiteral("該当なし");
    return wentThrough && run.gaps > 0 ? QStringLiteral("一部未取得") : run.outcome;
}

// The register keeps every municipality of a selection by name ("鳥取県: 鳥取市、米子市、…"); a
// selection of all of one prefecture's is told by its count instead. Lists of prefectures, a
// part of one, or a register made with other reference data stay as they are.
class AreasShown {
  public:
    explicit AreasShown(const QString& referenceDb) {
        if (!db_.Open(referenceDb)) return;
        if (const Result<QStringList> names = db_.PrefectureNames(); names) prefectures_ = *names;
    }

    QString Of(const QString& areas) {
        const qsizetype colon = areas.indexOf(QStringLiteral(": "));
        if (colon < 0) return areas;
        const QString prefecture = areas.left(colon);
        const QStringList cities = Cities(prefecture);
        if (cities.isEmpty()) return areas;
        QStringList chosen = areas.mid(colon + 2).split(QStringLiteral("、"));
        chosen.sort();
        QStringList all = cities;
        all.sort();
        if (chosen != all) return areas;
        const bool wards = std::any_of(cities.begin(), cities.end(), [](const QString& name) {
            return name.endsWith(QStringLiteral("区"));
        });
        return QStringLiteral("%1 (%2%3)")
            .arg(prefecture)
            .arg(cities.size())
            .arg(wards ? QStringLiteral("市区町村") : QStringLiteral("市町村"));
    }

  private:
    QStringList Cities(const QString& prefecture) {
        if (const auto known = cities_.constFind(prefecture); known != cities_.constEnd())
            return *known;
        QStringList cities;
        if (const qsizetype index = prefectures_.indexOf(prefecture); index >= 0)
            if (const Result<QStringList> names = db_.CityNames(int(index) + 1); names)
                cities = *names;
        cities_.insert(prefecture, cities);
        return cities;
    }

    AreaDatabase db_;
    QStringList prefectures_;
    QHash<QString, QStringList> cities_;
};

QString RunLine(const RegisterRun& run, AreasShown& areas) {
    const QString changes = run.targetsCompared == 0
                                ? QStringLiteral("比較なし")
                                : QStringLiteral("新規 %1・変更 %2・掲載終了 %3")
                                      .arg(run.added)
                                      .arg(run.changed)
                                      .arg(run.removed);
    return QStringList{run.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                       SiteName(run.site),
                       areas.Of(run.areas),
                       QStringLiteral("%1件").arg(run.records),
                       QStringLiteral("%1件").arg(run.gaps),
                       changes,
                       OutcomeShown(run),
                       run.outputPath}
               .join(QLatin1Char('\t')) +
           QLatin1Char('\n');
}

}  // namespace

QString HistoryCommand::Summary() const {
    return QStringLiteral("事業所台帳に記録された取得を、新しい順に一覧します。");
}

QString HistoryCommand::Synopsis() const {
    return QStringLiteral("orvel history [--site 1|2] [--limit N] [--register FILE]");
}

QString HistoryCommand::About() const {
    return QStringLiteral(
        "事業所台帳に記録された取得を、見出しの行に続けて新しい順に一行ずつ、タブ区切りで\n"
        "書きます: 開始時刻、サイト（オルベル・ウサギマーク）、地域（一つの都道府県の市区町村を\n"
        "すべて選んだ取得は「鳥取県 (19市町村)」）、件数、未取得のページ数、見つかった変更\n"
        "（新規・変更・掲載終了。以前の完全な取得のある市区町村がなければ比較なし）、結果\n"
        "（完了、取得できないページがあれば一部未取得、中断、キャンセルなど）、出力ファイル。\n");
}

QList<QCommandLineOption> HistoryCommand::Options() const {
    return {
        {QStringLiteral("site"), QStringLiteral("このサイトの取得だけ。"), QStringLiteral("1|2")},
        {QStringLiteral("limit"), QStringLiteral("新しいものから N 件だけ。"), QStringLiteral("N")},
        {QStringLiteral("register"),
         QStringLiteral("agencies.db の代わりに FILE の事業所台帳を読みます。"),
         QStringLiteral("FILE")},
    };
}

QList<ExitCodeText> HistoryCommand::ExitCodes() const {
    return {{kExitRecords, QStringLiteral("一覧を書いた（台帳がまだない場合を含む）")},
            {kExitUsage, QStringLiteral("使い方の誤り、または台帳を読めなかった")}};
}

Result<void> HistoryCommand::Read(const QCommandLineParser& parser) {
    site_.reset();
    if (parser.isSet(QStringLiteral("site"))) {
        const QString number = parser.value(QStringLiteral("site"));
        if (number == QLatin1String("1") || number == QLatin1String("2"))
            site_ = SiteFromNumber(number.toInt());
        if (!site_) return Error{QStringLiteral("--site は 1 か 2 です")};
    }
    limit_ = -1;
    if (parser.isSet(QStringLiteral("limit"))) {
        bool ok = false;
        limit_ = parser.value(QStringLiteral("limit")).toInt(&ok);
        if (!ok || limit_ < 1) return Error{QStringLiteral("--limit は 1 以上の数です")};
    }
    given_ = parser.value(QStringLiteral("register"));
    return {};
}

int HistoryCommand::Run(CommandRun& run) {
    // The SQL driver is a plugin, loaded through the application object.
    const auto app = run.CoreApplication();
    QString path = given_;
    if (path.isEmpty()) path = registerPath_;
    if (path.isEmpty()) path = ProgramPaths().agencyRegister;
    // Looking makes nothing.
    if (!QFileInfo::exists(path))
        return run.Fail(kExitRecords, QStringLiteral("登録簿はまだありません: %1").arg(path));
    AgencyRegister reg;
    Result<QList<RegisterRun>> runs = Error{};
    if (const Result<void> opened = reg.OpenToRead(path); !opened)
        runs = Error{opened.ErrorText()};
    else
        runs = reg.Runs(site_, limit_);
    if (!runs) return run.Fail(kExitUsage, runs.ErrorText());
    AreasShown areas(referenceDb_.isEmpty() ? ProgramPaths().referenceDb : referenceDb_);
    QString text = kHeader;
    for (const RegisterRun& r : *runs) text += RunLine(r, areas);
    run.Out(text);
    return kExitRecords;
}

}  // namespace orvel
