#pragma once

#include "app/window/file_job_dialog.h"

class QComboBox;

namespace orvel {

// 2つの一覧を比較: two outputs of one site compared into a list of changes, as `orvel diff`
// does, with the same refusals and messages.
class CompareDialog : public FileJobDialog {
    Q_OBJECT
  public:
    explicit CompareDialog(FileJobHooks hooks = {}, QWidget* parent = nullptr);

    QLineEdit* olderEdit = nullptr;
    QPushButton* olderBrowse = nullptr;
    QLineEdit* newerEdit = nullptr;
    QPushButton* newerBrowse = nullptr;
    QLineEdit* outputEdit = nullptr;
    QPushButton* outputBrowse = nullptr;
    // As the newer file, cp932, or UTF-8.
    QComboBox* encodingBox = nullptr;

    enum Encoding { kAsNewer, kCp932, kUtf8 };

  protected:
    void Begin() override;
};

}  // namespace orvel
