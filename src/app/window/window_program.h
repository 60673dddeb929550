#pragma once

#include <QApplication>
#include <QString>
#include <functional>

namespace orvel {

// The window program's application object. Its windows' titles are theirs alone (no application
// name appended by the desktop), and an exception out of an event handler is shown in a box and
// the program goes on.
class WindowApplication : public QApplication {
  public:
    WindowApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The box for an exception that reached the event loop or the program's entry.
    static void ShowException(const QString& text);
    // Called with the exception's text once its box (out of an event handler) is closed, so
    // that the window does not stay locked in a state the handler left half done.
    void SetAfterException(std::function<void(const QString&)> after) {
        afterException_ = std::move(after);
    }

    static const QString kUnknownException;

  private:
    void Recover(const QString& text);

    std::function<void(const QString&)> afterException_;
};

// The exit code when no window can be opened, as for a usage error of the command line.
inline constexpr int kExitNoDisplay = 2;
// Why no window can be opened, and that the command line needs no display.
QString NoDisplayMessage(const QString& why);

// The program as users meet it: single-instance guard, application, main window, event loop.
// Returns the process exit code; a display that cannot be reached ends the process with
// NoDisplayMessage on standard error and kExitNoDisplay.
int RunWindowProgram(int argc, char** argv);

}  // namespace orvel
