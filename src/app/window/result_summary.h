#pragma once

#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>

#include "run/run_outcome.h"
#include "run/run_view.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvel {

// One file a run wrote, as the summary offers it.
struct WrittenFile {
    QString kind;  // "CSV", "Excelブック", ...
    QString path;
};

// What the summary says of a run: its lines, then the files that are on disk now.
struct ResultLines {
    QStringList lines;
    QList<WrittenFile> files;
};
ResultLines DescribeResult(RunOutcome outcome, const RunSummary& summary);

// What the last run did, kept below the form until the next run starts: the agencies written,
// the pages not had, the comparison with the runs before, the detail pages taken from the
// register, and each file written as a link, with a button that shows their folder.
class ResultSummary : public QFrame {
    Q_OBJECT
  public:
    explicit ResultSummary(QWidget* parent);

    void Show(RunOutcome outcome, const RunSummary& summary);
    void Clear();

    QLabel* lblResult = nullptr;       // the lines, one under the other
    QList<QLabel*> fileLinks;          // one per file written, in DescribeResult's order
    QPushButton* btnFolder = nullptr;  // shows the folder of the files
    const QString& Folder() const { return folder_; }

  signals:
    // A link or the folder button was used: the file or folder to open.
    void OpenRequested(const QString& path);

  private:
    QVBoxLayout* filesLayout_ = nullptr;
    QString folder_;
};

}  // namespace orvel
