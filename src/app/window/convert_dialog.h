#pragma once

#include "app/window/file_job_dialog.h"
#include "common/app_paths.h"

namespace orvel {

// Excelブックに変換: an output file of either site (or a merged one) made into a workbook, as
// `orvel convert` does, with the same refusals and messages.
class ConvertDialog : public FileJobDialog {
    Q_OBJECT
  public:
    // `paths`: the reference database, for the areas of the summary sheet.
    explicit ConvertDialog(const AppPaths& paths, FileJobHooks hooks = {},
                           QWidget* parent = nullptr);

    QLineEdit* csvEdit = nullptr;
    QPushButton* csvBrowse = nullptr;
    // Follows the CSV (FILE.csv -> FILE.xlsx) until changed by hand.
    QLineEdit* xlsxEdit = nullptr;
    QPushButton* xlsxBrowse = nullptr;

  protected:
    void Begin() override;

  private:
    AppPaths paths_;
    QString proposedXlsx_;
};

}  // namespace orvel
