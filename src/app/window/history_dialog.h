#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>

#include "register/agency_register.h"

class QChart;
class QLabel;
class QPushButton;
class QTableWidget;

namespace orvel {

class UserDialogs;

// 取得履歴: the runs of the register, newest first, the files of the selected run, and a chart
// of the agencies, 新規 and 掲載終了 of each run of the same site.
class HistoryDialog : public QDialog {
    Q_OBJECT
  public:
    struct Options {
        QString registerPath;  // agencies.db
        QString referenceDb;   // the prefectures and municipalities the areas are told by
        // Opens a file or folder with the desktop's program; `failed` when nothing did.
        // Default: the desktop's opener.
        std::function<void(const QString& path, std::function<void()> failed)> openFile;
        UserDialogs* dialogs = nullptr;  // tells a file that did not open (ShowInfo)
    };
    enum Column {
        kStarted,
        kSite,
        kAreas,
        kRecords,
        kGaps,
        kAdded,
        kChanged,
        kRemoved,
        kOutcome,
        kColumns
    };

    explicit HistoryDialog(Options options, QWidget* parent = nullptr);

    QTableWidget* Table() const { return table_; }
    // Why there is nothing to list (no register yet, or one that cannot be read); hidden else.
    QLabel* Message() const { return message_; }
    QPushButton* OpenCsv() const { return openCsv_; }
    QPushButton* OpenWorkbook() const { return openWorkbook_; }
    QPushButton* OpenGapReport() const { return openGaps_; }
    QPushButton* OpenChangeReport() const { return openChanges_; }
    QPushButton* ShowFolder() const { return showFolder_; }
    QChart* Chart() const { return chart_; }
    // The run of each row.
    const QList<RegisterRun>& Runs() const { return runs_; }

  private:
    void Load();
    void SelectionChanged();
    void DrawChart(const RegisterRun& selected);
    void Open(const QString& path);
    const RegisterRun* Selected() const;

    Options options_;
    QList<RegisterRun> runs_;
    QTableWidget* table_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* openCsv_ = nullptr;
    QPushButton* openWorkbook_ = nullptr;
    QPushButton* openGaps_ = nullptr;
    QPushButton* openChanges_ = nullptr;
    QPushButton* showFolder_ = nullptr;
    QChart* chart_ = nullptr;
};

}  // namespace orvel
