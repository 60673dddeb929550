#include "app/cli/convert_command.h"

#include "app/cli/exit_codes.h"
#include "common/safe_files.h"
#include "workbook/workbook.h"

namespace orvel {

QString ConvertCommand::Summary() const {
    return QStringLiteral("Makes an Excel workbook from an output file.");
}

QString ConvertCommand::Synopsis() const {
    return QStringLiteral("orvel convert FILE.csv [--out FILE.xlsx]");
}

QString ConvertCommand::About() const {
    return QStringLiteral(
        "Makes an Excel workbook from an output file of either site (code page 932, or UTF-8 with\n"
        "its byte-order mark), with the gap and change reports that lie beside it: every value a\n"
        "text cell. The CSV file stays as it is.\n");
}

QList<QCommandLineOption> ConvertCommand::Options() const {
    return {{QStringLiteral("out"),
             QStringLiteral("The workbook to write (replaced if it exists); FILE.xlsx beside "
                            "FILE.csv unless told."),
             QStringLiteral("FILE.xlsx")}};
}

QList<CommandArgument> ConvertCommand::Arguments() const {
    return {{QStringLiteral("FILE.csv"), QStringLiteral("An output file of either site.")}};
}

QList<ExitCodeText> ConvertCommand::ExitCodes() const {
    return {{kExitRecords, QStringLiteral("written")},
            {kExitUsage, QStringLiteral("usage error, or not an output file")},
            {kExitOutputFailed, QStringLiteral("the workbook could not be written")}};
}

Result<void> ConvertCommand::Read(const QCommandLineParser& parser) {
    csv_ = parser.positionalArguments().at(0);
    xlsx_ = parser.isSet(QStringLiteral("out")) ? parser.value(QStringLiteral("out"))
                                                : WorkbookPathFor(csv_);
    return {};
}

int ConvertCommand::Run(CommandRun& run) {
    // Before anything is read: the workbook is renamed into place, over whatever is there.
    if (const auto same = OutputThatIsAnInput({xlsx_}, WorkbookSources(csv_)))
        return run.UsageError(
            QStringLiteral("the workbook would replace a file it reads: %1 is the same file as %2")
                .arg(same->first, same->second));
    if (const QString kind = NonRegularKind(xlsx_); !kind.isEmpty())
        return run.Fail(
            kExitOutputFailed,
            QStringLiteral("%1 cannot be written: it is %2, not a regular file").arg(xlsx_, kind));

    const WorkbookResult result = WriteWorkbook(csv_, xlsx_);
    switch (result.status) {
        case WorkbookResult::Status::NotAnOutputFile:
            return run.Fail(kExitUsage, QStringLiteral("not an output file: %1").arg(result.error));
        case WorkbookResult::Status::NotWritten:
            return run.Fail(kExitOutputFailed, result.error);
        case WorkbookResult::Status::Written:
            break;
    }
    const WorkbookSummary& s = result.summary;
    QString text = QStringLiteral("%1: %2 records").arg(xlsx_).arg(s.records);
    if (s.gapRows >= 0) text += QStringLiteral(", %1 gaps").arg(s.gapRows);
    if (s.changeRows >= 0) text += QStringLiteral(", %1 changes").arg(s.changeRows);
    text += QLatin1Char('\n');
    text += CutValuesLine(s.cutValues);
    run.Out(text);
    return kExitRecords;
}

}  // namespace orvel
