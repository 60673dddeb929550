/*
 * Turns one output CSV into an Excel workbook. Read keeps the two paths from the parsed arguments,
 * and Run, which works from those members, must come after it. Run checks the target, loads the
 * area index from the reference database and passes paths and index to ConvertToWorkbook, then
 * turns the status it gets back into an exit code and a message.
 */
#include "app/cli/convert_command.h"

#include "app/cli/exit_codes.h"
#include "area/area_index.h"
#include "common/app_paths.h"
#include "workbook/conversion.h"

namespace orvel {

QString ConvertCommand::Summary() const {
    return QStringLiteral("出力ファイルから、文字列セルのExcelブックを作ります。");
}

QString ConvertCommand::Synopsis() const {
    return QStringLiteral("orvel convert FILE.csv [--out FILE.xlsx]");
}

QString ConvertCommand::About() const {
    return QStringLiteral(
        "どちらかのサイトの出力ファイル（cp932、またはBOM付きUTF-8）と、その横にある\n"
        "未取得と変更の一覧から、すべての値を文字列セルにしたExcelブックを作ります。\n"
        "先頭のシート「集計」には、住所から読んだ都道府県（一つの都道府県だけなら\n"
        "市区町村）ごとの件数と、そのグラフを置きます。CSVファイルはそのままです。\n");
}

QList<QCommandLineOption> ConvertCommand::Options() const {
    return {{QStringLiteral("out"),
             QStringLiteral("書き出すExcelブック（既にあれば置き換えます）。\n"
                            "指定しなければ FILE.csv の横の FILE.xlsx。"),
             QStringLiteral("FILE.xlsx")}};
}

QList<CommandArgument> ConvertCommand::Arguments() const {
    return {{QStringLiteral("FILE.csv"), QStringLiteral("どちらかのサイトの出力ファイル。")}};
}

QList<ExitCodeText> ConvertCommand::ExitCodes() const {
    return {{kExitRecords, QStringLiteral("ブックを書き出した")},
            {kExitUsage, QStringLiteral("使い方の誤り、または出力ファイルではない")},
            {kExitOutputFailed, QStringLiteral("ブックを書き込めなかった")}};
}

Result<void> ConvertCommand::Read(const QCommandLineParser& parser) {
    // at(0) needs the argument to be there, so the count has to be checked against Arguments()
    // before Read is called.
    csv_ = parser.positionalArguments().at(0);
    xlsx_ = parser.isSet(QStringLiteral("out")) ? parser.value(QStringLiteral("out"))
                                                : WorkbookPathFor(csv_);
    return {};
}

int ConvertCommand::Run(CommandRun& run) {
    // Comes before the application object and the area index are made, so a bad target costs no
    // loading. BadInput ends as a usage error, another kind as kExitOutputFailed.
    if (const Result<void> target = CheckWorkbookTarget(csv_, xlsx_); !target)
        return target.Kind() == ErrorKind::BadInput
                   ? run.UsageError(target.ErrorText())
                   : run.Fail(kExitOutputFailed, target.ErrorText());

    // The SQL driver is a plugin, loaded through the application object.
    const auto app = run.CoreApplication();
    // applicationDirPath() also needs the application object, so this cannot move above it.
    const Result<AreaIndex> areas =
        AreaIndex::LoadFile(PathsForProgramIn(QCoreApplication::applicationDirPath()).referenceDb);
    if (!areas) return run.Fail(kExitUsage, areas.ErrorText());

    const WorkbookResult result = ConvertToWorkbook(csv_, xlsx_, *areas);
    switch (result.status) {
        case WorkbookResult::Status::NotAnOutputFile:
            return run.Fail(kExitUsage, result.error);
        case WorkbookResult::Status::NotWritten:
            return run.Fail(kExitOutputFailed, result.error);
        case WorkbookResult::Status::Written:
            break;
    }
    run.Out(ConvertedText(xlsx_, result.summary));
    return kExitRecords;
}

}  // namespace orvel
