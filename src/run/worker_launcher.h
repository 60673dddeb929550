#pragma once

#include <QThread>

#include "site1/site1_job.h"

namespace orvel {

class Site1Host;

// Starts the site-1 worker thread; it deletes itself once it has ended. The host's steps run on
// `mainContext`'s thread.
QThread* LaunchSite1Worker(const Site1Job& job, Site1Host* host, QObject* mainContext,
                           Site1Shared* shared);
// Cooperative stop: the worker notices at its next check.
void RequestWorkerStop(QThread* worker);

}  // namespace orvel
