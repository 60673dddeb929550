#pragma once

#include <QString>

#include "common/csv_output.h"
#include "crawl/crawl_events.h"

namespace orvel {

// The pages a run could not have, one line each, written as they happen into a file beside the
// output, in the output's encoding and line rules. The file is made only for the first gap.
class GapReport {
  public:
    // out.csv -> out_未取得.csv (".csv" in any letter case); out.txt -> out.txt_未取得.csv.
    static QString PathFor(const QString& outputPath);
    static QString KindText(PageKind kind);
    static QString HeaderLine();

    // A fresh run on `outputPath`: the report of an earlier run of that output goes.
    void Begin(const QString& outputPath, OutputEncoding encoding = OutputEncoding::Cp932);
    // A resumed run: the report keeps its first `bytes` bytes (none: no report yet). An error
    // when it is shorter or cannot be opened.
    Result<void> Continue(const QString& outputPath, qint64 bytes,
                          OutputEncoding encoding = OutputEncoding::Cp932);
    qint64 Size() const { return created_ ? out_.Size() : 0; }
    // False when the line could not be written; Error() says why.
    bool Add(const QString& area, PageKind kind, const QString& url, const QString& reason);
    void Close() { out_.Close(); }

    QString Path() const { return path_; }
    bool Created() const { return created_; }
    QString Error() const { return error_; }

  private:
    void Reset(const QString& outputPath, OutputEncoding encoding);

    CsvOutput out_;
    OutputEncoding encoding_ = OutputEncoding::Cp932;
    QString path_;
    bool created_ = false;
    QString error_;
};

}  // namespace orvel
