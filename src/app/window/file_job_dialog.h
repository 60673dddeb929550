#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QFormLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QThread;

namespace orvel {

class UserDialogs;

// A file the user is asked to choose.
struct FileQuestion {
    QString title;
    QString proposed;   // a file or folder to start from
    QString filter;     // as QFileDialog takes it
    bool save = false;  // a file to write, which may not be there yet
};

// What a file job's dialog takes from outside; every member has a product default.
struct FileJobHooks {
    UserDialogs* dialogs = nullptr;  // default: message boxes over the dialog
    // Default: the desktop's file dialog. Nothing when cancelled.
    std::function<std::optional<QString>(const FileQuestion&)> chooseFile;
    // Default: the desktop's program for the file (OpenWithDesktop); `failed` is called, at once
    // or later, when nothing opened it.
    std::function<void(const QString& path, std::function<void()> failed)> openFile;
};

// How a job ended.
struct FileJobOutcome {
    bool done = false;
    QString text;      // what it made, or why it refused or failed
    QString openPath;  // offered to open once done; empty: nothing to open
};

// A dialog that runs one job on files chosen in its form: the job runs on a thread of its own so
// that the window goes on drawing, with the progress bar busy and the buttons held meanwhile.
// The end is told in a box: what was made (offering to open it), or why not.
class FileJobDialog : public QDialog {
    Q_OBJECT
  public:
    ~FileJobDialog() override;

    QPushButton* runButton = nullptr;    // 実行
    QPushButton* closeButton = nullptr;  // 閉じる
    QProgressBar* progress = nullptr;
    QLabel* statusLabel = nullptr;

    bool Running() const { return thread_ != nullptr; }
    // Ignored while the job runs.
    void reject() override;

  signals:
    // The end has been told (after its box was answered), or a refusal before any start.
    void JobEnded(bool done);

  protected:
    FileJobDialog(const QString& title, FileJobHooks hooks, QWidget* parent);

    QFormLayout* Form() const { return form_; }
    // A line for a path with 参照… beside it, added to the form; 参照… asks `question` with the
    // line's text (when there is one) as the proposal and puts the answer in the line.
    QLineEdit* AddFileRow(const QString& label, QPushButton** browse,
                          std::function<FileQuestion()> question);

    // On 実行: checks the form and calls Start, or Refuse.
    virtual void Begin() = 0;
    // Runs `job` on its own thread; `working` stands beside the busy bar meanwhile. The job is
    // given a flag that is set when the dialog goes before the job ends.
    void Start(const QString& working,
               std::function<FileJobOutcome(const std::atomic_bool& stop)> job);
    // Tells why the job cannot start.
    void Refuse(const QString& text);

  private:
    void Ended();

    QString title_;
    FileJobHooks hooks_;
    std::unique_ptr<UserDialogs> ownDialogs_;
    QFormLayout* form_ = nullptr;
    QThread* thread_ = nullptr;
    std::shared_ptr<std::atomic_bool> stop_;
    std::shared_ptr<FileJobOutcome> outcome_;
};

}  // namespace orvel
