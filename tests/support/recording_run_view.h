#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

#include "run/run_view.h"

namespace orvel::testing {

// Records what a run shows and answers its questions from a script (Yes when the script is
// empty).
class RecordingRunView : public RunView {
  public:
    struct Box {
        QString text;
        QString title;
        bool question = false;
        bool defaultNo = false;
    };

    void ShowInfo(const QString& text, const QString& title) override {
        boxes.push_back({text, title, false, false});
    }
    bool AskYesNo(const QString& text, const QString& title, bool defaultNo) override {
        boxes.push_back({text, title, true, defaultNo});
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool AskOutputPath(const QString& proposed, QString* chosen) override {
        proposedName = proposed;
        if (savePath.isEmpty()) return false;
        *chosen = savePath;
        return true;
    }
    Answer AskYesNoCancel(const QString& text, const QString& title) override {
        boxes.push_back({text, title, true, false});
        return threeWayAnswer;
    }
    void RunStarted() override {
        running = true;
        ++starts;
    }
    void StatusChanged(const QString& text) override {
        status = text;
        statusLines << text;
    }
    void ProgressChanged(int value, int maximum, int secondsLeft) override {
        timeLeft << secondsLeft;
        progress = value;
        progressMaximum = maximum;
        progressSteps << value;
    }
    void GapFound(const Gap& gap) override { gaps.push_back(gap); }
    void RunFinished(RunResult result, const RunSummary& s) override {
        running = false;
        endedCode = result;
        summary = s;
        ++ends;
    }

    // Script
    std::deque<bool> answers;
    QString savePath;
    Answer threeWayAnswer = Answer::Cancel;

    // Record
    std::deque<Box> boxes;
    QString proposedName;
    bool running = false;
    int starts = 0;
    QString status;
    QStringList statusLines;
    int progressMaximum = -1;
    int progress = 0;
    QList<int> progressSteps;
    QList<int> timeLeft;
    std::vector<Gap> gaps;
    RunResult endedCode = RunResult::rrNone;
    RunSummary summary;
    int ends = 0;
};

}  // namespace orvel::testing
