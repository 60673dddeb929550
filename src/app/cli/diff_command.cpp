#include "app/cli/diff_command.h"

#include "app/cli/exit_codes.h"
#include "common/safe_files.h"
#include "outputs/output_file.h"
#include "register/agency_changes.h"
#include "register/change_report.h"

namespace orvel {

QString DiffCommand::Summary() const {
    return QStringLiteral("Writes the change report of two output files of one site.");
}

QString DiffCommand::Synopsis() const {
    return QStringLiteral("orvel diff OLD.csv NEW.csv --out FILE [--encoding cp932|utf-8]");
}

QString DiffCommand::About() const {
    return QStringLiteral(
        "Writes the change report of two output files of one site (CP932, or UTF-8 with its\n"
        "byte-order mark): 新規 and 変更 in the order of NEW, then 掲載終了 in the order of OLD, "
        "with\n"
        "an empty エリア.\n");
}

QList<QCommandLineOption> DiffCommand::Options() const {
    return {
        {QStringLiteral("out"), QStringLiteral("The change report to write (replaced)."),
         QStringLiteral("FILE")},
        {QStringLiteral("encoding"),
         QStringLiteral("The report's encoding; that of NEW unless told."),
         QStringLiteral("cp932|utf-8")},
    };
}

QList<CommandArgument> DiffCommand::Arguments() const {
    return {{QStringLiteral("OLD.csv"), QStringLiteral("The earlier file.")},
            {QStringLiteral("NEW.csv"), QStringLiteral("The later file.")}};
}

QList<ExitCodeText> DiffCommand::ExitCodes() const {
    return {
        {kExitRecords, QStringLiteral("written")},
        {kExitUsage, QStringLiteral("usage error, or files that are not output files of one site")},
        {kExitOutputFailed, QStringLiteral("the report could not be written")}};
}

Result<void> DiffCommand::Read(const QCommandLineParser& parser) {
    files_ = parser.positionalArguments();
    reportPath_ = parser.value(QStringLiteral("out"));
    if (reportPath_.isEmpty()) return Error{QStringLiteral("--out is required")};
    encoding_.reset();
    if (parser.isSet(QStringLiteral("encoding"))) {
        encoding_ = OutputEncodingFromName(parser.value(QStringLiteral("encoding")));
        if (!encoding_) return Error{QStringLiteral("--encoding takes cp932 or utf-8")};
    }
    return {};
}

int DiffCommand::Run(CommandRun& run) {
    if (const auto same = OutputThatIsAnInput({reportPath_}, files_))
        return run.UsageError(
            QStringLiteral("--out names one of the files compared: %1 is the same file as %2")
                .arg(same->first, same->second));
    if (const QString kind = NonRegularKind(reportPath_); !kind.isEmpty())
        return run.Fail(kExitOutputFailed,
                        QStringLiteral("%1 cannot be written: it is %2, not a regular file")
                            .arg(reportPath_, kind));

    // Files that are not output files of one site are told as usage errors.
    Result<OutputFile> older = ReadOutputFile(files_[0]);
    if (!older) return run.UsageError(older.ErrorText());
    Result<OutputFile> newer = ReadOutputFile(files_[1]);
    if (!newer) return run.UsageError(newer.ErrorText());
    if (older->site != newer->site)
        return run.UsageError(
            QStringLiteral("the files are of different sites: %1 of site %2, %3 of site %4")
                .arg(files_[0])
                .arg(SiteNumber(older->site))
                .arg(files_[1])
                .arg(SiteNumber(newer->site)));

    const CrawlComparison comparison = CompareCrawls(older->records, newer->records, true);
    ChangeReport report;
    report.BeginAt(reportPath_, newer->site, encoding_.value_or(newer->encoding));
    bool written = report.Start();
    for (const AgencyChange& change : comparison.changes) {
        if (!written) break;
        written = report.Add(QString(), change);
    }
    // In place only whole: a report cut short by a failure or a kill is never seen.
    written = written && report.Commit();
    report.Close();
    if (!written) return run.Fail(kExitOutputFailed, report.Error());
    run.Out(QStringLiteral("新規 %1件・変更 %2件・掲載終了 %3件: %4\n")
                .arg(comparison.added)
                .arg(comparison.changed)
                .arg(comparison.removed)
                .arg(reportPath_));
    return kExitRecords;
}

}  // namespace orvel
