#include "site1/site1_record.h"

#include "common/csv_output.h"
#include "common/text_utils.h"

namespace orvel {

QStringList EmptySite1Record() {
    QStringList values;
    for (int i = 0; i < kSite1ColumnCount; ++i) values.append(QString());
    return values;
}

void SetPostalAddress(const QString& text, QStringList& record) {
    QString s = text;
    const int space = FindText(s, QStringLiteral(" "));
    if (FindText(s, QStringLiteral("〒")) > 0 && space > 0) {
        record[kColPostalCode] = s.left(space - 1);
        s = s.mid(space);
    }
    record[kColAddress] = TrimText(s);
}

void Site1RecordWriter::Write(const QStringList& values) {
    out_.WriteCsvLine(FormatSite1Record(values));
    ++written_;
    if (onWritten_) onWritten_();
}

}  // namespace orvel
