#pragma once

#include <QApplication>
#include <QString>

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

    static const QString kUnknownException;
};

// The program as users meet it: single-instance guard, application, main window, event loop.
// Returns the process exit code.
int RunWindowProgram(int argc, char** argv);

}  // namespace orvel
