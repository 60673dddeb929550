#pragma once

#include <QString>

#include "common/csv_output.h"
#include "common/site.h"
#include "register/agency_changes.h"

namespace orvel {

// What changed since the earlier run, one line per agency, written as found into a file beside
// the output, in the output's encoding and line rules. The file is made for its first line.
class ChangeReport {
  public:
    // out.csv -> out_変更.csv (".csv" in any letter case); out.txt -> out.txt_変更.csv.
    static QString PathFor(const QString& outputPath);

    // A fresh run on `outputPath`: the report of an earlier run of that output goes.
    void Begin(const QString& outputPath, Site site,
               OutputEncoding encoding = OutputEncoding::Cp932);
    // A resumed run: the report keeps its first `bytes` bytes (none: no report yet). An error
    // when it is shorter or cannot be opened.
    Result<void> Continue(const QString& outputPath, qint64 bytes, Site site,
                          OutputEncoding encoding = OutputEncoding::Cp932);
    // To a report at exactly `path` (a comparison of two files), which takes the place of the
    // file there only at Commit(); closed before, nothing was written.
    void BeginAt(const QString& path, Site site, OutputEncoding encoding);
    // A report begun by BeginAt in its place. False with Error().
    bool Commit();
    // Makes the file with its header line now, changes or not. False with Error().
    bool Start();
    qint64 Size() const { return created_ ? out_.Size() : 0; }
    // `area`: the target as the status line shows it. False when the line could not be
    // written; Error() says why.
    bool Add(const QString& area, const AgencyChange& change);
    void Close() { out_.Close(); }

    QString Path() const { return path_; }
    bool Created() const { return created_; }
    QString Error() const { return error_; }

  private:
    void Reset(const QString& path, Site site, OutputEncoding encoding);

    CsvOutput out_;
    Site site_ = Site::One;
    OutputEncoding encoding_ = OutputEncoding::Cp932;
    QString path_;
    bool created_ = false;
    bool replacing_ = false;  // begun by BeginAt
    QString error_;
};

}  // namespace orvel
