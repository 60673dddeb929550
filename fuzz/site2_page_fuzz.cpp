// The site-2 pipeline from the page script's value on: decoding, splitting, the total scan, the
// record extraction and each record's line.
#include <climits>

#include "common/csv_output.h"
#include "fuzz_support.h"
#include "site2/piece_splitting.h"
#include "site2/script_result_decoding.h"
#include "site2/site2_layout.h"
#include "site2/site2_records.h"

using namespace orvel;

namespace {

const QString kOrigin = QStringLiteral("https://fuzz.example");

class CheckingSink : public Site2RecordSink {
  public:
    explicit CheckingSink(int stopAfter) : stopAfter_(stopAfter) {}
    void WriteRecord(const QStringList& values) override {
        FUZZ_CHECK(values.size() == 17);
        // The detail address is the origin's, or empty for a record without a code piece.
        FUZZ_CHECK(values[16].isEmpty() || values[16].startsWith(kOrigin + "/agency/"));
        const QByteArray line = CsvLineBytes(FormatSite2Record(values));
        FUZZ_CHECK(line.endsWith("\r\n"));
        ++written;
    }
    bool StopRequested() const override { return ++asked_ >= stopAfter_; }
    int written = 0;

  private:
    int stopAfter_;
    mutable int asked_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString result = fuzz::Utf8Text(data, size);
    const QString page = DecodeScriptResult(result);
    const QStringList pieces = SplitPieces(page);
    // Without quotes the pieces are exactly the text between commas.
    if (!page.contains(QLatin1Char('"'))) FUZZ_CHECK(pieces.join(QLatin1Char(',')) == page);

    const AnnouncedTotal total = ScanAnnouncedTotal(pieces, {});
    FUZZ_CHECK(!total.found || total.sawMarker);
    // A count is never negative, and what is no count counts nothing.
    FUZZ_CHECK(total.isCount ? total.total >= 0 : total.total == 0);
    CheckingSink sink(INT_MAX);
    ExtractSite2Records(pieces, kOrigin, sink);
    FUZZ_CHECK(sink.written <= pieces.size());

    // A stop at the first question ends the walk after the first piece.
    CheckingSink stopped(1);
    ExtractSite2Records(pieces, kOrigin, stopped);
    FUZZ_CHECK(stopped.written <= 1);
    return 0;
}
