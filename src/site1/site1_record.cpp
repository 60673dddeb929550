/*
 * Makes empty site-1 records, fills their address columns and writes them as lines, keeping the
 * first write error as the sign that nothing more may be written.
 */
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
    // Positions count from 1, with 0 for not found: in "〒100-0001 東京都" the space is 10th, so
    // left(9) keeps the mark with the code and mid(10) starts after the space.
    if (FindText(s, QStringLiteral("〒")) > 0 && space > 0) {
        record[kColPostalCode] = s.left(space - 1);
        s = s.mid(space);
    }
    record[kColAddress] = TrimText(s);
}

bool Site1RecordWriter::WriteLine(const QString& line) {
    if (Failed()) return false;
    if (out_.WriteCsvLine(line)) return true;
    error_ = out_.Error();
    // Failed() tests only this text, so it must not stay empty after a failed write.
    if (error_.isEmpty()) error_ = QStringLiteral("出力ファイルが開いていません");
    return false;
}

void Site1RecordWriter::Write(const QStringList& values, std::optional<DetailRead> detail) {
    if (!WriteLine(FormatSite1Record(values))) return;
    ++written_;
    if (onWritten_) onWritten_({values, std::move(detail)});
}

}  // namespace orvel
