// The site-1 detail page: every labelled item, the service block, the home page, the record's
// line.
#include "common/csv_output.h"
#include "common/text_utils.h"
#include "fuzz_support.h"
#include "site1/detail_page_parser.h"
#include "site1/site1_record.h"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString code = QStringLiteral("13101000001");
    static const QString url = QStringLiteral("https://fuzz.example/search/zentaku/agent/") + code;
    const QStringList lines = SplitLines(fuzz::Utf8Text(data, size));

    const QStringList record = ParseAgencyDetail(lines, code, url, {});
    FUZZ_CHECK(record.size() == kSite1ColumnCount);
    FUZZ_CHECK(record[kColCompanyCode] == code);
    FUZZ_CHECK(record[kColDetailUrl] == url);
    // The values the parser trims (the postal code and the home page are cut out as they stand).
    for (int column : {kColCompanyName, kColIntroduction, kColServices, kColAddress, kColPhone,
                       kColFax, kColAccess, kColBusinessHours, kColHolidays, kColRepresentative,
                       kColAssociation, kColLicense, kColMainProperties})
        FUZZ_CHECK(TrimText(record[column]) == record[column]);
    FUZZ_CHECK(CsvLineBytes(FormatSite1Record(record)).endsWith("\r\n"));

    // A stop keeps what was read so far and still names the agency.
    int asked = 0;
    const QStringList stopped =
        ParseAgencyDetail(lines, code, url, [&asked] { return ++asked > 3; });
    FUZZ_CHECK(stopped.size() == kSite1ColumnCount && stopped[kColDetailUrl] == url);
    return 0;
}
