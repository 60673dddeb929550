#include "site1/site1_record.h"

#include "common/csv_output.h"

namespace orvel {

QStringList EmptySite1Record() {
    QStringList values;
    for (int i = 0; i < kSite1ColumnCount; ++i) values.append(QString());
    return values;
}

void Site1RecordWriter::Write(const QStringList& values) {
    out_.WriteCsvLine(FormatSite1Record(values));
    recordsWritten_ = 1;
}

}  // namespace orvel
