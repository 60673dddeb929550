#pragma once

#include <QString>

namespace orvel {

// What the site-2 crawl needs of the run controller; all on the main thread.
class Site2Host {
  public:
    virtual ~Site2Host() = default;
    virtual int CurrentRunResult() const = 0;  // any value above 0 asks the crawl to stop
    virtual int CurrentRunFlag() const = 0;    // 1 once a site-2 run has started
    virtual void StepProgress() = 0;
    virtual void ShowStatus(const QString& text) = 0;  // drawn at once
    virtual void RecordWritten() = 0;                  // a record line reached the file
    virtual void FinishRun(int code) = 0;              // ends the run; called once per run
};

}  // namespace orvel
