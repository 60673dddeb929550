/*
 * Gives form dialogs a way to run one job off the GUI thread and report its end. A click on the
 * run button calls the subclass's Begin, which calls Refuse or passes a job to Start; when the
 * thread finishes, Ended restores the buttons and tells the user through hooks_. A non-null
 * thread_ is the running state, which holds off both a second run and closing. The worker shares
 * just stop_ and outcome_ with the dialog.
 */
#include "app/window/file_job_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "app/window/desktop_opener.h"
#include "app/window/message_box_dialogs.h"
#include "app/window/window_texts.h"

namespace orvel {

FileJobDialog::FileJobDialog(const QString& title, FileJobHooks hooks, QWidget* parent)
    : QDialog(parent), title_(title), hooks_(std::move(hooks)) {
    setWindowTitle(title);
    // A dialogs pointer given by the caller is not owned and must outlive this dialog.
    if (!hooks_.dialogs) {
        ownDialogs_ = std::make_unique<MessageBoxDialogs>(this);
        hooks_.dialogs = ownDialogs_.get();
    }
    if (!hooks_.chooseFile)
        hooks_.chooseFile = [this](const FileQuestion& q) -> std::optional<QString> {
            const QString path =
                q.save ? QFileDialog::getSaveFileName(this, q.title, q.proposed, q.filter)
                       : QFileDialog::getOpenFileName(this, q.title, q.proposed, q.filter);
            // QFileDialog gives an empty string on cancel; nullopt leaves the line's text as it
            // was.
            if (path.isEmpty()) return std::nullopt;
            return path;
        };
    if (!hooks_.openFile)
        hooks_.openFile = [this](const QString& path, std::function<void()> failed) {
            OpenWithDesktop(path, this, std::move(failed));
        };

    auto* layout = new QVBoxLayout(this);
    form_ = new QFormLayout;
    layout->addLayout(form_);
    progress = new QProgressBar(this);
    progress->setRange(0, 1);
    progress->setValue(0);
    progress->setTextVisible(false);
    layout->addWidget(progress);
    statusLabel = new QLabel(this);
    statusLabel->setWordWrap(true);
    layout->addWidget(statusLabel);
    auto* buttons = new QDialogButtonBox(this);
    runButton = buttons->addButton(QStringLiteral("実行"), QDialogButtonBox::AcceptRole);
    closeButton = buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(runButton, &QPushButton::clicked, this, [this] {
        if (!Running()) Begin();
    });
    connect(closeButton, &QPushButton::clicked, this, &FileJobDialog::reject);
    setMinimumWidth(560);
}

FileJobDialog::~FileJobDialog() {
    if (!thread_) return;
    // The job's files appear whole or not at all, so it may end on its own or at the flag.
    stop_->store(true);
    // A QThread must not be deleted while it runs, so this blocks until the job returns; a job
    // that ignores the flag is waited out in full.
    thread_->wait();
    delete thread_;
}

QLineEdit* FileJobDialog::AddFileRow(const QString& label, QPushButton** browse,
                                     std::function<FileQuestion()> question) {
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit(this);
    auto* button = new QPushButton(QStringLiteral("参照…"), this);
    row->addWidget(edit, 1);
    row->addWidget(button);
    form_->addRow(label, row);
    // The question is built anew at each click, and a non-blank line replaces its proposed path.
    connect(button, &QPushButton::clicked, this, [this, edit, question = std::move(question)] {
        FileQuestion q = question();
        if (!edit->text().trimmed().isEmpty()) q.proposed = edit->text().trimmed();
        if (const std::optional<QString> path = hooks_.chooseFile(q)) edit->setText(*path);
    });
    if (browse) *browse = button;
    return edit;
}

void FileJobDialog::Start(const QString& working,
                          std::function<FileJobOutcome(const std::atomic_bool& stop)> job) {
    // Each job gets a fresh flag and outcome. The outcome needs no lock: the worker writes it once
    // and Ended reads it after wait(). Do not call this while Running(), as thread_ would be
    // overwritten.
    stop_ = std::make_shared<std::atomic_bool>(false);
    outcome_ = std::make_shared<FileJobOutcome>();
    thread_ = QThread::create(
        [job = std::move(job), stop = stop_, outcome = outcome_] { *outcome = job(*stop); });
    // Queued, so that Ended runs in the dialog's event loop and may touch widgets.
    connect(thread_, &QThread::finished, this, &FileJobDialog::Ended, Qt::QueuedConnection);
    runButton->setEnabled(false);
    closeButton->setEnabled(false);
    // A range of 0 to 0 makes QProgressBar show a busy indicator.
    progress->setRange(0, 0);
    statusLabel->setText(working);
    thread_->start();
}

void FileJobDialog::Ended() {
    // The finished signal comes while the thread is still winding down, so wait() must precede the
    // delete. Clearing thread_ makes Running() false before any box is shown.
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    FileJobOutcome outcome = *outcome_;
    // The texts are the command's lines.
    while (outcome.text.endsWith(QLatin1Char('\n'))) outcome.text.chop(1);
    progress->setRange(0, 1);
    progress->setValue(outcome.done ? 1 : 0);
    statusLabel->setText(outcome.text);
    runButton->setEnabled(true);
    closeButton->setEnabled(true);
    if (!outcome.done) {
        hooks_.dialogs->ShowWarning(outcome.text, title_);
    } else if (outcome.openPath.isEmpty()) {
        hooks_.dialogs->ShowInfo(outcome.text, title_);
    } else if (hooks_.dialogs->AskYesNo(
                   outcome.text + QStringLiteral("\n\n%1 を開きますか？")
                                      .arg(QFileInfo(outcome.openPath).fileName()),
                   title_, false)) {
        const QString path = outcome.openPath;
        // The failure may arrive after xdg-open has ended, when the dialog may be gone, hence the
        // QPointer.
        hooks_.openFile(path, [self = QPointer<FileJobDialog>(this), path] {
            if (self)
                self->hooks_.dialogs->ShowInfo(window_texts::CannotOpen(path),
                                               window_texts::kTitleError);
        });
    }
    emit JobEnded(outcome.done);
}

void FileJobDialog::Refuse(const QString& text) {
    statusLabel->setText(text);
    hooks_.dialogs->ShowWarning(text, title_);
    emit JobEnded(false);
}

// Escape and the window's own close button come here too, so disabling closeButton alone would not
// keep the dialog open.
void FileJobDialog::reject() {
    // The job is short and writes its files whole: the dialog stays until it ends.
    if (Running()) return;
    QDialog::reject();
}

}  // namespace orvel
