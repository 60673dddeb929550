#pragma once

namespace orvel {

// Exit codes of `orvel collect`; other tools rely on them.
inline constexpr int kExitRecords = 0;
inline constexpr int kExitNothingFound = 1;
// Also a settings error, and a reference database that fails while running.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCancelled = 3;
// The output or its gap report could not be created or written.
inline constexpr int kExitOutputFailed = 4;
// The site could not be reached, or stopped answering.
inline constexpr int kExitUnreachable = 5;
// Every target was gone through, but some pages are gaps (see the report).
inline constexpr int kExitGaps = 6;
// `orvel schedule run`: that schedule is running already.
inline constexpr int kExitBusy = 7;

}  // namespace orvel
