#pragma once

namespace orvel {

// The program's own libraries are looked for beside the program (the build folder) and then in
// their installed place relative to it. Each says why on standard error and returns 2 when its
// library cannot be loaded.

// Loads the engine library (the window, the browser engine and what runs on it) and runs the
// program there with `argc` and `argv`. Returns its exit code.
int RunInEngine(int argc, char** argv);

// Loads the connections library and installs its downloader and notifier (connections.h).
// Returns 0 when they are installed.
int LoadConnections();

}  // namespace orvel
