#include "app/window/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QUrl>

#include "app/window/hidden_browser.h"
#include "app/window/japanese_font.h"
#include "app/window/message_box_dialogs.h"
#include "app/window/prefecture_list.h"
#include "app/window/window_texts.h"
#include "browser/browser_helper.h"
#include "common/app_paths.h"
#include "common/area_settings.h"
#include "common/cp932.h"
#include "common/site_settings.h"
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

constexpr int kStatusRight = 382;
constexpr int kStatusTop = 278;

// The run's CSV: the chosen name with ".csv"; for the workbook, <name>.csv beside <name>.xlsx.
QString CsvPathOf(const SaveChoice& choice) {
    QString path = choice.path;
    if (choice.workbook && path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) path.chop(5);
    return WithCsvExtension(path);
}

void AddUncheckedItem(QListWidget* list, const QString& text) {
    auto* item = new QListWidgetItem(text);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    list->addItem(item);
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
        options_.openFile = [](const QString& path) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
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
    FormCreate();
    // Made before the window is first shown: a browser view added to a shown window has its
    // native window made again. The engine ends the whole process when its helper is missing,
    // so only once the start checks have passed.
    if (!options_.browser && dbFileFound_ && loaderFound_ && converterFound_)
        browser_ = CreateHiddenBrowser(this, &webBrowser1);
    retryTick_.setSingleShot(true);
    connect(&retryTick_, &QTimer::timeout, this, [this] { ShowRetryWait(); });
}

TFrmMain::~TFrmMain() {
    // The run controller goes before the database and the browser it uses.
    controller_.reset();
    RestoreCursor();
}

QString TFrmMain::SettingsPath() const {
    return options_.paths->areaSettings;
}

QString TFrmMain::SiteSettingsPath() const {
    return options_.paths->siteSettings;
}

