// The resume journal (<output>.resume), which a user can edit or a crash can cut short.
#include <QTemporaryDir>

#include "fuzz_support.h"
#include "run/run_journal.h"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    const Result<RunJournal> journal = RunJournal::Parse(content);
    if (!journal) {
        FUZZ_CHECK(!journal.ErrorText().isEmpty());
        return 0;
    }
    // What was read keeps its bounds, and writes back to a journal that reads the same.
    FUZZ_CHECK(journal->site == Site::One || journal->site == Site::Two);
    FUZZ_CHECK(journal->targetsDone >= 0 && journal->targetsDone <= journal->plan.targets.size());
    FUZZ_CHECK(journal->outputBytes >= 0 && journal->reportBytes >= 0);
    FUZZ_CHECK(journal->outputMark.size() <= 64 && journal->reportMark.size() <= 64);
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv.resume"));
    FUZZ_CHECK(journal->Save(path));
    const Result<RunJournal> again = RunJournal::Load(path);
    FUZZ_CHECK(
        again && again->plan == journal->plan && again->targetsDone == journal->targetsDone &&
        again->outputBytes == journal->outputBytes && again->outputMark == journal->outputMark &&
        again->reportBytes == journal->reportBytes && again->reportMark == journal->reportMark &&
        again->SameRun(journal->site, journal->selection));
    // A line appended after it wins; one cut short does not.
    RunJournal next = *journal;
    next.targetsDone = 0;
    next.outputBytes = journal->outputBytes + 1;
    const QByteArray line = next.ProgressLine();
    const Result<RunJournal> appended =
        RunJournal::Parse(journal->RunLine() + journal->ProgressLine() + line);
    FUZZ_CHECK(appended && appended->outputBytes == next.outputBytes);
    const Result<RunJournal> cut =
        RunJournal::Parse(journal->RunLine() + journal->ProgressLine() + line.chopped(1));
    FUZZ_CHECK(cut && cut->outputBytes == journal->outputBytes);
    return 0;
}
