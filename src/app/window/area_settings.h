#pragma once

#include <QList>
#include <QString>

#include "common/csv_output.h"
#include "common/result.h"

namespace orvel {

// The last selection and file type, as orv.ini keeps them in section `Config`.
struct AreaSettings {
    int selMode = 0;  // `SelMode`: anything but 0 means site 2
    int area = 0;     // `Area`: index of the prefecture combo box
    QString selArea;  // `SelArea`: "1"/"0" per row of the check list
    // `Encoding`: "cp932" or "utf-8", the file type last chosen in the save dialog; anything
    // else reads as code page 932.
    OutputEncoding encoding = OutputEncoding::Cp932;
    // `Workbook`: 1 when the file type last chosen was the Excel workbook.
    bool workbook = false;
    bool refresh = false;  // `Refresh`: the 差分取得 box
    // `LastRun`: the CSV of the run last started, written as it starts, so that a run cut short
    // by a kill or a power cut is offered at the next start; `LastRunWorkbook`: 1 when that run
    // was to end with a workbook. Empty once its offer has been answered.
    QString lastRun;
    bool lastRunWorkbook = false;

    // False when no file is at `path`; `out` keeps the defaults then. Numbers that do not
    // parse read as 0.
    static bool Read(const QString& path, AreaSettings* out);
    // Writes the keys; nothing when the folder of `path` does not exist. An error naming the
    // file when it could not be written.
    Result<void> Write(const QString& path) const;
};

// What LoadSettings makes of a `SelArea` text for a list of `rowCount` rows.
struct RestoredChecks {
    QList<bool> checked;  // one per row
    bool all = false;     // every row got a "1" (or the text was empty): tick "全指定"
    int selectedRow = 0;  // the row to highlight
};
RestoredChecks RestoreChecks(const QString& selArea, int rowCount);

}  // namespace orvel
