#pragma once

namespace orvel {

// Exit codes of `orvel collect`; other tools rely on them.
inline constexpr int kExitRecords = 0;
inline constexpr int kExitNothingFound = 1;
// Also a settings error, and a reference database that fails while running.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCancelled = 3;
inline constexpr int kExitOutputFailed = 4;
inline constexpr int kExitUnreachable = 5;

}  // namespace orvel
