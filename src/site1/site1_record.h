#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "crawl/crawl_events.h"
#include "site1/site1_layout.h"

namespace orvel {

class CsvOutput;

// 17 empty values.
QStringList EmptySite1Record();

// Splits "〒100-0001 東京都千代田区..." (already normalised) into the postal code and address
// columns; a text without the mark is all address.
void SetPostalAddress(const QString& text, QStringList& record);

// Writes site-1 record lines to the run's file and counts them; `onWritten` follows each line.
// After a failed write it writes nothing more.
class Site1RecordWriter {
  public:
    explicit Site1RecordWriter(CsvOutput& out,
                               std::function<void(const WrittenRecord&)> onWritten = {})
        : out_(out), onWritten_(std::move(onWritten)) {}
    // `detail`: the line comes from an agency's detail page.
    void Write(const QStringList& values, std::optional<DetailRead> detail = std::nullopt);
    int Written() const { return written_; }
    bool Failed() const { return !error_.isEmpty(); }
    QString Error() const { return error_; }

  private:
    bool WriteLine(const QString& line);

    CsvOutput& out_;
    std::function<void(const WrittenRecord&)> onWritten_;
    int written_ = 0;
    QString error_;
};

}  // namespace orvel
