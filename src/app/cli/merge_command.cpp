#include "app/cli/merge_command.h"

#include "app/cli/exit_codes.h"
#include "common/safe_files.h"
#include "workbook/workbook.h"

namespace orvel {

QString MergeCommand::Summary() const {
    return QStringLiteral("Merges an output file of each site into one list.");
}

QString MergeCommand::Synopsis() const {
    return QStringLiteral(
        "orvel merge SITE1.csv SITE2.csv --out ALL.csv [--encoding cp932|utf-8] [--xlsx]");
}

QString MergeCommand::About() const {
    return QStringLiteral(
        "Merges an output file of each site (either order, either encoding) into one list, one "
        "row\n"
        "per office. Two records are one office when their 免許番号 are the same and so are their\n"
        "telephone numbers or addresses (full-width and half-width forms alike); records without "
        "a\n"
        "免許番号 are never merged. A record with more than one such candidate is merged with "
        "none;\n"
        "its pairs are listed in ALL_統合確認.csv.\n");
}

QList<QCommandLineOption> MergeCommand::Options() const {
    return {
        {QStringLiteral("out"), QStringLiteral("The merged CSV file (replaced if it exists)."),
         QStringLiteral("ALL.csv")},
        {QStringLiteral("encoding"),
         QStringLiteral("cp932 (the default; a character it lacks becomes \"?\") or utf-8 (with "
                        "a byte-order mark)."),
         QStringLiteral("cp932|utf-8")},
        {QStringLiteral("xlsx"), QStringLiteral("Also writes ALL.xlsx, a workbook of text cells.")},
    };
}

QList<CommandArgument> MergeCommand::Arguments() const {
    return {{QStringLiteral("SITE1.csv"), QStringLiteral("An output file of one site.")},
            {QStringLiteral("SITE2.csv"), QStringLiteral("An output file of the other site.")}};
}

QList<ExitCodeText> MergeCommand::ExitCodes() const {
    return {{kExitRecords, QStringLiteral("merged")},
            {kExitUsage, QStringLiteral("usage error, or an input that is not an output file")},
            {kExitOutputFailed, QStringLiteral("not written")}};
}

Result<void> MergeCommand::Read(const QCommandLineParser& parser) {
    MergeOptions options;
    options.site1Path = parser.positionalArguments().at(0);
    options.site2Path = parser.positionalArguments().at(1);
    options.outputPath = parser.value(QStringLiteral("out"));
    if (options.outputPath.isEmpty()) return Error{QStringLiteral("--out is required")};
    if (parser.isSet(QStringLiteral("encoding"))) {
        const std::optional<OutputEncoding> e =
            OutputEncodingFromName(parser.value(QStringLiteral("encoding")));
        if (!e) return Error{QStringLiteral("--encoding takes cp932 or utf-8")};
        options.encoding = *e;
    }
    options.workbook = parser.isSet(QStringLiteral("xlsx"));
    options_ = options;
    return {};
}

int MergeCommand::Run(CommandRun& run) {
    // Before anything is read: each of these is renamed into place, or removed.
    QStringList outputs{options_.outputPath, MergeCheckPathFor(options_.outputPath)};
    if (options_.workbook) outputs << WorkbookPathFor(options_.outputPath);
    if (const auto same = OutputThatIsAnInput(outputs, {options_.site1Path, options_.site2Path}))
        return run.UsageError(
            QStringLiteral("--out would replace an input file: %1 is the same file as %2")
                .arg(same->first, same->second));
    for (const QString& output : outputs)
        if (const QString kind = NonRegularKind(output); !kind.isEmpty())
            return run.Fail(kExitOutputFailed,
                            QStringLiteral("%1 cannot be written: it is %2, not a regular file")
                                .arg(output, kind));

    const MergeResult result = MergeOutputs(options_);
    switch (result.status) {
        case MergeResult::Status::NotAnOutputFile:
            return run.Fail(kExitUsage, result.error);
        case MergeResult::Status::NotWritten:
            return run.Fail(kExitOutputFailed, result.error);
        case MergeResult::Status::Merged:
            break;
    }
    const MergeSummary& s = result.summary;
    QString text = QStringLiteral("%1: %2 rows, %3 両方, %4 pairs to check")
                       .arg(options_.outputPath)
                       .arg(s.rows)
                       .arg(s.both)
                       .arg(s.pairsToCheck);
    if (s.pairsToCheck > 0) text += QStringLiteral(" in ") + s.checkPath;
    text += QLatin1Char('\n');
    if (!s.workbookPath.isEmpty()) text += s.workbookPath + QStringLiteral(": written\n");
    text += CutValuesLine(s.cutValues);
    run.Out(text);
    return kExitRecords;
}

}  // namespace orvel
