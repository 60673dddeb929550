#pragma once

#include <QString>
#include <QStringList>
#include <deque>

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
    void SetRunning(bool r) override {
        running = r;
        if (!r) {
            status.clear();
            progress = 0;
        }
    }
    void RestoreCursor() override { ++cursorRestores; }
    void SetCancelEnabled(bool enabled) override { cancelEnabled = enabled; }
    void SetStatus(const QString& text) override {
        status = text;
        statusLines << text;
    }
    void ResetProgress(int maximum) override {
        progressMaximum = maximum;
        progress = 0;
    }
    void StepProgress() override { ++progress; }
    void PlayQuestionSound() override { ++sounds; }
    void FlashWindow() override { ++flashes; }
    void OpenFile(const QString& path) override { openedFile = path; }
    void SaveSettings() override { ++settingsSaved; }
    void QuitApplication() override { ++quits; }
    void RunEnded(int code, bool recordsWritten) override {
        endedCode = code;
        endedWithRecords = recordsWritten;
        ++ends;
    }

    // Script
    std::deque<bool> answers;
    QString savePath;

    // Record
    std::deque<Box> boxes;
    QString proposedName;
    bool running = false;
    bool cancelEnabled = true;
    QString status;
    QStringList statusLines;
    int progressMaximum = -1;
    int progress = 0;
    int cursorRestores = 0;
    int sounds = 0;
    int flashes = 0;
    QString openedFile;
    int settingsSaved = 0;
    int quits = 0;
    int endedCode = -1;
    bool endedWithRecords = false;
    int ends = 0;
};

}  // namespace orvel::testing
