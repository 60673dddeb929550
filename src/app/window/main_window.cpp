#include "app/window/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QThread>
#include <utility>

#include "app/window/area_settings.h"
#include "app/window/desktop_opener.h"
#include "app/window/hidden_browser.h"
#include "app/window/japanese_font.h"
#include "app/window/message_box_dialogs.h"
#include "app/window/prefecture_list.h"
#include "app/window/result_summary.h"
#include "app/window/run_presenter.h"
#include "app/window/window_texts.h"
#include "browser/browser_helper.h"
#include "common/app_paths.h"
#include "common/cp932.h"
#include "common/site_settings.h"
#include "register/agency_register.h"
#include "run/gap_report.h"
#include "run/output_names.h"
#include "run/run_controller.h"
#include "run/run_files.h"
#include "run/run_journal.h"
#include "run/run_texts.h"
#include "site2/browser.h"
#include "workbook/workbook.h"

namespace orvel {

namespace wt = window_texts;

namespace {

// The run's CSV: the chosen name with ".csv"; for the workbook, <name>.csv beside <name>.xlsx.
QString CsvPathOf(const SaveChoice& choice) {
    QString path = choice.path;
    if (choice.workbook && path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) path.chop(5);
    return WithCsvExtension(path);
}

}  // namespace

TFrmMain::TFrmMain(WindowOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    if (!options_.paths) options_.paths = ProgramPaths();
    if (!options_.browserHelperFound) options_.browserHelperFound = BrowserHelperFound;
    if (!options_.cp932ConverterOpens)
        options_.cp932ConverterOpens = [] { return Cp932ConverterOpens(); };
    if (!options_.quit) options_.quit = [] { QCoreApplication::exit(0); };
    if (!options_.openFile)
        options_.openFile = [this](const QString& path, std::function<void()> failed) {
            OpenWithDesktop(path, this, std::move(failed));
        };
    if (!options_.questionSound) options_.questionSound = [] { QApplication::beep(); };
    if (!options_.flash) options_.flash = [this] { QApplication::alert(this, 0); };
    if (options_.dialogs) {
        dialogs_ = options_.dialogs;
    } else {
        ownDialogs_ = std::make_unique<MessageBoxDialogs>(this);
        dialogs_ = ownDialogs_.get();
    }

    BuildControls();
    MakePresenter();
    SetStatus(QStringLiteral("　　"));
    FormCreate();
    // Made before the window is first shown: a browser view added to a shown window has its
    // native window made again. The engine ends the whole process when its helper is missing,
    // so only once the start checks have passed.
    if (!options_.browser && dbFileFound_ && loaderFound_ && converterFound_)
        browser_ = CreateHiddenBrowser(this, &webBrowser1);
    // A register locked by another process is waited for on this thread, in short steps; the
    // window keeps answering between them, so that a キャンセル reaches the wait. The run holds
    // what its crawl tells meanwhile until the register's call is over.
    AgencyRegister::SetProcessStopCheck([this] {
        // A register a worker thread reads waits there; nothing of the window is its to run.
        if (QThread::currentThread() == thread() && !inRegisterWait_) {
            inRegisterWait_ = true;
            QCoreApplication::processEvents();
            inRegisterWait_ = false;
        }
        return false;  // a cancel is the run's own stop, which the register asks first
    });
}

TFrmMain::~TFrmMain() {
    AgencyRegister::SetProcessStopCheck({});
    // The run controller goes before the database and the browser it uses.
    controller_.reset();
}

void TFrmMain::MakePresenter() {
    RunPresenter::Hooks hooks;
    hooks.dialogs = dialogs_;
    hooks.questionSound = options_.questionSound;
    hooks.flash = options_.flash;
    hooks.open = [this](const QString& path) { OpenPath(path); };
    hooks.lockControls = [this](bool running) { SetRunning(running); };
    hooks.closeAfterRun = [this] {
        btnCancel->setEnabled(false);
        lastRun_.clear();
        SaveSettings();
        EndApplication();
    };
    presenter_ = std::make_unique<RunPresenter>(
        RunPresenter::Controls{form_, lblStatus, prgBar, pnlResult}, std::move(hooks));
}

std::optional<RunOutcome> TFrmMain::LastOutcome() const {
    return presenter_->LastOutcome();
}

QString TFrmMain::SettingsPath() const {
    return options_.paths->areaSettings;
}

QString TFrmMain::SiteSettingsPath() const {
    return options_.paths->siteSettings;
}

void TFrmMain::FormCreate() {
    loaderFound_ = options_.browserHelperFound(&helperPath_);
    converterFound_ = options_.cp932ConverterOpens();
    const QString dbPath = options_.paths->referenceDb;
    // A file that is there but no reference database counts as missing: nothing could be listed.
    dbFileFound_ = QFileInfo(dbPath).isFile() && db_.Open(dbPath);
}

void TFrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (deferredStartPosted_) return;
    deferredStartPosted_ = true;
    // The checks report over a visible window.
    QMetaObject::invokeMethod(
        this, [this] { DeferredStart(); }, Qt::QueuedConnection);
}

