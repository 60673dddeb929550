#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <functional>
#include <memory>

#include "area/selection.h"
#include "common/csv_output.h"
#include "common/site_settings.h"
#include "run/run_result.h"
#include "site1/site1_host.h"
#include "site1/site1_job.h"
#include "site2/site2_host.h"

namespace orvel {

class AreaDatabase;
class Browser;
class RunView;
class Site2Crawl;

// Starts, cancels and finishes runs of both sites; owns the run state. Main thread only.
class RunController : public QObject, public Site1Host, public Site2Host {
    Q_OBJECT
  public:
    RunController(RunView* view, AreaDatabase* db, Browser* browser, QObject* parent = nullptr);
    ~RunController() override;

    void SetSiteSettings(const SiteSettings& settings) { settings_ = settings; }
    const SiteSettings& Settings() const { return settings_; }
    // Starts the site-1 worker; tests put a scripted thread in its place.
    using WorkerLauncher =
        std::function<QThread*(const Site1Job&, Site1Host*, QObject*, Site1Shared*)>;
    void SetWorkerLauncher(WorkerLauncher launcher) { launchWorker_ = std::move(launcher); }
    // Where the scratch file and the debug copy go; the db folder beside the program by default.
    void SetDbDir(const QString& dir) { dbDir_ = dir; }

    // "東京都_オルベル事業所一覧.csv" and the like.
    static QString ProposedFileName(int site, const SelectionSnapshot& selection);
    // Appends ".csv" unless the name already ends in it, in any letter case.
    static QString WithCsvExtension(const QString& path);

    // The start button: checks the selection, asks for the file, deletes an old one, starts.
    void StartRunFromWindow(int site, const SelectionSnapshot& selection);
    // Starts a run on a path already chosen (the command line). False, with `error`, when the
    // chosen site has no origin set.
    bool StartRun(int site, const SelectionSnapshot& selection, const QString& outputPath,
                  QString* error);
    // The cancel button, pressed by the user.
    void CancelClick();
    // The window was asked to close during a run and the user said Yes.
    void CloseRequested();

    bool IsRunning() const { return running_; }
    int Result() const { return runResult_; }
    bool RecordsWritten() const { return recordsWritten_ == 1; }
    QString OutputPath() const { return outputPath_; }

    // Site1Host
    void ResetProgress(int areaCount) override;
    QStringList LookupCities(const QString& areaKey) override;
    void StepProgress() override;
    void ShowCrawlStatus(const QString& text) override;
    void FinalNotification() override;

    // Site2Host
    int CurrentRunResult() const override { return runResult_; }
    int CurrentRunFlag() const override { return runFlag_; }
    void ShowStatus(const QString& text) override;
    void RecordWritten() override { recordsWritten_ = 1; }
    void FinishRun(int code) override;

  private:
    QString MissingOriginKey(int site) const;
    void BeginSite1();
    void BeginSite2();

    RunView* view_;
    AreaDatabase* db_;
    Browser* browser_;
    SiteSettings settings_;
    QString dbDir_;
    WorkerLauncher launchWorker_;

    int site_ = 1;
    int runResult_ = rrNone;
    int runFlag_ = 0;
    int recordsWritten_ = 0;
    bool running_ = false;
    QString outputPath_;
    QString failureReason_;  // why the run could not start or stopped short, for the report
    SelectionSnapshot selection_;

    // Site 1
    QPointer<QThread> worker_;           // dropped at the final notification
    QPointer<QThread> finishingWorker_;  // kept until the thread object is gone
    std::unique_ptr<Site1Shared> shared_;
    // Site 2
    CsvOutput csvOut_;
    std::unique_ptr<Site2Crawl> crawl_;
};

}  // namespace orvel