void TFrmMain::BuildControls() {
    setWindowTitle(wt::kTitle);
    // Fixed single border: a system menu and a minimise box, no maximise box, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(393, 308);
    setFont(JapaneseUiFont(12));

    grp01 = new QGroupBox(QStringLiteral(" サイトの選択 "), this);
    grp01->setGeometry(8, 10, 150, 120);
    rdSel1 = new QRadioButton(QStringLiteral("オルベル"), grp01);
    rdSel1->setGeometry(12, 24, 110, 17);
    rdSel1->setChecked(true);
    rdSel2 = new QRadioButton(QStringLiteral("ウサギマーク"), grp01);
    rdSel2->setGeometry(12, 70, 110, 17);
    lblSel1 = new QLabel(QStringLiteral("（全国宅建協会）"), grp01);
    lblSel1->setGeometry(26, 44, 100, 14);
    lblSel2 = new QLabel(QStringLiteral("（全日本不動産協会）"), grp01);
    lblSel2->setGeometry(26, 90, 120, 14);

    grp02 = new QGroupBox(QStringLiteral(" エリアの選択 "), this);
    grp02->setGeometry(165, 10, 220, 264);
    chkArea = new QCheckBox(QStringLiteral("全指定"), grp02);
    chkArea->setGeometry(13, 21, 68, 17);
    cmbArea = new QComboBox(grp02);
    cmbArea->setGeometry(100, 18, 110, 20);
    cmbArea->setEditable(false);
    cmbArea->setMaxVisibleItems(30);
    // Styles that open a non-editable combo box as a menu show every entry the screen holds and
    // ignore the count above; as a list, they keep to it.
    cmbArea->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    QPalette comboPalette = cmbArea->palette();
    comboPalette.setColor(QPalette::Base, comboPalette.color(QPalette::Button));
    cmbArea->setPalette(comboPalette);
    cmbArea->addItem(QStringLiteral("（全都道府県）"));
    cmbArea->addItems(PrefectureList());
    cmbArea->setCurrentIndex(0);
    clstArea = new QListWidget(grp02);
    clstArea->setGeometry(10, 42, 200, 212);
    clstArea->setFont(JapaneseUiFont(13));
    clstArea->setUniformItemSizes(true);
    clstArea->setAttribute(Qt::WA_InputMethodEnabled, false);
    {
        const QSignalBlocker codeChanges(clstArea);
        for (const QString& name : PrefectureList()) AddUncheckedItem(clstArea, name);
    }

    // Site 1 only: site 2 reads a municipality in one page.
    chkRefresh = new QCheckBox(QStringLiteral("差分取得"), this);
    chkRefresh->setGeometry(12, 142, 140, 17);
    chkRefresh->setToolTip(
        QStringLiteral("オルベルの取得で、一覧の内容が前回と同じ事業所は詳細ページを取得せず、"
                       "前回の内容を使います。"));

    btnAction = new QPushButton(QStringLiteral("取得開始 (&R)"), this);
    btnAction->setGeometry(8, 170, 150, 30);
    btnClear = new QPushButton(QStringLiteral("クリア (&N)"), this);
    btnClear->setGeometry(8, 202, 150, 30);
    btnCancel = new QPushButton(QStringLiteral("キャンセル (&C)"), this);
    btnCancel->setGeometry(8, 234, 150, 30);
    btnCancel->setEnabled(false);

    lblStatus = new QLabel(this);
    lblStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SetStatus(QStringLiteral("　　"));

    prgBar = new QProgressBar(this);
    prgBar->setGeometry(0, 308 - 16, 393, 16);
    prgBar->setTextVisible(false);
    prgBar->setRange(0, 100);
    prgBar->setValue(0);

    setTabOrder(rdSel1, rdSel2);
    setTabOrder(rdSel2, chkArea);
    setTabOrder(chkArea, cmbArea);
    setTabOrder(cmbArea, clstArea);
    setTabOrder(clstArea, chkRefresh);
    setTabOrder(chkRefresh, btnAction);
    setTabOrder(btnAction, btnClear);
    setTabOrder(btnClear, btnCancel);

    connect(chkArea, &QCheckBox::toggled, this, [this] { chkAreaClick(); });
    connect(cmbArea, &QComboBox::activated, this, [this] { cmbAreaClick(); });
    connect(clstArea, &QListWidget::itemChanged, this, &TFrmMain::clstAreaItemChanged);
    connect(btnAction, &QPushButton::clicked, this, [this] { btnActionClick(); });
    connect(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

void TFrmMain::FormCreate() {
    loaderFound_ = options_.browserHelperFound(&helperPath_);
    converterFound_ = options_.cp932ConverterOpens();
    const QString dbPath = options_.paths->referenceDb;
    QString error;
    // A file that is there but no reference database counts as missing: nothing could be listed.
    dbFileFound_ = QFileInfo(dbPath).isFile() && db_.Open(dbPath, &error);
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
    controller_ = std::make_unique<RunController>(this, &db_,
                                                  QList<const SiteProfile*>{&site1_, site2_.get()});
    controller_->SetWorkDir(options_.paths->workDir);
    controller_->SetRegisterPath(options_.paths->agencyRegister);
    controller_->SetSiteSettings(*sites);
    LoadSettings();
    browser_->Navigate(sites->startPage);
}

Result<SiteSettings> TFrmMain::ReadSiteSettings() const {
    SiteSettings sites;
    QString error;
    if (!options_.paths->CreateSiteSettings(&error) ||
        !SiteSettings::Load(SiteSettingsPath(), &sites, &error))
        return Error{error};
    return sites;
}

void TFrmMain::EndApplication() {
    ending_ = true;
    RestoreCursor();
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
        closeAfterRun_ = true;
        controller_->Stop(StopReason::Close);
        // Where a cancel can still do more (site 2 ends at once when asked twice), it is
        // offered too.
        btnCancelClick();
        return;
    }
    // The run ended while the question was open: nothing is left to stop, so close now.
    SaveSettings();
    EndApplication();
    event->accept();
}

// Selection panel

void TFrmMain::LoadAreaList() {
    const QSignalBlocker codeChanges(clstArea);
    clstArea->clear();
    if (!dbFileFound_) return;
    QStringList names;
    try {
        const int index = cmbArea->currentIndex();
        names = index <= 0 ? db_.PrefectureNames() : db_.CityNames(index);
    } catch (const DatabaseError& e) {
        ShowDatabaseError(e);
        return;
    }
    for (const QString& name : names) AddUncheckedItem(clstArea, name);
    if (clstArea->count() > 0) clstArea->setCurrentRow(0);
}

void TFrmMain::cmbAreaClick() {
    LoadAreaList();
    chkArea->setChecked(false);
    if (clstArea->count() > 0) {
        clstArea->setCurrentRow(0);
        clstArea->setFocus();
    }
}

void TFrmMain::chkAreaClick() {
    SetAllChecks(chkArea->isChecked());
    if (clstArea->count() > 0) clstArea->setFocus();
}

void TFrmMain::clstAreaItemChanged(QListWidgetItem*) {
    if (changingChecks_) return;
    clstAreaClickCheck();
}

void TFrmMain::clstAreaClickCheck() {
    bool allChecked = true;
    for (int i = 0; i < clstArea->count(); ++i)
        if (clstArea->item(i)->checkState() != Qt::Checked) {
            allChecked = false;
            break;
        }
    // Only "全指定" follows the rows here; its handler must not touch them.
    const QSignalBlocker detached(chkArea);
    if (chkArea->isChecked()) {
        if (!allChecked) chkArea->setChecked(false);
    } else if (allChecked) {
        chkArea->setChecked(true);
    }
}

void TFrmMain::btnClearClick() {
    if (!AskYesNo(wt::kConfirmClear, wt::kTitleConfirmChange, false)) return;
    SetStatus(QString());
    SetStatusColourDefault();
    rdSel1->setChecked(true);
    chkArea->setChecked(false);
    if (cmbArea->currentIndex() != 0) {
        cmbArea->setCurrentIndex(0);
        LoadAreaList();
    }
    SetAllChecks(false);
    clstArea->setCurrentRow(0);
    clstArea->setFocus();
}

void TFrmMain::SetAllChecks(bool checked) {
    changingChecks_ = true;
    for (int i = 0; i < clstArea->count(); ++i)
        clstArea->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    changingChecks_ = false;
}

SelectionSnapshot TFrmMain::TakeSelection() const {
    SelectionSnapshot s;
    s.areaIndex = cmbArea->currentIndex();
    s.areaText = s.areaIndex >= 0 ? cmbArea->currentText() : QString();
    for (int i = 0; i < clstArea->count(); ++i) {
        const QListWidgetItem* item = clstArea->item(i);
        if (item->checkState() == Qt::Checked) s.checked.append({i, item->text()});
    }
    return s;
}

Site TFrmMain::SelectedSite() const {
    return rdSel2->isChecked() ? Site::Two : Site::One;
}

void TFrmMain::ShowDatabaseError(const DatabaseError& e) {
    ShowInfo(e.message, wt::kTitleError);
}

// Settings file

void TFrmMain::LoadSettings() {
    AreaSettings saved;
    if (!AreaSettings::Read(SettingsPath(), &saved)) {
        if (clstArea->count() > 0) clstArea->setCurrentRow(0);
        return;
    }
    encoding_ = saved.encoding;
    workbook_ = saved.workbook;
    chkRefresh->setChecked(saved.refresh);
    if (saved.selMode != 0) rdSel2->setChecked(true);
    if (saved.area > 0) {
        // Beyond the last entry this leaves the combo box without a selection.
        cmbArea->setCurrentIndex(saved.area < cmbArea->count() ? saved.area : -1);
        LoadAreaList();
    }
    const RestoredChecks restored = RestoreChecks(saved.selArea, clstArea->count());
    changingChecks_ = true;
    for (int i = 0; i < clstArea->count(); ++i)
        clstArea->item(i)->setCheckState(restored.checked[i] ? Qt::Checked : Qt::Unchecked);
    changingChecks_ = false;
    if (restored.all) chkArea->setChecked(true);
    if (clstArea->count() > 0) clstArea->setCurrentRow(restored.selectedRow);
}

bool TFrmMain::SaveSettingsFile(QString* error) const {
    AreaSettings s;
    s.area = cmbArea->currentIndex();
    for (int i = 0; i < clstArea->count(); ++i)
        s.selArea +=
            clstArea->item(i)->checkState() == Qt::Checked ? QLatin1Char('1') : QLatin1Char('0');
    s.selMode = rdSel2->isChecked() ? 1 : 0;
    s.encoding = encoding_;
    s.workbook = workbook_;
    s.refresh = chkRefresh->isChecked();
    return s.Write(SettingsPath(), error);
}

// Run buttons

void TFrmMain::btnActionClick() {
    if (!controller_ || controller_->IsRunning()) return;
    const Site site = SelectedSite();
    const SelectionSnapshot selection = TakeSelection();
    if (selection.checked.isEmpty()) {
        ShowInfo(texts::kNoAreaChosen, texts::kTitleInputError);
        return;
    }
    // Read again at each start: a file fixed after the last box counts without a restart.
    const Result<SiteSettings> sites = ReadSiteSettings();
    if (!sites) {
        ShowInfo(sites.ErrorText(), texts::kTitleSettingsError);
        return;
    }
    controller_->SetSiteSettings(*sites);
    if (const Result<void> usable = controller_->CheckSettings(site); !usable) {
        ShowInfo(usable.ErrorText(), texts::kTitleSettingsError);
        return;
    }
    const std::optional<SaveChoice> choice =
        dialogs_->AskSaveFile(workbook_ ? WorkbookPathFor(ProposedFileName(site, selection))
                                        : ProposedFileName(site, selection),
                              encoding_, workbook_);
    if (!choice) return;
    encoding_ = choice->encoding;
    workbook_ = choice->workbook;
    runWorkbook_ = choice->workbook;
    StartOrResume(site, selection, CsvPathOf(*choice));
}

void TFrmMain::StartOrResume(Site site, const SelectionSnapshot& selection, const QString& path) {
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
            case 1: {
                const Result<void> resumed = controller_->Resume(path);
                if (!resumed) ShowInfo(resumed.ErrorText(), texts::kTitleError);
                return;
            }
            default:
                break;
        }
    }
    const Result<void> started =
        controller_->Start({site, selection, path, encoding_, chkRefresh->isChecked()});
    if (!started) ShowInfo(started.ErrorText(), texts::kTitleError);
}

