#include "app/cli/convert_command.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <cstdio>

#include "app/cli/command_help.h"
#include "app/cli/command_output.h"
#include "app/cli/exit_codes.h"
#include "common/safe_files.h"
#include "workbook/workbook.h"

namespace orvel {

namespace {

const char kUsage[] = "使い方: orvel convert FILE.csv [--out FILE.xlsx]\n";
const char kAbout[] =
    "Makes an Excel workbook from an output file of either site (code page 932, or UTF-8 with\n"
    "its byte-order mark), with the gap and change reports that lie beside it: every value a\n"
    "text cell. The CSV file stays as it is.\n";

int UsageError(const QString& error) {
    PrintUsageError(kUsage, "convert", error);
    return kExitUsage;
}

}  // namespace

int RunConvertCommand(const QStringList& arguments) {
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    const QCommandLineOption out(
        QStringLiteral("out"),
        QStringLiteral("The workbook to write (replaced if it exists); FILE.xlsx beside FILE.csv "
                       "unless told."),
        QStringLiteral("FILE.xlsx"));
    QCommandLineParser parser;
    parser.addOptions({out, help});
    if (!parser.parse(arguments)) return UsageError(parser.errorText());
    if (parser.isSet(help)) {
        Print(stdout, CommandHelp(kUsage, kAbout, parser));
        return 0;
    }
    // The first is "convert".
    const QStringList files = parser.positionalArguments().mid(1);
    if (files.isEmpty()) return UsageError(QStringLiteral("name the CSV file"));
    if (files.size() > 1)
        return UsageError(QStringLiteral("unexpected argument '%1'").arg(files.at(1)));
    const QString csv = files.first();
    const QString xlsx = parser.isSet(out) ? parser.value(out) : WorkbookPathFor(csv);
    // Before anything is read: the workbook is renamed into place, over whatever is there.
    if (const auto same = OutputThatIsAnInput({xlsx}, WorkbookSources(csv)))
        return UsageError(
            QStringLiteral("the workbook would replace a file it reads: %1 is the same file as %2")
                .arg(same->first, same->second));
    if (const QString kind = NonRegularKind(xlsx); !kind.isEmpty()) {
        Print(stderr, QStringLiteral("orvel convert: %1 cannot be written: it is %2, not a "
                                     "regular file\n")
                          .arg(xlsx, kind));
        return kExitOutputFailed;
    }

    const WorkbookResult result = WriteWorkbook(csv, xlsx);
    switch (result.status) {
        case WorkbookResult::Status::NotAnOutputFile:
            Print(stderr,
                  QStringLiteral("orvel convert: not an output file: %1\n").arg(result.error));
            return kExitUsage;
        case WorkbookResult::Status::NotWritten:
            Print(stderr, QStringLiteral("orvel convert: %1\n").arg(result.error));
            return kExitOutputFailed;
        case WorkbookResult::Status::Written:
            break;
    }
    const WorkbookSummary& s = result.summary;
    QString text = QStringLiteral("%1: %2 records").arg(xlsx).arg(s.records);
    if (s.gapRows >= 0) text += QStringLiteral(", %1 gaps").arg(s.gapRows);
    if (s.changeRows >= 0) text += QStringLiteral(", %1 changes").arg(s.changeRows);
    text += QLatin1Char('\n');
    text += CutValuesLine(s.cutValues);
    Print(stdout, text);
    return 0;
}

}  // namespace orvel
