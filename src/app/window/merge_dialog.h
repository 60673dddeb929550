#pragma once

#include "app/window/file_job_dialog.h"
#include "common/app_paths.h"

class QComboBox;

namespace orvel {

// 両サイトを統合: one output of each site merged into one list of offices, as `orvel merge`
// does, with the same refusals and messages. The newest output of each site that the register
// knows and that is still there is proposed.
class MergeDialog : public FileJobDialog {
    Q_OBJECT
  public:
    // `paths`: the register (the proposals) and the reference database (the workbook's areas).
    explicit MergeDialog(const AppPaths& paths, FileJobHooks hooks = {}, QWidget* parent = nullptr);

    QLineEdit* site1Edit = nullptr;
    QPushButton* site1Browse = nullptr;
    QLineEdit* site2Edit = nullptr;
    QPushButton* site2Browse = nullptr;
    QLineEdit* outputEdit = nullptr;
    QPushButton* outputBrowse = nullptr;
    // CSV cp932, CSV UTF-8, or the workbook (with its CSV in UTF-8 beside it).
    QComboBox* typeBox = nullptr;

    enum Type { kCsvCp932, kCsvUtf8, kWorkbook };

  protected:
    void Begin() override;

  private:
    AppPaths paths_;
};

}  // namespace orvel
