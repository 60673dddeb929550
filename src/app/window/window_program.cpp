#include "app/window/window_program.h"

namespace orvel {

// Placeholder until the window lands.
int RunWindowProgram(int, char**) { return 0; }

}  // namespace orvel
