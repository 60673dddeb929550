/*
 * Keeps one process-wide Connections value, default until InstallConnections copies the caller's
 * over it.
 */
#include "app/cli/connections.h"

namespace orvel {

namespace {
Connections installed;
}  // namespace

const Connections& InstalledConnections() {
    return installed;
}

void InstallConnections(const Connections& connections) {
    installed = connections;
}

}  // namespace orvel