void TFrmMain::DeferredStart() {
    if (!dbFileFound_) {
        ShowInfo(wt::kDbMissing, wt::kTitleSettingsError);
        EndApplication();
        return;
    }
    if (!loaderFound_) {
        ShowInfo(BrowserHelperMissingText(helperPath_) + wt::kAskAdministrator,
                 wt::kTitleSettingsError);
        EndApplication();
        return;
    }
    if (!converterFound_) {
        ShowInfo(wt::kCp932ConverterMissing + wt::kAskAdministrator, wt::kTitleSettingsError);
        EndApplication();
        return;
    }
    const Result<SiteSettings> sites = ReadSiteSettings();
    if (!sites) {
        ShowInfo(sites.ErrorText() + wt::kAskAdministrator, wt::kTitleSettingsError);
        EndApplication();
        return;
    }
    if (options_.browser) browser_ = options_.browser;
    site2_ = std::make_unique<Site2Profile>(browser_);
    controller_ = std::make_unique<RunController>(presenter_.get(), &db_,
                                                  QList<const SiteProfile*>{&site1_, site2_.get()});
    controller_->SetWorkDir(options_.paths->workDir);
    controller_->SetRegisterPath(options_.paths->agencyRegister);
    controller_->SetSiteSettings(*sites);
    LoadSettings();
    browser_->Navigate(sites->startPage);
    OfferResumeAtStart();
}

Result<SiteSettings> TFrmMain::ReadSiteSettings(bool strict) const {
    if (Result<void> made = options_.paths->CreateSiteSettings(); !made)
        return Error{made.ErrorText()};
    // At the window's start any [Sites] key passes, so that a wrong address leaves the window
    // open to be fixed in サイト設定; a run's start holds each key to its site's rules.
    if (!strict) return SiteSettings::Load(SiteSettingsPath());
    return SiteSettings::Load(SiteSettingsPath(), Site1Profile::Keys() + Site2Profile::Keys());
}

bool TFrmMain::OfferSiteSettings(const QString& problem) {
    if (!dialogs_->AskYesNo(problem + wt::kOfferSiteSettings, texts::kTitleSettingsError, false))
        return false;
    ShowDialog(MakeSiteSettingsDialog());
    return true;
}

void TFrmMain::EndApplication() {
    ending_ = true;
    presenter_->RestoreCursor();
    options_.quit();
}

void TFrmMain::closeEvent(QCloseEvent* event) {
    if (ending_) {
        event->accept();
        return;
    }
    if (btnAction->isEnabled()) {
        SaveSettings();  // a failure is reported; the program closes all the same
        ending_ = true;
        event->accept();
        return;
    }
    event->ignore();
    if (!AskYesNo(wt::kConfirmCloseWhileRunning, wt::kTitleConfirmEnd, false)) return;
    if (ending_) {
        // The run ended for an earlier close request while the question was open.
        event->accept();
        return;
    }
    if (controller_->IsRunning()) {
        presenter_->SetCloseAfterRun(true);
        controller_->Stop(StopReason::Close);
        // Where the crawl can still be ended sooner (site 2), the cancel question follows; a
        // cancel confirmed there keeps the program open.
        btnCancelClick();
        return;
    }
    // The run ended while the question was open: nothing is left to stop, so close now.
    SaveSettings();
    EndApplication();
    event->accept();
}

// Run buttons

void TFrmMain::btnActionClick() {
    if (!controller_ || controller_->IsRunning()) return;
    const Site site = SelectedSite();
    const AreaSelection selection = TakeSelection();
    if (selection.areas.isEmpty()) {
        ShowInfo(texts::kNoAreaChosen, texts::kTitleInputError);
        return;
    }
    // Read again at each start: a file fixed after the last box counts without a restart.
    const Result<SiteSettings> sites = ReadSiteSettings(/*strict=*/true);
    if (!sites) {
        OfferSiteSettings(sites.ErrorText());
        return;
    }
    controller_->SetSiteSettings(*sites);
    if (const Result<void> usable = controller_->CheckSettings(site); !usable) {
        OfferSiteSettings(usable.ErrorText());
        return;
    }
    const std::optional<SaveChoice> choice =
        dialogs_->AskSaveFile(workbook_ ? WorkbookPathFor(ProposedFileName(site, selection))
                                        : ProposedFileName(site, selection),
                              encoding_, workbook_);
    if (!choice) return;
    encoding_ = choice->encoding;
    workbook_ = choice->workbook;
    StartOrResume(site, selection, CsvPathOf(*choice), choice->workbook);
}

