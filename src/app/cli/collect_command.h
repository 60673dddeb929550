#pragma once

namespace orvel {

struct CollectOptions;

// `orvel collect ...`, its options already read: one run without a window. `argc` and `argv`
// go to the application object. Returns the process exit code.
int RunCollectCommand(int argc, char** argv, const CollectOptions& options);

}  // namespace orvel
