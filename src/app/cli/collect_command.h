#pragma once

namespace orvel {

// `orvel collect ...`: one run without a window. Returns the process exit code.
int RunCollectCommand(int argc, char** argv);

}  // namespace orvel