void TFrmMain::StartOrResume(Site site, const AreaSelection& selection, const QString& path,
                             bool workbook) {
    // Nothing is asked before the file is known to be one a run may write.
    const Result<OutputProbe> probe = controller_->Probe(path);
    if (!probe) {
        ShowInfo(probe.ErrorText(), probe.Kind() == ErrorKind::BadInput ? texts::kTitleInputError
                                                                        : texts::kTitleError);
        return;
    }
    // One question about an existing file; the run removes the old files once it starts.
    const std::optional<RunJournal>& journal = probe->journal;
    if (!journal || !journal->SameRun(site, selection)) {
        if (probe->exists &&
            !dialogs_->AskYesNoWarning(wt::OverwriteQuestion(QFileInfo(path).fileName()),
                                       wt::kTitleSaveFile, true))
            return;
    } else {
        switch (dialogs_->AskYesNoCancel(texts::kResumeQuestion, texts::kTitleResume)) {
            case -1:
                return;
            case 1:
                GoOn(path, workbook);
                return;
            default:
                break;
        }
    }
    StartRun({site, selection, path, encoding_, chkRefresh->isChecked(), workbook});
}

void TFrmMain::StartRun(const RunRequest& request) {
    if (const Result<void> started = controller_->Start(request); !started)
        ShowInfo(started.ErrorText(), texts::kTitleError);
    else
        RememberRun(request.outputPath, request.workbook);
}

void TFrmMain::GoOn(const QString& path, bool workbook) {
    if (const Result<void> resumed = controller_->Resume(path, workbook); !resumed)
        ShowInfo(resumed.ErrorText(), texts::kTitleError);
    else
        RememberRun(path, workbook);
}

void TFrmMain::btnCancelClick() {
    if (!controller_ || !controller_->StopWouldAct()) return;
    if (presenter_->AskCancel()) controller_->Stop(StopReason::Cancel);
}

void TFrmMain::RecoverAfterError(const QString& reason) {
    if (ending_) return;
    if (controller_ && controller_->IsRunning()) {
        // Its end gives the controls back; at once unless a worker has to stop first.
        controller_->Fail(reason);
        return;
    }
    if (!presenter_->CancelAsked() && !btnAction->isEnabled()) SetRunning(false);
}

void TFrmMain::ShowInfo(const QString& text, const QString& title) {
    dialogs_->ShowInfo(text, title);
}

bool TFrmMain::AskYesNo(const QString& text, const QString& title, bool defaultNo) {
    return dialogs_->AskYesNo(text, title, defaultNo);
}

void TFrmMain::SetRunning(bool running) {
    btnAction->setEnabled(!running);
    btnClear->setEnabled(!running);
    btnCancel->setEnabled(running);
    for (QWidget* w : {static_cast<QWidget*>(lblSel1), static_cast<QWidget*>(lblSel2),
                       static_cast<QWidget*>(rdSel1), static_cast<QWidget*>(rdSel2),
                       static_cast<QWidget*>(chkArea), static_cast<QWidget*>(cmbArea),
                       static_cast<QWidget*>(clstArea), static_cast<QWidget*>(chkRefresh)})
        w->setEnabled(!running);
    presenter_->ShowRunning(running);
    SetMenusForRun(running);
    if (!running) ForgetRun();
    if (running) {
        btnCancel->setFocus();
        // The locked window shows before the first download or navigation begins.
        repaint();
    }
}

void TFrmMain::SetStatus(const QString& text) {
    presenter_->SetStatus(text);
}

void TFrmMain::OpenPath(const QString& path) {
    if (!QFileInfo::exists(path))
        ShowInfo(texts::kFileNotFound, texts::kTitleError);
    else
        options_.openFile(path, [this, path] {
            ShowInfo(QFileInfo(path).isDir() ? wt::CannotOpenFolder(path) : wt::CannotOpen(path),
                     texts::kTitleError);
        });
}

void TFrmMain::SaveSettings() {
    if (const Result<void> saved = SaveSettingsFile(); !saved)
        ShowInfo(wt::kSettingsNotWritten.arg(saved.ErrorText()), wt::kTitleError);
}

}  // namespace orvel
