#include "app/cli/merge_command.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <cstdio>

#include "app/cli/command_help.h"
#include "app/cli/command_output.h"
#include "app/cli/exit_codes.h"
#include "common/safe_files.h"
#include "merge/merge.h"
#include "workbook/workbook.h"

namespace orvel {

namespace {

const char kUsage[] =
    "使い方: orvel merge SITE1.csv SITE2.csv --out ALL.csv [--encoding cp932|utf-8] [--xlsx]\n";
const char kAbout[] =
    "Merges an output file of each site (either order, either encoding) into one list, one row\n"
    "per office. Two records are one office when their 免許番号 are the same and so are their\n"
    "telephone numbers or addresses (full-width and half-width forms alike); records without a\n"
    "免許番号 are never merged. A record with more than one such candidate is merged with none;\n"
    "its pairs are listed in ALL_統合確認.csv.\n";

int UsageError(const QString& error) {
    PrintUsageError(kUsage, "merge", error);
    return kExitUsage;
}

}  // namespace

int RunMergeCommand(const QStringList& arguments) {
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    const QCommandLineOption out(QStringLiteral("out"),
                                 QStringLiteral("The merged CSV file (replaced if it exists)."),
                                 QStringLiteral("ALL.csv"));
    const QCommandLineOption encoding(
        QStringLiteral("encoding"),
        QStringLiteral("cp932 (the default; a character it lacks becomes \"?\") or utf-8 (with "
                       "a byte-order mark)."),
        QStringLiteral("cp932|utf-8"));
    const QCommandLineOption xlsx(
        QStringLiteral("xlsx"), QStringLiteral("Also writes ALL.xlsx, a workbook of text cells."));
    QCommandLineParser parser;
    parser.addOptions({out, encoding, xlsx, help});
    if (!parser.parse(arguments)) return UsageError(parser.errorText());
    if (parser.isSet(help)) {
        Print(stdout, CommandHelp(kUsage, kAbout, parser));
        return 0;
    }
    // The first is "merge".
    const QStringList files = parser.positionalArguments().mid(1);
    if (files.size() < 2) return UsageError(QStringLiteral("name an output file of each site"));
    if (files.size() > 2)
        return UsageError(QStringLiteral("unexpected argument '%1'").arg(files.at(2)));
    MergeOptions options;
    options.site1Path = files.at(0);
    options.site2Path = files.at(1);
    options.outputPath = parser.value(out);
    if (options.outputPath.isEmpty()) return UsageError(QStringLiteral("--out is required"));
    if (parser.isSet(encoding)) {
        const std::optional<OutputEncoding> e = OutputEncodingFromName(parser.value(encoding));
        if (!e) return UsageError(QStringLiteral("--encoding takes cp932 or utf-8"));
        options.encoding = *e;
    }
    options.workbook = parser.isSet(xlsx);
    // Before anything is read: each of these is renamed into place, or removed.
    QStringList outputs{options.outputPath, MergeCheckPathFor(options.outputPath)};
    if (options.workbook) outputs << WorkbookPathFor(options.outputPath);
    if (const auto same = OutputThatIsAnInput(outputs, {options.site1Path, options.site2Path}))
        return UsageError(
            QStringLiteral("--out would replace an input file: %1 is the same file as %2")
                .arg(same->first, same->second));
    for (const QString& output : outputs) {
        if (const QString kind = NonRegularKind(output); !kind.isEmpty()) {
            Print(stderr, QStringLiteral("orvel merge: %1 cannot be written: it is %2, not a "
                                         "regular file\n")
                              .arg(output, kind));
            return kExitOutputFailed;
        }
    }

    const MergeResult result = MergeOutputs(options);
    switch (result.status) {
        case MergeResult::Status::NotAnOutputFile:
            Print(stderr, QStringLiteral("orvel merge: %1\n").arg(result.error));
            return kExitUsage;
        case MergeResult::Status::NotWritten:
            Print(stderr, QStringLiteral("orvel merge: %1\n").arg(result.error));
            return kExitOutputFailed;
        case MergeResult::Status::Merged:
            break;
    }
    const MergeSummary& s = result.summary;
    QString text = QStringLiteral("%1: %2 rows, %3 両方, %4 pairs to check")
                       .arg(options.outputPath)
                       .arg(s.rows)
                       .arg(s.both)
                       .arg(s.pairsToCheck);
    if (s.pairsToCheck > 0) text += QStringLiteral(" in ") + s.checkPath;
    text += QLatin1Char('\n');
    if (!s.workbookPath.isEmpty()) text += s.workbookPath + QStringLiteral(": written\n");
    text += CutValuesLine(s.cutValues);
    Print(stdout, text);
    return 0;
}

}  // namespace orvel
