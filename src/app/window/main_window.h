#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/window/file_job_dialog.h"
#include "area/area_database.h"
#include "area/selection.h"
#include "common/app_paths.h"
#include "common/csv_output.h"
#include "common/result.h"
#include "common/site.h"
#include "common/site_settings.h"
#include "run/run_outcome.h"
#include "site1/curl_page_fetcher.h"
#include "site1/site1_profile.h"
#include "site2/site2_profile.h"

class QAction;
class QCheckBox;
class QDialog;
class QMenuBar;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace orvel {

class Browser;
class MessageBoxDialogs;
class ResultSummary;
class RunController;
struct RunJournal;
struct RunRequest;
class RunPresenter;
class UserDialogs;

// What the window takes from outside; every member has a product default.
struct WindowOptions {
    std::optional<AppPaths> paths;   // default: ProgramPaths()
    UserDialogs* dialogs = nullptr;  // default: message boxes and the file dialog
    Browser* browser = nullptr;      // default: the Qt WebEngine page shown by `webBrowser1`
    std::function<bool(QString*)> browserHelperFound;  // default BrowserHelperFound
    std::function<bool()> cp932ConverterOpens;         // default Cp932ConverterOpens
    std::function<void()> quit;                        // default: leave the event loop
    // Default: the desktop's program for the file (OpenWithDesktop); `failed` is called, at once
    // or later, when nothing opened it.
    std::function<void(const QString& path, std::function<void()> failed)> openFile;
    std::function<void()> questionSound;  // default: the system beep
    std::function<void()> flash;          // default: flash the taskbar entry
};

// The main window: site and area selection, start, clear and cancel, status and progress. Its
// parts: the layout (main_window_layout.cpp), the selection panel (main_window_selection.cpp)
// and the run presenter, which shows what the run controller tells.
class TFrmMain : public QWidget {
    Q_OBJECT
  public:
    explicit TFrmMain(WindowOptions options = {}, QWidget* parent = nullptr);
    ~TFrmMain() override;

    // Controls, named as the window declares them.
    QGroupBox* grp01 = nullptr;
    QRadioButton* rdSel1 = nullptr;
    QRadioButton* rdSel2 = nullptr;
    QLabel* lblSel1 = nullptr;
    QLabel* lblSel2 = nullptr;
    QGroupBox* grp02 = nullptr;
    QCheckBox* chkArea = nullptr;
    QCheckBox* chkRefresh = nullptr;
    QComboBox* cmbArea = nullptr;
    QListWidget* clstArea = nullptr;
    QPushButton* btnAction = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btnCancel = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* prgBar = nullptr;
    QWidget* webBrowser1 = nullptr;  // the hidden browser view; null with an injected browser
    // Below the form after a run, until the next one starts.
    ResultSummary* pnlResult = nullptr;

    // The menu bar above the form and its entries that open a dialog.
    QMenuBar* MenuBar() const { return menuBar_; }
    // The form under the menu bar, which holds the controls above at their places.
    QWidget* Form() const { return form_; }
    QAction* actConvert = nullptr;
    QAction* actSiteSettings = nullptr;
    QAction* actHistory = nullptr;
    QAction* actMerge = nullptr;
    QAction* actCompare = nullptr;
    QAction* actResume = nullptr;
    QAction* actSchedule = nullptr;

    // Both exist once the deferred start has passed its checks; null before and after a failed
    // one, so that a missing browser helper is reported instead of ending the process.
    RunController* Controller() const { return controller_.get(); }
    // The run as the window shows it; what the run controller tells.
    RunPresenter& Presenter() const { return *presenter_; }
    // How the last run ended; nothing before the first has.
    std::optional<RunOutcome> LastOutcome() const;
    QString SettingsPath() const;
    QString SiteSettingsPath() const;

    // Selection panel.
    void LoadAreaList();
    void cmbAreaClick();
    void chkAreaClick();
    void clstAreaClickCheck();
    void btnClearClick();
    AreaSelection TakeSelection() const;
    Site SelectedSite() const;

    // Settings file.
    void LoadSettings();
    Result<void> SaveSettingsFile() const;

