#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "common/csv_output.h"
#include "register/agency_register.h"
#include "register/change_report.h"

namespace orvel {

// The register's part in one run: each finished target recorded and compared, its changes
// written to the change report. A register that cannot be opened or written never stops the
// run: from then on nothing more is recorded, and the reason is kept for the end.
class RegisterSession {
  public:
    // Asked while the register waits for another program that holds it: true ends the wait
    // within a fraction of a second, and the session records nothing more (the register's run
    // is then never finished, so none of its crawls is a base). The run's own stop goes here;
    // one that the main thread hears only after the wait, a signal, is the process's
    // (AgencyRegister::SetProcessStopCheck).
    void SetStopCheck(std::function<bool()> stopped) { reg_.SetStopCheck(std::move(stopped)); }

    // A fresh run on `outputPath`: the change report of an earlier run of it goes.
    void Begin(const QString& registerPath, const NewRun& run, OutputEncoding encoding);
    // A resumed run: register run `runId`, of which `targetsDone` targets are finished, and the
    // report's first `reportBytes` bytes.
    void Continue(const QString& registerPath, qint64 runId, Site site, int targetsDone,
                  const QString& outputPath, qint64 reportBytes, OutputEncoding encoding);

    // A record line of the target in progress reached the output.
    void AddRecord(const WrittenRecord& record) {
        records_.append(record.values);
        details_.append(record.detail);
    }
    // Whether a refresh can take detail pages of `site` from the register; why not when not.
    Result<void> CanServeRecordedDetails(Site site);
    QString RegisterPath() const { return reg_.Path(); }
    // The target in progress is over: `complete` when it finished without a stop and a gap.
    // Recorded in one transaction, then its changes written to the report.
    void TargetDone(int index, const QString& municipality, const QString& area, bool complete,
                    int gaps);
    // The run is over (`outcome` in a few words); the report is closed.
    void Finish(const QString& outcome);

    // For the journal: the register's run (0: none) and the report's size.
    qint64 RunId() const { return reg_.RunId(); }
    qint64 ReportBytes() const { return report_.Size(); }

    // The register could not be used; why.
    bool Failed() const { return !failure_.isEmpty(); }
    QString Failure() const { return failure_; }
    // Of the whole run, resumed parts included, as of Finish.
    int TargetsCompared() const { return totals_.targetsCompared; }
    int Added() const { return totals_.added; }
    int Changed() const { return totals_.changed; }
    int Removed() const { return totals_.removed; }
    QString ReportPath() const { return report_.Path(); }
    bool ReportMade() const { return report_.Created(); }

  private:
    void Fail(const QString& reason);

    AgencyRegister reg_;
    ChangeReport report_;
    QList<AgencyRecord> records_;
    QList<std::optional<DetailRead>> details_;
    RegisterRun totals_;
    QString failure_;
};

}  // namespace orvel
