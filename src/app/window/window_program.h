#pragma once

namespace orvel {

// The program as users meet it: single-instance guard, application, main window, event loop.
// Returns the process exit code.
int RunWindowProgram(int argc, char** argv);

}  // namespace orvel
