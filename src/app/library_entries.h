#pragma once

// The entries of the program's own libraries, which it finds by name once it has loaded them.
#define ORVEL_LIBRARY_EXPORT __attribute__((visibility("default")))

namespace orvel {
struct Connections;
}  // namespace orvel

#define ORVEL_ENGINE_ENTRY "orvel_engine_main"
#define ORVEL_CONNECTIONS_ENTRY "orvel_connections"

extern "C" {
// The engine library: the program as it would run with `argc` and `argv`, the window included;
// the exit code.
typedef int (*OrvelEngineMain)(int argc, char** argv);
// The connections library: its downloader and notifier, alive until the process ends.
typedef const orvel::Connections* (*OrvelConnectionsEntry)();
}
