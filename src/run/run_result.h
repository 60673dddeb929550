#pragma once

namespace orvel {

// How a run ended (or, while it runs, what has been asked of it), as the window and the command
// line report it.
enum class RunResult : int {
    rrNone = 0,    // ended normally
    rrNoData = 1,  // site 1 found nothing
    rrCancelled = 2,
    rrOutputFailed = 4,           // the output file could not be created
    rrCloseRequested = 5,         // the program ends once the run has stopped
    rrCloseStopping = 6,          // as 5; the worker has been told to stop
    rrFailed = 8,                 // an unexpected error ended the run; its message says which
    rrSiteUnreachable = 9,        // not one page could be fetched
    rrSiteStoppedAnswering = 10,  // too many pages in a row did not come
    rrWriteFailed = 11,           // a line of the output or of its gap report could not be written
};

}  // namespace orvel
