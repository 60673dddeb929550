/*
 * Writes the change report between two output files of one site. Read stores the files, the report
 * path and the optional encoding, and Run needs them in place. Run first checks the report path
 * against the two inputs, then leaves reading, comparing and writing to CompareOutputFiles; what
 * remains here is choosing the exit code and printing the counts.
 */
#include "app/cli/diff_command.h"

#include "app/cli/exit_codes.h"
#include "register/output_comparison.h"

namespace orvel {

QString DiffCommand::Summary() const {
    return QStringLiteral("同じサイトの二つの出力ファイルから、変更一覧を書き出します。");
}

QString DiffCommand::Synopsis() const {
    return QStringLiteral("orvel diff OLD.csv NEW.csv --out FILE [--encoding cp932|utf-8]");
}

QString DiffCommand::About() const {
    return QStringLiteral(
        "同じサイトの二つの出力ファイル（cp932、またはBOM付きUTF-8）の変更一覧を書き出します:\n"
        "NEW の順に新規と変更、続いて OLD の順に掲載終了。エリアは空です。\n");
}

QList<QCommandLineOption> DiffCommand::Options() const {
    return {
        {QStringLiteral("out"), QStringLiteral("書き出す変更一覧（既にあれば置き換えます）。"),
         QStringLiteral("FILE")},
        {QStringLiteral("encoding"),
         QStringLiteral("変更一覧の文字コード。指定しなければ NEW と同じ。"),
         QStringLiteral("cp932|utf-8")},
    };
}

QList<CommandArgument> DiffCommand::Arguments() const {
    return {{QStringLiteral("OLD.csv"), QStringLiteral("前の出力ファイル。")},
            {QStringLiteral("NEW.csv"), QStringLiteral("後の出力ファイル。")}};
}

QList<ExitCodeText> DiffCommand::ExitCodes() const {
    return {{kExitRecords, QStringLiteral("変更一覧を書き出した")},
            {kExitUsage, QStringLiteral("使い方の誤り、または同じサイトの出力ファイルではない")},
            {kExitOutputFailed, QStringLiteral("変更一覧を書き込めなかった")}};
}

Result<void> DiffCommand::Read(const QCommandLineParser& parser) {
    // The order carries meaning: index 0 is OLD and index 1 is NEW, and swapping them would turn
    // added offices into removed ones. Run indexes both without a check of its own.
    files_ = parser.positionalArguments();
    reportPath_ = parser.value(QStringLiteral("out"));
    // value() gives an empty string for an option that was not set, so this one test covers both a
    // missing --out and an empty one.
    if (reportPath_.isEmpty()) return Error{QStringLiteral("--out が必要です")};
    // Cleared first so that a second Read on the same object does not keep the earlier encoding.
    encoding_.reset();
    if (parser.isSet(QStringLiteral("encoding"))) {
        encoding_ = OutputEncodingFromName(parser.value(QStringLiteral("encoding")));
        if (!encoding_) return Error{QStringLiteral("--encoding は cp932 か utf-8 です")};
    }
    return {};
}

int DiffCommand::Run(CommandRun& run) {
    if (const Result<void> target = CheckComparisonReport(reportPath_, files_); !target)
        return target.Kind() == ErrorKind::BadInput
                   ? run.UsageError(target.ErrorText())
                   : run.Fail(kExitOutputFailed, target.ErrorText());

    // Files that are not output files of one site are told as usage errors.
    const Result<OutputComparison> compared =
        CompareOutputFiles(files_[0], files_[1], reportPath_, encoding_);
    // The same split as for the report path above: BadInput is the user's mistake, anything else
    // counts as a failed output.
    if (!compared)
        return compared.Kind() == ErrorKind::BadInput
                   ? run.UsageError(compared.ErrorText())
                   : run.Fail(kExitOutputFailed, compared.ErrorText());
    const OutputComparison& comparison = *compared;
    run.Out(ComparedText(comparison.added, comparison.changed, comparison.removed, reportPath_));
    return kExitRecords;
}

}  // namespace orvel
