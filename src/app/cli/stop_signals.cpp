/*
 * Passes stop requests on as StopRequested; the constructor's one start attempt settles what
 * IsReady() and Error() report.
 */
#include "app/cli/stop_signals.h"

namespace orvel {

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    const Result<void> started = requests_.Start(this, [this] { emit StopRequested(); });
    if (!started) {
        // BadInput gets wording of its own; other failures keep theirs.
        error_ = started.Kind() == ErrorKind::BadInput
                     ? QStringLiteral("停止シグナルは既に扱われています")
                     : started.ErrorText();
        return;
    }
    ready_ = true;
}

StopSignals::~StopSignals() = default;

bool StopSignals::Arrived() {
    return platform::StopRequests::Arrived();
}

}  // namespace orvel
