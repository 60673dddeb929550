#include "app/cli/collect_command.h"

namespace orvel {

int RunCollectCommand(int, char**) { return 2; }

}  // namespace orvel
