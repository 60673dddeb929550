#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "area/area_database.h"
#include "area/selection.h"
#include "run/run_view.h"

class QCheckBox;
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
class RunController;
class UserDialogs;

// What the window takes from outside; every member has a product default.
struct WindowOptions {
    QString dbDir;                   // folder of orv_data.db, orv.ini, sites.ini; default DbDir()
    UserDialogs* dialogs = nullptr;  // default: message boxes and the file dialog
    Browser* browser = nullptr;      // default: the Qt WebEngine page shown by `webBrowser1`
    std::function<bool(QString*)> browserHelperFound;  // default BrowserHelperFound
    std::function<bool()> cp932ConverterOpens;         // default Cp932ConverterOpens
    std::function<void()> quit;                        // default: leave the event loop
    std::function<void(const QString&)> openFile;      // default: desktop application
};

// The main window: site and area selection, start, clear and cancel, status and progress.
class TFrmMain : public QWidget, public RunView {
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
    QComboBox* cmbArea = nullptr;
    QListWidget* clstArea = nullptr;
    QPushButton* btnAction = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btnCancel = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* prgBar = nullptr;
    QWidget* webBrowser1 = nullptr;  // the hidden browser view; null with an injected browser

    // Both exist once the deferred start has passed its checks; null before and after a failed
    // one, so that a missing browser helper is reported instead of ending the process.
    RunController* Controller() const { return controller_.get(); }
    Browser* WebBrowser() const { return browser_; }
    bool DbFileFound() const { return dbFileFound_; }
    bool LoaderFound() const { return loaderFound_; }
    bool FUseTaskbar() const { return useTaskbar_; }
    QString SettingsPath() const;
    QString SiteSettingsPath() const;

    // Selection panel.
    void LoadAreaList();
    void cmbAreaClick();
    void chkAreaClick();
    void clstAreaClickCheck();
    void btnClearClick();
    SelectionSnapshot TakeSelection() const;
    int SelectedSite() const;

    // Settings file.
    void LoadSettings();
    bool SaveSettingsFile(QString* error) const;

    // Run buttons.
    void btnActionClick();
    void btnCancelClick();

    // RunView
    void ShowInfo(const QString& text, const QString& title) override;
    bool AskYesNo(const QString& text, const QString& title, bool defaultNo) override;
    bool AskOutputPath(const QString& proposed, QString* chosen) override;
    void SetRunning(bool running) override;
    void RestoreCursor() override;
    void SetCancelEnabled(bool enabled) override;
    void SetStatus(const QString& text) override;
    void ResetProgress(int maximum) override;
    void StepProgress() override;
    void PlayQuestionSound() override;
    void FlashWindow() override;
    void OpenFile(const QString& path) override;
    void SaveSettings() override;
    void QuitApplication() override;

  protected:
    void showEvent(QShowEvent* event) override;    // FormShow
    void closeEvent(QCloseEvent* event) override;  // FormCloseQuery

  private:
    void BuildControls();
    void FormCreate();
    void DeferredStart();
    void EndApplication();
    void SetAllChecks(bool checked);
    void SetStatusColourDefault();
    void clstAreaItemChanged(QListWidgetItem* item);
    void ShowDatabaseError(const DatabaseError& e);

    WindowOptions options_;
    std::unique_ptr<MessageBoxDialogs> ownDialogs_;
    UserDialogs* dialogs_ = nullptr;
    AreaDatabase db_;
    Browser* browser_ = nullptr;
    std::unique_ptr<RunController> controller_;

    bool useTaskbar_ = false;
    bool dbFileFound_ = false;
    bool loaderFound_ = false;
    bool converterFound_ = false;
    QString helperPath_;
    bool deferredStartPosted_ = false;
    bool ending_ = false;  // the program is ending: a close goes through unasked
    bool busyCursor_ = false;
    bool changingChecks_ = false;  // check marks set by code, not by the user
};

}  // namespace orvel