void TFrmMain::btnCancelClick() {
    if (!controller_ || !controller_->StopWouldAct()) return;
    if (!AskYesNo(texts::kConfirmCancel, texts::kTitleConfirmEnd, false)) return;
    // A cancel confirmed after a close keeps the program open.
    closeAfterRun_ = false;
    controller_->Stop(StopReason::Cancel);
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
    if (running) {
        if (!busyCursor_) {
            QApplication::setOverrideCursor(Qt::BusyCursor);
            busyCursor_ = true;
        }
        SetStatusColourDefault();
        btnCancel->setFocus();
        // The locked window shows before the first download or navigation begins.
        repaint();
    } else {
        EndRetryWait();
        RestoreCursor();
        prgBar->setValue(0);
        prgBar->setTextVisible(false);
        SetStatus(QString());
    }
}

void TFrmMain::RestoreCursor() {
    if (!busyCursor_) return;
    QApplication::restoreOverrideCursor();
    busyCursor_ = false;
}

void TFrmMain::SetStatus(const QString& text) {
    lblStatus->setText(text);
    // Sized to its text with the right edge kept in place.
    const int width = qMax(1, lblStatus->fontMetrics().horizontalAdvance(text));
    const int height = qMax(12, lblStatus->fontMetrics().height());
    lblStatus->setGeometry(kStatusRight - width, kStatusTop, width, height);
    lblStatus->repaint();
}

