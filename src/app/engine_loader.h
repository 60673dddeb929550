#pragma once

namespace orvel {

// Loads the engine library (the window, the browser engine and what runs on it) from beside the
// program or from its installed place relative to the program, and runs the program there with
// `argc` and `argv`. Returns its exit code; says why on standard error and returns 2 when the
// library cannot be loaded.
int RunInEngine(int argc, char** argv);

}  // namespace orvel