    // Run buttons: the start button checks the selection, asks for the file (and whether to go
    // on with an interrupted run of it), deletes an old one and starts; the cancel button asks
    // for a confirmation first.
    void btnActionClick();
    void btnCancelClick();

    // The status line, sized to its text with the right edge kept in place.
    void SetStatus(const QString& text);
    void SaveSettings();

    // After the box for an error that no handler could deal with: a run still going cannot be
    // trusted to go on, so it ends as failed; the controls come back either way.
    void RecoverAfterError(const QString& reason);

  protected:
    // The first show posts the deferred start, so that its checks report over a visible window.
    void showEvent(QShowEvent* event) override;
    // Idle: saves the selection and closes. During a run: asks, then stops the run and closes
    // once it has ended.
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildControls();
    void BuildMenus();
    void SetMenusForRun(bool running);
    void ShowGuide();
    void ShowDialog(QDialog* dialog);
    FileJobHooks FileJobs() const;
    QDialog* MakeSiteSettingsDialog();
    // A settings problem: its box offers サイト設定; true when the user opened it.
    bool OfferSiteSettings(const QString& problem);
    void OpenSchedules();
    // 中断した取得を再開…: the file of an interrupted run, then its run goes on.
    void ResumeFromMenu();
    // At the start: the run last started was cut short and its journal waits.
    void OfferResumeAtStart();
    // The selection and options of the journal's run shown, and the run goes on.
    void ResumeRun(const QString& path, const RunJournal& journal, bool workbook);
    // A run starts afresh, or goes on from its journal; either is named in orv.ini once begun.
    void StartRun(const RunRequest& request);
    void GoOn(const QString& path, bool workbook);
    void ShowSelection(const RunJournal& journal);
    // orv.ini names the run as it starts, with the selection it was started with.
    void RememberRun(const QString& path, bool workbook);
    // The run got its end (whatever it was): nothing is offered at the next start.
    void ForgetRun();
    void FormCreate();
    void DeferredStart();
    void MakePresenter();
    // The site settings as the file holds them now (made from the template when missing).
    Result<SiteSettings> ReadSiteSettings(bool strict = false) const;
    void EndApplication();
    void SetRunning(bool running);
    // A file or folder of the summary, with a box when the desktop has nothing to open it with.
    void OpenPath(const QString& path);
    void SetAllChecks(bool checked);
    void clstAreaItemChanged(QListWidgetItem* item);
    void ShowInfo(const QString& text, const QString& title);
    bool AskYesNo(const QString& text, const QString& title, bool defaultNo);
    // Starts a run on `path`, first asking whether to go on with its interrupted run; `workbook`:
    // a workbook beside it at the end.
    void StartOrResume(Site site, const AreaSelection& selection, const QString& path,
                       bool workbook);

    WindowOptions options_;
    std::unique_ptr<MessageBoxDialogs> ownDialogs_;
    UserDialogs* dialogs_ = nullptr;
    AreaDatabase db_;
    Browser* browser_ = nullptr;
    CurlPageFetcherFactory downloads_;
    Site1Profile site1_{&downloads_};
    std::unique_ptr<Site2Profile> site2_;  // with the browser, once there is one
    std::unique_ptr<RunPresenter> presenter_;
    std::unique_ptr<RunController> controller_;

    bool dbFileFound_ = false;
    bool loaderFound_ = false;
    bool converterFound_ = false;
    QString helperPath_;
    bool deferredStartPosted_ = false;
    bool ending_ = false;          // the program is ending: a close goes through unasked
    bool inRegisterWait_ = false;  // answering events during a wait for the register's lock
    bool changingChecks_ = false;  // check marks set by code, not by the user
    OutputEncoding encoding_ = OutputEncoding::Cp932;  // the save dialog's last file type
    bool workbook_ = false;                            // ... which was the Excel workbook
    QString lastRun_;  // the CSV of the run last started, until its resume has been offered
    bool lastRunWorkbook_ = false;
    QMenuBar* menuBar_ = nullptr;
    QWidget* form_ = nullptr;
    QDialog* guide_ = nullptr;
};

}  // namespace orvel
