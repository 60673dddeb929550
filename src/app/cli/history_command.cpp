/*
 * Prints the runs kept in the register as tab-separated lines under a header. Read turns the
 * options into a site filter, a limit and a register path; Run settles which register to open,
 * opens it for reading, fetches the matching runs and joins one RunLine for each into a single
 * text. A register that does not exist yet ends with kExitRecords, while one that cannot be read
 * ends with kExitUsage.
 */
#include "app/cli/history_command.h"

#include <QFileInfo>

#include "app/cli/exit_codes.h"
#include "common/app_paths.h"
#include "register/agency_register.h"
#include "register/run_history.h"

namespace orvel {

namespace {

// Eight columns, in the order RunLine fills them; a column added or moved here has to change there
// too.
const QString kHeader =
    QStringLiteral("開始\tサイト\t地域\t件数\t未取得\t前回との比較\t結果\t出力ファイル\n");

// `areas` comes in from outside because one RunAreasShown serves the whole list, rather than one
// being made for each line.
QString RunLine(const RegisterRun& run, RunAreasShown& areas) {
    return QStringList{RunStartedShown(run),
                       SiteName(run.site),
                       areas.Of(run.areas),
                       QStringLiteral("%1件").arg(run.records),
                       QStringLiteral("%1件").arg(run.gaps),
                       RunChangesShown(run),
                       RunOutcomeShown(run),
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
        // Compared as text before the conversion, because toInt() would also accept forms such as
        // "01" or "+1". With those, site_ stays empty and the next check refuses them.
        if (number == QLatin1String("1") || number == QLatin1String("2"))
            site_ = SiteFromNumber(number.toInt());
        if (!site_) return Error{QStringLiteral("--site は 1 か 2 です")};
    }
    // -1 stands for no limit. It cannot be mistaken for a user's number, since values below 1 are
    // refused below.
    limit_ = -1;
    if (parser.isSet(QStringLiteral("limit"))) {
        bool ok = false;
        limit_ = parser.value(QStringLiteral("limit")).toInt(&ok);
        // `ok` is false for text that is no number and for one too large for an int; 0 and
        // negative numbers fail the second test.
        if (!ok || limit_ < 1) return Error{QStringLiteral("--limit は 1 以上の数です")};
    }
    given_ = parser.value(QStringLiteral("register"));
    return {};
}

int HistoryCommand::Run(CommandRun& run) {
    // The SQL driver is a plugin, loaded through the application object.
    const auto app = run.CoreApplication();
    // The first path that is not empty wins: --register, then the constructor's path, then the
    // program's own register.
    QString path = given_;
    if (path.isEmpty()) path = registerPath_;
    if (path.isEmpty()) path = ProgramPaths().agencyRegister;
    // Looking makes nothing.
    if (!QFileInfo::exists(path))
        return run.Fail(kExitRecords, QStringLiteral("登録簿はまだありません: %1").arg(path));
    AgencyRegister reg;
    // Only a starting value, overwritten by both branches below. An open failure is copied into it
    // as text, so that failing to open and failing to read meet in the one check that follows.
    Result<QList<RegisterRun>> runs = Error{};
    if (const Result<void> opened = reg.OpenToRead(path); !opened)
        runs = Error{opened.ErrorText()};
    else
        runs = reg.Runs(site_, limit_);
    if (!runs) return run.Fail(kExitUsage, runs.ErrorText());
    RunAreasShown areas(referenceDb_.isEmpty() ? ProgramPaths().referenceDb : referenceDb_);
    QString text = kHeader;
    for (const RegisterRun& r : *runs) text += RunLine(r, areas);
    run.Out(text);
    return kExitRecords;
}

}  // namespace orvel
