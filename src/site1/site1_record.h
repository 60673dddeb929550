#pragma once

#include <QString>
#include <QStringList>
#include <atomic>

namespace orvel {

class CsvOutput;

// Columns of a site-1 record, in the order of the site-1 header line.
enum Site1Column : int {
    kColCompanyCode = 0,
    kColCompanyName,
    kColIntroduction,
    kColServices,
    kColPostalCode,
    kColAddress,
    kColPhone,
    kColFax,
    kColAccess,
    kColBusinessHours,
    kColHolidays,
    kColRepresentative,
    kColAssociation,
    kColLicense,
    kColMainProperties,
    kColHomepage,
    kColDetailUrl,
    kSite1ColumnCount
};

// 17 empty values.
QStringList EmptySite1Record();

// Writes site-1 record lines to the run's file and marks the run as having written one.
class Site1RecordWriter {
  public:
    Site1RecordWriter(CsvOutput& out, std::atomic<int>& recordsWritten)
        : out_(out), recordsWritten_(recordsWritten) {}
    void Write(const QStringList& values);

  private:
    CsvOutput& out_;
    std::atomic<int>& recordsWritten_;
};

}  // namespace orvel