void TFrmMain::SetStatusColourDefault() {
    QPalette p = lblStatus->palette();
    p.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
    lblStatus->setPalette(p);
}

void TFrmMain::RunStarted() {
    SetRunning(true);
    SetStatus(texts::kFetching);
}

void TFrmMain::RefreshUnavailable(const QString& reason) {
    // Until the first target's status; the final box says it again.
    SetStatus(texts::RefreshUnavailable(reason));
}

void TFrmMain::StatusChanged(const TargetStatus& status) {
    EndRetryWait();
    SetStatus(texts::StatusText(status));
}

void TFrmMain::RetryWaiting(const RetryWait& wait) {
    retryWait_ = wait;
    retryClock_.start();
    ShowRetryWait();
}

void TFrmMain::ShowRetryWait() {
    if (!retryWait_) return;
    const qint64 remainingMs = retryWait_->page.waitMs - retryClock_.elapsed();
    const int left = texts::WaitSeconds(remainingMs);
    // Next when the count goes down by one; once the wait is over the try is under way, and the
    // line stays until the page is done.
    if (left > 0) retryTick_.start(int(remainingMs - (left - 1) * 1000LL));
    SetStatus(texts::RetryWaitText(retryWait_->area, retryWait_->page.retry,
                                   retryWait_->page.retries, left));
}

