#pragma once

namespace orvel {

// How a run ended.
enum class RunOutcome {
    Done,                  // every target gone through, records written
    NothingFound,          // every target gone through, not one record
    Cancelled,             // stopped by the user (a cancel or a close)
    SiteUnreachable,       // not one page could be fetched
    SiteStoppedAnswering,  // too many pages in a row did not come
    OutputFailed,          // the output file could not be created or opened
    WriteFailed,           // a line of the output, its gap report or journal could not be written
    Failed,                // an unexpected error ended the run; the reason says which
};

}  // namespace orvel
