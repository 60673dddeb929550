#pragma once

#include <QString>

namespace orvel {

// Fetches one page into a file. After a call the file holds the body just fetched, or it does
// not exist; the return value is true when a response arrived (any HTTP status).
class PageFetcher {
public:
    virtual ~PageFetcher() = default;
    virtual bool DownloadToFile(const QString& url, const QString& targetPath) = 0;
};

}  // namespace orvel
