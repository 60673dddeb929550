// The resume journal (<output>.resume), which a user can edit or a crash can cut short.
#include <QTemporaryDir>

#include "fuzz_support.h"
#include "run/run_journal.h"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const std::optional<RunJournal> journal = RunJournal::Parse(content, &error);
    if (!journal) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    // What was read keeps its bounds, and writes back to a journal that reads the same.
    FUZZ_CHECK(journal->site == Site::One || journal->site == Site::Two);
    FUZZ_CHECK(journal->targetsDone >= 0 && journal->targetsDone <= journal->plan.targets.size());
    FUZZ_CHECK(journal->outputBytes >= 0 && journal->reportBytes >= 0);
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv.resume"));
    FUZZ_CHECK(journal->Save(path, &error));
    const std::optional<RunJournal> again = RunJournal::Load(path, &error);
    FUZZ_CHECK(again && again->plan == journal->plan &&
               again->targetsDone == journal->targetsDone &&
               again->outputBytes == journal->outputBytes &&
               again->SameRun(journal->site, journal->selection));
    return 0;
}
