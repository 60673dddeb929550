#include "run/worker_launcher.h"

#include "site1/worker_thread.h"

namespace orvel {

QThread* LaunchSite1Worker(const Site1Job& job, Site1Host* host, QObject* mainContext,
                           Site1Shared* shared) {
    // Created on the main thread, so its host steps run there.
    Q_ASSERT(mainContext->thread() == QThread::currentThread());
    (void)mainContext;
    auto* worker = new TMyThread(job, shared, host);
    worker->SetFreeOnTerminate(true);
    worker->start();
    return worker;
}

void RequestWorkerStop(QThread* worker) {
    if (auto* myThread = qobject_cast<TMyThread*>(worker))
        myThread->Terminate();
    else
        worker->requestInterruption();
}

}  // namespace orvel
