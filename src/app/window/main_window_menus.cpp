// The window's menu bar above the form, and going on with an interrupted run: from the menu, or
// offered at the start when the run last started was cut short.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/window/compare_dialog.h"
#include "app/window/convert_dialog.h"
#include "app/window/history_dialog.h"
#include "app/window/main_window.h"
#include "app/window/merge_dialog.h"
#include "app/window/prefecture_list.h"
#include "app/window/schedule_dialog.h"
#include "app/window/site_settings_dialog.h"
#include "app/window/user_dialogs.h"
#include "app/window/window_texts.h"
#include "run/output_names.h"
#include "run/run_controller.h"
#include "run/run_journal.h"
#include "run/run_texts.h"

namespace orvel {

namespace wt = window_texts;

namespace {

// The file an interrupted run was writing, from the open dialog: a workbook's run wrote the CSV
// beside it.
struct ChosenRun {
    QString csv;
    bool workbook = false;
};
// The suffix test ignores case and ".xlsx" is five characters long, so `out.XLSX` becomes
// `out.csv` with `workbook` true. Any other path passes unchanged with `workbook` false, whatever
// its extension; the caller's Probe judges it.
ChosenRun RunOfChosenFile(const QString& path) {
    if (path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return {path.chopped(5) + QStringLiteral(".csv"), true};
    return {path, false};
}

}  // namespace

// Called from BuildControls once `menuBar_` exists, but before the form's controls, the presenter
// and the controller do. The handlers therefore capture only `this` and read the members when an
// entry is triggered. `options_.paths` is dereferenced there and must have been filled by the
// constructor.
void TFrmMain::BuildMenus() {
    QMenu* file = menuBar_->addMenu(wt::kMenuFile);
    actConvert = file->addAction(wt::kMenuConvert);
    // A new dialog for each use, since ShowDialog has it deleted on closing; a kept pointer would
    // dangle.
    connect(actConvert, &QAction::triggered, this,
            [this] { ShowDialog(new ConvertDialog(*options_.paths, FileJobs(), this)); });
    file->addSeparator();
    QAction* quit = file->addAction(wt::kMenuQuit);
    // Goes through closeEvent, so the settings are saved and a run in progress is asked about, as
    // with the window's close button.
    connect(quit, &QAction::triggered, this, [this] { close(); });

    QMenu* tools = menuBar_->addMenu(wt::kMenuTools);
    actSiteSettings = tools->addAction(wt::kMenuSiteSettings);
    connect(actSiteSettings, &QAction::triggered, this,
            [this] { ShowDialog(MakeSiteSettingsDialog()); });
    actHistory = tools->addAction(wt::kMenuHistory);
    connect(actHistory, &QAction::triggered, this, [this] {
        HistoryDialog::Options o;
        o.registerPath = options_.paths->agencyRegister;
        o.referenceDb = options_.paths->referenceDb;
        o.openFile = options_.openFile;
        o.dialogs = dialogs_;
        ShowDialog(new HistoryDialog(std::move(o), this));
    });
    actMerge = tools->addAction(wt::kMenuMerge);
    connect(actMerge, &QAction::triggered, this,
            [this] { ShowDialog(new MergeDialog(*options_.paths, FileJobs(), this)); });
    actCompare = tools->addAction(wt::kMenuCompare);
    connect(actCompare, &QAction::triggered, this,
            [this] { ShowDialog(new CompareDialog(FileJobs(), this)); });
    tools->addSeparator();
    actResume = tools->addAction(wt::kMenuResume);
    connect(actResume, &QAction::triggered, this, [this] { ResumeFromMenu(); });
    actSchedule = tools->addAction(wt::kMenuSchedule);
    connect(actSchedule, &QAction::triggered, this, [this] { OpenSchedules(); });

    QMenu* help = menuBar_->addMenu(wt::kMenuHelp);
    QAction* guide = help->addAction(wt::kMenuGuide);
    connect(guide, &QAction::triggered, this, [this] { ShowGuide(); });
    QAction* about = help->addAction(wt::kMenuAbout);
    connect(about, &QAction::triggered, this,
            [this] { ShowInfo(wt::AboutText(QStringLiteral(ORVEL_VERSION)), wt::kMenuAbout); });
}

// Called by SetRunning when a run begins and when it ends. The entry is also enabled before the
// deferred start has made the controller; ResumeFromMenu checks for that itself.
void TFrmMain::SetMenusForRun(bool running) {
    // What would start a second run, or change the files of this one, waits for its end.
    actResume->setEnabled(!running);
}

void TFrmMain::ShowGuide() {
    // Built on first use and then kept: without WA_DeleteOnClose, closing only hides the dialog,
    // so `guide_` stays valid until the window destroys its children.
    if (guide_ == nullptr) {
        guide_ = new QDialog(this);
        guide_->setWindowTitle(wt::kMenuGuide);
        auto* layout = new QVBoxLayout(guide_);
        auto* text = new QTextBrowser(guide_);
        text->setObjectName(QStringLiteral("guideText"));
        text->setOpenExternalLinks(true);
        // Relative names in the guide, such as those of images, are looked up in the resources.
        text->setSearchPaths({QStringLiteral(":/guide")});
        QFile markdown(QStringLiteral(":/guide/guide.md"));
        if (markdown.open(QIODevice::ReadOnly))
            text->setMarkdown(QString::fromUtf8(markdown.readAll()));
        layout->addWidget(text);
        guide_->resize(720, 640);
    }
    guide_->show();
    // A guide already open behind the window comes to the front.
    guide_->raise();
}

// Takes a dialog made with `new`. It returns at once, and the dialog deletes itself on closing, so
// callers must not keep the pointer or put the dialog on the stack.
void TFrmMain::ShowDialog(QDialog* dialog) {
    // Window-modal and not waited for: the run and its reports go on behind it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

FileJobHooks TFrmMain::FileJobs() const {
    return {dialogs_, {}, options_.openFile};
}

QDialog* TFrmMain::MakeSiteSettingsDialog() {
    SiteSettingsDialog::Options o;
    o.settingsPath = SiteSettingsPath();
    // Its keys alone: the dialog crawls nothing.
    static const Site2Profile site2(nullptr);
    // `site2_` is null until the deferred start, so it can't be used here. The dialog is given
    // pointers; the static profile outlives each dialog, as a local one would not.
    o.profiles = {&site1_, &site2};
    o.dialogs = dialogs_;
    o.chooseFile = [this](const QString& current) {
        Q_UNUSED(current);
        return dialogs_->AskOpenFile(wt::kTitleCaFile, wt::kCaFileFilter);
    };
    return new SiteSettingsDialog(std::move(o), this);
}

void TFrmMain::OpenSchedules() {
    ScheduleDialogOptions o;
    o.site = SelectedSite();
    o.selection = TakeSelection();
    o.encoding = encoding_;
    o.workbook = workbook_;
    o.program = QCoreApplication::applicationFilePath();
    o.dialogs = dialogs_;
    o.chooseFolder = [this](const QString& current) {
        return dialogs_->AskFolder(wt::kTitleScheduleFolder, current);
    };
    ShowDialog(new ScheduleDialog(std::move(o), this));
}

void TFrmMain::ResumeFromMenu() {
    if (!controller_ || controller_->IsRunning()) return;
    const QString chosen = dialogs_->AskOpenFile(wt::kTitleResumeOpen, wt::kResumeFilter);
    // Empty when the user cancelled the dialog.
    if (chosen.isEmpty()) return;
    const ChosenRun run = RunOfChosenFile(chosen);
    const Result<OutputProbe> probe = controller_->Probe(run.csv);
    if (!probe) {
        ShowInfo(probe.ErrorText(), probe.Kind() == ErrorKind::BadInput ? texts::kTitleInputError
                                                                        : texts::kTitleError);
        return;
    }
    // Unlike StartOrResume, this doesn't compare the journal with the form's selection: the form
    // takes over the journal's.
    if (!probe->journal) {
        ShowInfo(wt::NothingToResume(QFileInfo(run.csv).fileName()), texts::kTitleResume);
        return;
    }
    ResumeRun(run.csv, *probe->journal, run.workbook);
}

// Runs last in DeferredStart, as it needs the controller and the settings loaded.
void TFrmMain::OfferResumeAtStart() {
    if (lastRun_.isEmpty()) return;
    // A copy, because ForgetRun clears `lastRun_` whenever SetRunning(false) is called, and a
    // reference would turn empty with it.
    const QString path = lastRun_;
    const bool workbook = lastRunWorkbook_;
    const Result<OutputProbe> probe = controller_->Probe(path);
    // No box here: the user has asked for nothing yet. `lastRun_` is left as it is.
    if (!probe || !probe->journal) return;
    // The question a start on the file asks: yes goes on, no runs the same areas afresh.
    switch (dialogs_->AskYesNoCancel(texts::kResumeQuestion, texts::kTitleResume)) {
        case 1:
            ResumeRun(path, *probe->journal, workbook);
            return;
        // Starts directly with the journal's values, without the save dialog or the overwrite
        // question of a start by button. The form is set first because RememberRun saves the
        // settings.
        case 0: {
            const RunJournal& journal = *probe->journal;
            ShowSelection(journal);
            encoding_ = journal.encoding;
            const Result<void> started =
                controller_->Start({journal.site, journal.selection, path, journal.encoding,
                                    journal.refresh, workbook});
            if (!started)
                ShowInfo(started.ErrorText(), texts::kTitleError);
            else
                RememberRun(path, workbook);
            return;
        }
        default:
            // Asked once; the menu reaches it later.
            lastRun_.clear();
            lastRunWorkbook_ = false;
            SaveSettings();
            return;
    }
}

void TFrmMain::ResumeRun(const QString& path, const RunJournal& journal, bool workbook) {
    ShowSelection(journal);
    encoding_ = journal.encoding;
    // Only ever switched on here: resuming a CSV run leaves the save dialog's last choice of a
    // workbook alone.
    if (workbook) workbook_ = true;
    GoOn(path, workbook);
}

// Only sets the form. The run itself takes its areas from the journal, so a code that the list no
// longer holds merely ticks nothing.
void TFrmMain::ShowSelection(const RunJournal& journal) {
    (journal.site == Site::Two ? rdSel2 : rdSel1)->setChecked(true);
    chkRefresh->setChecked(journal.refresh);
    const AreaSelection& selection = journal.selection;
    // Entry 0 stands for all prefectures, so a prefecture's number is its index: 13 selects the
    // thirteenth name. Zero, negative or too large numbers fall back to entry 0.
    cmbArea->setCurrentIndex(selection.prefecture > 0 && selection.prefecture < cmbArea->count()
                                 ? selection.prefecture
                                 : 0);
    // Setting the index in code doesn't emit `activated`, so the list must be filled here, before
    // its items are ticked.
    LoadAreaList();
    QStringList codes;
    for (const AreaSelection::Area& area : selection.areas) codes.append(area.code);
    // An empty list must not tick 全指定. Otherwise one unticked item is enough to clear it: two of
    // three areas in the journal give false.
    bool all = clstArea->count() > 0;
    // Each setCheckState that changes an item emits itemChanged, which is connected to
    // clstAreaItemChanged.
    changingChecks_ = true;
    for (int i = 0; i < clstArea->count(); ++i) {
        QListWidgetItem* item = clstArea->item(i);
        const bool on = codes.contains(AreaCodeOf(item));
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        all = all && on;
    }
    changingChecks_ = false;
    // `toggled` would run chkAreaClick, as if the user had clicked the box, over the marks just
    // set.
    const QSignalBlocker detached(chkArea);
    chkArea->setChecked(all);
}

// Call only after Start or Resume has succeeded. It saves at once, since a run that is cut short
// may never reach the save on closing.
void TFrmMain::RememberRun(const QString& path, bool workbook) {
    lastRun_ = path;
    lastRunWorkbook_ = workbook;
    SaveSettings();
}

void TFrmMain::ForgetRun() {
    // Nothing remembered means nothing to erase, so the settings file isn't rewritten.
    if (lastRun_.isEmpty()) return;
    lastRun_.clear();
    lastRunWorkbook_ = false;
    // Only a file that names it: the other settings are written on closing.
    if (QFileInfo::exists(SettingsPath())) SaveSettings();
}

}  // namespace orvel
