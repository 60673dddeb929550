/*
 * Merges the outputs of the two sites into one list, with a workbook on request. Read builds a
 * MergeOptions and stores it in options_ once it has passed; Run checks the targets, adds the area
 * index if a workbook is wanted, and lets MergeOutputs do the matching and writing. The status
 * that comes back decides the exit code. Run depends on a successful Read before it.
 */
#include "app/cli/merge_command.h"

#include "app/cli/exit_codes.h"
#include "area/area_index.h"
#include "common/app_paths.h"
#include "merge/merge.h"

namespace orvel {

QString MergeCommand::Summary() const {
    return QStringLiteral("各サイトの出力ファイルを、事業所ごとに一行の一覧にまとめます。");
}

QString MergeCommand::Synopsis() const {
    return QStringLiteral(
        "orvel merge SITE1.csv SITE2.csv --out ALL.csv [--encoding cp932|utf-8] [--xlsx]");
}

QString MergeCommand::About() const {
    return QStringLiteral(
        "各サイトの出力ファイル（順序も文字コードも問いません）を、事業所ごとに一行の一覧に\n"
        "まとめます。免許番号が同じで、電話番号か住所も同じ（全角と半角は同じとみなします）\n"
        "二件を同じ事業所とします。免許番号のない事業所はまとめません。候補が二件以上ある\n"
        "事業所はどれともまとめず、その組を ALL_統合確認.csv に挙げます。\n");
}

QList<QCommandLineOption> MergeCommand::Options() const {
    return {
        {QStringLiteral("out"), QStringLiteral("まとめたCSVファイル（既にあれば置き換えます）。"),
         QStringLiteral("ALL.csv")},
        {QStringLiteral("encoding"),
         QStringLiteral("cp932（既定。ない文字は \"?\" になります）または\n"
                        "utf-8（BOM付き。すべての文字を保ちます）。"),
         QStringLiteral("cp932|utf-8")},
        {QStringLiteral("xlsx"), QStringLiteral("文字列セルのExcelブック ALL.xlsx も作ります。")},
    };
}

QList<CommandArgument> MergeCommand::Arguments() const {
    return {{QStringLiteral("SITE1.csv"), QStringLiteral("一方のサイトの出力ファイル。")},
            {QStringLiteral("SITE2.csv"), QStringLiteral("もう一方のサイトの出力ファイル。")}};
}

QList<ExitCodeText> MergeCommand::ExitCodes() const {
    return {{kExitRecords, QStringLiteral("まとめて書き出した")},
            {kExitUsage, QStringLiteral("使い方の誤り、または入力が出力ファイルではない")},
            {kExitOutputFailed, QStringLiteral("書き込めなかった")}};
}

Result<void> MergeCommand::Read(const QCommandLineParser& parser) {
    // Filled as a local and stored at the end: a Read that fails leaves options_ untouched, and
    // one that succeeds carries nothing over from an earlier call.
    MergeOptions options;
    // The two paths are kept in the order given. The help allows either order, so which file
    // belongs to which site is not settled here.
    options.site1Path = parser.positionalArguments().at(0);
    options.site2Path = parser.positionalArguments().at(1);
    options.outputPath = parser.value(QStringLiteral("out"));
    if (options.outputPath.isEmpty()) return Error{QStringLiteral("--out が必要です")};
    if (parser.isSet(QStringLiteral("encoding"))) {
        const std::optional<OutputEncoding> e =
            OutputEncodingFromName(parser.value(QStringLiteral("encoding")));
        if (!e) return Error{QStringLiteral("--encoding は cp932 か utf-8 です")};
        // Without --encoding the default that MergeOptions starts with stays in force.
        options.encoding = *e;
    }
    options.workbook = parser.isSet(QStringLiteral("xlsx"));
    options_ = options;
    return {};
}

int MergeCommand::Run(CommandRun& run) {
    // Runs before any loading, so that bad paths are told at once.
    if (const Result<void> targets = CheckMergeTargets(options_); !targets)
        return targets.Kind() == ErrorKind::BadInput
                   ? run.UsageError(targets.ErrorText())
                   : run.Fail(kExitOutputFailed, targets.ErrorText());

    // A copy, because a pointer to the local `areas` is put into it below. Stored in options_,
    // which outlives this call, that pointer would dangle.
    MergeOptions options = options_;
    // Declared before `areas` so that it is destroyed after it, and left null without --xlsx: a
    // plain CSV merge does not load the SQL driver.
    std::unique_ptr<QCoreApplication> app;
    // An empty index to begin with; it is replaced only when a workbook is wanted.
    Result<AreaIndex> areas = AreaIndex();
    if (options.workbook) {
        // The SQL driver is a plugin, loaded through the application object.
        app = run.CoreApplication();
        areas = AreaIndex::LoadFile(
            PathsForProgramIn(QCoreApplication::applicationDirPath()).referenceDb);
        if (!areas) return run.Fail(kExitUsage, areas.ErrorText());
        // Set only after the error check, since a failed Result has no index to point to. `areas`
        // must stay in place until MergeOutputs has returned.
        options.areas = &*areas;
    }
    const MergeResult result = MergeOutputs(options);
    switch (result.status) {
        case MergeResult::Status::NotAnOutputFile:
            return run.Fail(kExitUsage, result.error);
        case MergeResult::Status::NotWritten:
            return run.Fail(kExitOutputFailed, result.error);
        case MergeResult::Status::Merged:
            break;
    }
    run.Out(MergedText(options_.outputPath, result.summary));
    return kExitRecords;
}

}  // namespace orvel
