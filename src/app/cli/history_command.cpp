#include "app/cli/history_command.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include "app/cli/command_help.h"
#include "app/cli/exit_codes.h"
#include "common/app_paths.h"
#include "register/agency_register.h"

namespace orvel {

namespace {

const char kUsage[] = "使い方: orvel history [--site 1|2] [--limit N] [--register FILE]\n";
const char kAbout[] =
    "Lists the runs kept in the agency register, newest first, one line each, fields separated\n"
    "by tabs: start time, site, areas, records, gaps, changes found (新規・変更・掲載終了, or\n"
    "比較なし when no municipality had an earlier complete crawl), outcome, output file.\n";

QString RunLine(const RegisterRun& run) {
    const QString changes = run.targetsCompared == 0
                                ? QStringLiteral("比較なし")
                                : QStringLiteral("新規 %1・変更 %2・掲載終了 %3")
                                      .arg(run.added)
                                      .arg(run.changed)
                                      .arg(run.removed);
    // A run without an outcome was killed, or is still going.
    const QString outcome = run.outcome.isEmpty() ? QStringLiteral("中断") : run.outcome;
    return QStringList{run.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                       QStringLiteral("サイト%1").arg(SiteNumber(run.site)),
                       run.areas,
                       QStringLiteral("%1件").arg(run.records),
                       QStringLiteral("未取得 %1").arg(run.gaps),
                       changes,
                       outcome,
                       run.outputPath}
               .join(QLatin1Char('\t')) +
           QLatin1Char('\n');
}

}  // namespace

int HistoryCommand(const QStringList& args, const QString& registerPath, CommandOutput* output) {
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    const QCommandLineOption site(QStringLiteral("site"),
                                  QStringLiteral("Only the runs of this site."),
                                  QStringLiteral("1|2"));
    const QCommandLineOption limit(QStringLiteral("limit"),
                                   QStringLiteral("Only the newest N runs."), QStringLiteral("N"));
    const QCommandLineOption file(QStringLiteral("register"),
                                  QStringLiteral("The register FILE instead of agencies.db."),
                                  QStringLiteral("FILE"));
    QCommandLineParser parser;
    parser.addOptions({site, limit, file, help});
    const auto usageError = [&](const QString& error) {
        output->err = QString::fromUtf8(kUsage) + QStringLiteral("orvel history: ") + error +
                      QLatin1Char('\n');
        return kExitUsage;
    };
    if (!parser.parse(QStringList{QStringLiteral("orvel history")} + args))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        output->out = CommandHelp(kUsage, kAbout, parser);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    std::optional<Site> onlySite;
    if (parser.isSet(site)) {
        const QString number = parser.value(site);
        if (number == QLatin1String("1") || number == QLatin1String("2"))
            onlySite = SiteFromNumber(number.toInt());
        if (!onlySite) return usageError(QStringLiteral("--site takes 1 or 2"));
    }
    int count = -1;
    if (parser.isSet(limit)) {
        bool ok = false;
        count = parser.value(limit).toInt(&ok);
        if (!ok || count < 1) return usageError(QStringLiteral("--limit takes a number from 1"));
    }

    const QString path = parser.isSet(file) ? parser.value(file) : registerPath;
    if (!QFileInfo::exists(path)) {
        output->err = QStringLiteral("orvel history: 登録簿はまだありません: %1\n").arg(path);
        return 0;
    }
    AgencyRegister reg;
    Result<QList<RegisterRun>> runs = Error{};
    if (const Result<void> opened = reg.OpenToRead(path); !opened)
        runs = Error{opened.ErrorText()};
    else
        runs = reg.Runs(onlySite, count);
    if (!runs) {
        output->err = QStringLiteral("orvel history: ") + runs.ErrorText() + QLatin1Char('\n');
        return kExitUsage;
    }
    for (const RegisterRun& run : *runs) output->out += RunLine(run);
    return 0;
}

int RunHistoryCommand(int argc, char** argv, const QStringList& args) {
    // The SQL driver is a plugin, loaded through the application object.
    QCoreApplication app(argc, argv);
    CommandOutput output;
    const int code = HistoryCommand(args, ProgramPaths().agencyRegister, &output);
    return Emit(output, code);
}

}  // namespace orvel
