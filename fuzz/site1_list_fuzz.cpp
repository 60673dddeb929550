// The site-1 result list across a whole page, as the crawl reads it: the count, the paging key,
// every block's code or list record, and each record's line.
#include "common/csv_output.h"
#include "common/text_utils.h"
#include "fuzz_support.h"
#include "site1/list_page_parser.h"
#include "site1/site1_record.h"

using namespace orvel;

namespace {

const QString kPageUrl = QStringLiteral("https://fuzz.example/list?page=1");

// A stop check that turns true on its n-th question.
StopCheck StopAfter(int n) {
    return [asked = 0, n]() mutable { return ++asked >= n; };
}

void CheckListRecord(const QStringList& record) {
    FUZZ_CHECK(record.size() == kSite1ColumnCount);
    FUZZ_CHECK(record[kColCompanyCode] == QStringLiteral("－"));
    FUZZ_CHECK(record[kColDetailUrl] == kPageUrl);
    for (int column : {kColIntroduction, kColServices, kColFax, kColRepresentative, kColAssociation,
                       kColMainProperties, kColHomepage})
        FUZZ_CHECK(record[column].isEmpty());
    const QByteArray line = CsvLineBytes(FormatSite1Record(record));
    FUZZ_CHECK(line.endsWith("\r\n"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QStringList lines = SplitLines(fuzz::Utf8Text(data, size));
    const int count = FindResultCount(lines, {});
    const int stoppedCount = FindResultCount(lines, StopAfter(1));
    FUZZ_CHECK(stoppedCount == 0 || stoppedCount == count);

    bool found = false;
    const QString key = FirstBlockKey(lines, {}, &found);
    FUZZ_CHECK(found == !key.isEmpty());

    QList<qsizetype> starts;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (IsResultBlockStart(lines.at(i))) starts.append(i);
    FUZZ_CHECK(found == !starts.isEmpty());

    for (qsizetype s = 0; s < starts.size(); ++s) {
        const int start = int(starts.at(s));
        const QString code = FindAgencyCode(lines, start, {});
        FUZZ_CHECK(!code.contains(QLatin1Char('/')));
        if (!code.isEmpty()) continue;
        const QStringList record = BuildListRecord(lines, start, kPageUrl, {});
        CheckListRecord(record);
        // A block is read up to the next block's start line at most: what follows that line
        // changes nothing. Checked for the first blocks only, so that the check stays linear.
        if (s < 4 && s + 1 < starts.size())
            FUZZ_CHECK(BuildListRecord(lines.mid(0, starts.at(s + 1) + 1), start, kPageUrl, {}) ==
                       record);
        if (s == 0) CheckListRecord(BuildListRecord(lines, start, kPageUrl, StopAfter(2)));
    }
    return 0;
}
