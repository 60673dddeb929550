#pragma once

#include <QCoreApplication>
#include <QList>
#include <QStringList>
#include <QThread>
#include <functional>

#include "crawl/crawl_events.h"
#include "run/run_texts.h"

namespace orvel::testing {

// Hears a crawl and keeps what it told, in order; notes whether anything arrived off the main
// thread.
class CrawlRecorder : public CrawlEvents {
  public:
    void TargetStarted(int index) override {
        started << index;
        Note(QStringLiteral("TargetStarted %1").arg(index));
    }
    void TargetFinished(const TargetDone& done) override {
        finishedTargets << done;
        CheckThread();
    }
    void StatusChanged(const TargetStatus& status) override {
        statuses << texts::StatusText(status);
        Note(QStringLiteral("Status"));
        if (onStatus) onStatus();
    }
    void RecordWritten(const WrittenRecord& record) override {
        ++recordsWritten;
        records << record.values;
        details << record.detail;
        CheckThread();
    }
    void PageDone(const PageResult& page) override {
        pages << page;
        CheckThread();
    }
    void PageRetrying(const PageRetry& retry) override {
        retries << retry;
        CheckThread();
    }
    void Finished(const CrawlSummary& summary) override {
        summaries << summary;
        Note(QStringLiteral("Finished"));
    }

    bool IsFinished() const { return !summaries.isEmpty(); }
    const CrawlSummary& Summary() const { return summaries.last(); }

    QList<int> started;
    QList<TargetDone> finishedTargets;
    QStringList statuses;
    int recordsWritten = 0;
    QList<QStringList> records;                // the values of each line written
    QList<std::optional<DetailRead>> details;  // and where each came from
    QList<PageResult> pages;
    QList<PageRetry> retries;
    QList<CrawlSummary> summaries;
    // Target starts, statuses and the end, in the order they came.
    QStringList events;
    bool offMainThread = false;
    std::function<void()> onStatus;

  private:
    void Note(const QString& event) {
        events << event;
        CheckThread();
    }
    void CheckThread() {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offMainThread = true;
    }
};

}  // namespace orvel::testing
