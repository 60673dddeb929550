// The program's own output files and the reports beside them, which `convert` and `merge` read
// back after a user may have edited, cut or replaced them.
#include "common/csv_output.h"
#include "fuzz_support.h"
#include "outputs/output_file.h"
#include "site1/site1_layout.h"
#include "site2/site2_layout.h"

using namespace orvel;

namespace {

QByteArray Written(const OutputFile& file) {
    QByteArray bytes =
        file.encoding == OutputEncoding::Utf8 ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    const bool site1 = file.site == Site::One;
    bytes += CsvLineBytes(site1 ? kSite1Header : kSite2Header, file.encoding);
    for (const QStringList& r : file.records)
        bytes += CsvLineBytes(site1 ? FormatSite1Record(r) : FormatSite2Record(r), file.encoding);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Result<OutputFile> file = ParseOutputFile(bytes);
    if (!file) {
        FUZZ_CHECK(!file.ErrorText().isEmpty());
    } else {
        // Every record has its 17 values, and writing them again reads back the same.
        for (const QStringList& r : file->records) FUZZ_CHECK(r.size() == kRecordValues);
        const Result<OutputFile> again = ParseOutputFile(Written(*file));
        FUZZ_CHECK(again && again->site == file->site && again->encoding == file->encoding &&
                   again->records == file->records);
    }

    const Result<CsvTable> table = ParseCsvTable(bytes);
    if (!table) {
        FUZZ_CHECK(!table.ErrorText().isEmpty());
    } else {
        FUZZ_CHECK(!table->header.isEmpty());
        for (const QStringList& row : table->rows) FUZZ_CHECK(row.size() == table->header.size());
    }
    return 0;
}
