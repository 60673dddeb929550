#pragma once

#include <QString>

namespace orvel {

// What a run shows or asks of the user. The window implements it with widgets and message
// boxes; the command line with standard error and default answers; tests with scripted ones.
class RunView {
  public:
    virtual ~RunView() = default;

    // Message boxes: modal and topmost. Information icon.
    virtual void ShowInfo(const QString& text, const QString& title) = 0;
    // Question icon, Yes and No. `defaultNo` makes No the default button.
    virtual bool AskYesNo(const QString& text, const QString& title, bool defaultNo) = 0;
    // The save dialog, proposing `proposed`; false when cancelled.
    virtual bool AskOutputPath(const QString& proposed, QString* chosen) = 0;

    // Running: start, clear, site and area controls disabled, cancel enabled, busy cursor,
    // focus on cancel, repainted at once. Idle: the reverse, progress 0 and status empty.
    virtual void SetRunning(bool running) = 0;
    // The busy cursor goes before the closing reports are shown.
    virtual void RestoreCursor() = 0;
    virtual void SetCancelEnabled(bool enabled) = 0;
    virtual void SetStatus(const QString& text) = 0;
    // Progress bar position 0 with this maximum (and the taskbar's, where there is one).
    virtual void ResetProgress(int maximum) = 0;
    virtual void StepProgress() = 0;

    virtual void PlayQuestionSound() = 0;
    virtual void FlashWindow() = 0;
    virtual void OpenFile(const QString& path) = 0;  // desktop default application, no shell
    virtual void SaveSettings() = 0;
    virtual void QuitApplication() = 0;

    // Told after FinishRun has reported: the run's code and whether a record was written.
    virtual void RunEnded(int code, bool recordsWritten) { (void)code, (void)recordsWritten; }
};

}  // namespace orvel
