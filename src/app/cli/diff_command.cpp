#include "app/cli/diff_command.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include "app/cli/command_help.h"
#include "app/cli/exit_codes.h"
#include "common/safe_files.h"
#include "outputs/output_file.h"
#include "register/agency_changes.h"
#include "register/change_report.h"

namespace orvel {

namespace {

const char kUsage[] = "使い方: orvel diff OLD.csv NEW.csv --out FILE [--encoding cp932|utf-8]\n";
const char kAbout[] =
    "Writes the change report of two output files of one site (CP932, or UTF-8 with its\n"
    "byte-order mark): 新規 and 変更 in the order of NEW, then 掲載終了 in the order of OLD, with\n"
    "an empty エリア. Exit codes: 0 written; 2 usage error, or files that are not output files of\n"
    "one site; 4 the report could not be written.\n";

}  // namespace

int DiffCommand(const QStringList& args, CommandOutput* output) {
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    const QCommandLineOption out(QStringLiteral("out"),
                                 QStringLiteral("The change report to write (replaced)."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption encoding(
        QStringLiteral("encoding"),
        QStringLiteral("The report's encoding; that of NEW unless told."),
        QStringLiteral("cp932|utf-8"));
    QCommandLineParser parser;
    parser.addOptions({out, encoding, help});
    parser.addPositionalArgument(QStringLiteral("OLD.csv"), QStringLiteral("The earlier file."));
    parser.addPositionalArgument(QStringLiteral("NEW.csv"), QStringLiteral("The later file."));
    const auto fail = [&](int code, const QString& error) {
        output->err = (code == kExitUsage ? QString::fromUtf8(kUsage) : QString()) +
                      QStringLiteral("orvel diff: ") + error + QLatin1Char('\n');
        return code;
    };
    if (!parser.parse(QStringList{QStringLiteral("orvel diff")} + args))
        return fail(kExitUsage, parser.errorText());
    if (parser.isSet(help)) {
        output->out = CommandHelp(kUsage, kAbout, parser);
        return 0;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() != 2)
        return fail(kExitUsage, files.size() < 2
                                    ? QStringLiteral("OLD.csv and NEW.csv are required")
                                    : QStringLiteral("unexpected argument '%1'").arg(files.at(2)));
    const QString reportPath = parser.value(out);
    if (reportPath.isEmpty()) return fail(kExitUsage, QStringLiteral("--out is required"));
    std::optional<OutputEncoding> chosen;
    if (parser.isSet(encoding)) {
        chosen = OutputEncodingFromName(parser.value(encoding));
        if (!chosen) return fail(kExitUsage, QStringLiteral("--encoding takes cp932 or utf-8"));
    }
    if (const auto same = OutputThatIsAnInput({reportPath}, files))
        return fail(
            kExitUsage,
            QStringLiteral("--out names one of the files compared: %1 is the same file as %2")
                .arg(same->first, same->second));
    if (const QString kind = NonRegularKind(reportPath); !kind.isEmpty())
        return fail(kExitOutputFailed,
                    QStringLiteral("%1 cannot be written: it is %2, not a regular file")
                        .arg(reportPath, kind));

    Result<OutputFile> older = ReadOutputFile(files[0]);
    if (!older) return fail(kExitUsage, older.ErrorText());
    Result<OutputFile> newer = ReadOutputFile(files[1]);
    if (!newer) return fail(kExitUsage, newer.ErrorText());
    if (older->site != newer->site)
        return fail(kExitUsage, QStringLiteral("the files are of different sites: %1 of site %2, "
                                               "%3 of site %4")
                                    .arg(files[0])
                                    .arg(SiteNumber(older->site))
                                    .arg(files[1])
                                    .arg(SiteNumber(newer->site)));

    const CrawlComparison comparison = CompareCrawls(older->records, newer->records, true);
    ChangeReport report;
    report.BeginAt(reportPath, newer->site, chosen.value_or(newer->encoding));
    bool written = report.Start();
    for (const AgencyChange& change : comparison.changes) {
        if (!written) break;
        written = report.Add(QString(), change);
    }
    // In place only whole: a report cut short by a failure or a kill is never seen.
    written = written && report.Commit();
    report.Close();
    if (!written) return fail(kExitOutputFailed, report.Error());
    output->out = QStringLiteral("新規 %1件・変更 %2件・掲載終了 %3件: %4\n")
                      .arg(comparison.added)
                      .arg(comparison.changed)
                      .arg(comparison.removed)
                      .arg(reportPath);
    return 0;
}

int RunDiffCommand(int argc, char** argv, const QStringList& args) {
    QCoreApplication app(argc, argv);
    CommandOutput output;
    const int code = DiffCommand(args, &output);
    return Emit(output, code);
}

}  // namespace orvel