void TFrmMain::EndRetryWait() {
    retryWait_.reset();
    retryTick_.stop();
}

void TFrmMain::ProgressChanged(const RunProgress& progress) {
    // A range of 0..0 would show Qt's busy animation; an empty bar is meant.
    prgBar->setRange(0, qMax(1, progress.maximum));
    prgBar->setValue(qBound(0, progress.value, prgBar->maximum()));
    // On the bar itself, so that the status line keeps its text.
    prgBar->setTextVisible(progress.secondsLeft >= 0);
    if (progress.secondsLeft >= 0) prgBar->setFormat(texts::TimeLeft(progress.secondsLeft));
}

void TFrmMain::RunFinished(RunOutcome outcome, const RunSummary& summary) {
    lastOutcome_ = outcome;
    // The workbook of any run that wrote its header, under the busy cursor, before anything is
    // asked.
    std::optional<WorkbookResult> book;
    if (runWorkbook_) {
        SetStatus(wt::kMakingWorkbook);
        book = WriteRunWorkbook(summary.outputPath);
    }
    const QString workbookPath = WorkbookPathFor(summary.outputPath);
    RestoreCursor();
    if (book && !closeAfterRun_ && (!book->Written() || book->summary.cutValues > 0))
        ShowInfo(WorkbookNote(*book, workbookPath),
                 book->Written() ? texts::kTitleSearchEnd : texts::kTitleError);
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        btnCancel->setEnabled(false);
        SaveSettings();
        EndApplication();
        return;
    }
    const QString note = texts::EndNote(summary);
    switch (outcome) {
        case RunOutcome::Done:
            options_.questionSound();
            options_.flash();
            if (summary.gaps > 0 ? dialogs_->AskYesNoWarning(
                                       texts::DoneWithGaps(summary.gaps, summary.reportPath, note),
                                       texts::kTitleDone, true)
                                 : AskYesNo(texts::DoneOpenFile(note), texts::kTitleDone, true)) {
                // The workbook when there is one: it is what was asked for.
                const QString open = book && book->Written() ? workbookPath : summary.outputPath;
                if (QFileInfo::exists(open))
                    options_.openFile(open);
                else
                    ShowInfo(texts::kFileNotFound, texts::kTitleError);
            }
            break;
        case RunOutcome::NothingFound:
            // Site 2 reaches the end of its run, and its sound, before it counts its records.
            if (summary.site == Site::Two) options_.questionSound();
            ShowNothingFound(summary);
            break;
        case RunOutcome::Cancelled:
            break;
        default: {
            const texts::Message message = texts::ResultMessage(outcome, summary);
            if (!message.text.isEmpty())
                ShowInfo(note.isEmpty() ? message.text : message.text + QLatin1Char('\n') + note,
                         message.title);
            break;
        }
    }
    SetRunning(false);
}

void TFrmMain::ShowNothingFound(const RunSummary& summary) {
    if (summary.gaps > 0)
        dialogs_->ShowWarning(texts::kNothingFound + QLatin1Char('\n') +
                                  texts::GapsNote(summary.gaps, summary.reportPath),
                              texts::kTitleSearchEnd);
    else
        ShowInfo(texts::kNothingFound, texts::kTitleSearchEnd);
}

void TFrmMain::SaveSettings() {
    QString error;
    if (!SaveSettingsFile(&error)) ShowInfo(wt::kSettingsNotWritten.arg(error), wt::kTitleError);
}

}  // namespace orvel
