#pragma once

#include <QString>
#include <functional>

class QObject;
class QProcess;

namespace orvel {

// Opens a file or folder with the desktop's program for it. xdg-open tells by its exit code
// whether a program took the file (3: none found); QDesktopServices only tells that it started
// xdg-open, so a desktop without a program for CSV files would pass over the request in silence.
// `failed` is called, on `context`'s thread while it lives, when nothing opened the file; that
// may be at once or once xdg-open has ended. Returns the xdg-open process while it runs (it
// deletes itself once ended), or null.
QProcess* OpenWithDesktop(const QString& path, QObject* context, std::function<void()> failed);

}  // namespace orvel
