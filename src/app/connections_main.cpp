// What reaches beyond the program's files, the browser apart: the site-1 downloader (libcurl)
// and the desktop notification (Qt D-Bus). Built as a library of its own, which the program
// loads only for a site-1 run or a scheduled run; the engine library holds it too.
#include "app/cli/connections.h"
#include "app/library_entries.h"
#include "schedule/dbus_run_notifier.h"
#include "site1/curl_page_fetcher.h"

extern "C" ORVEL_LIBRARY_EXPORT const orvel::Connections* orvel_connections() {
    static const orvel::CurlPageFetcherFactory downloads;
    static const orvel::DBusRunNotifier notifier;
    static const orvel::Connections connections{&downloads, &notifier};
    return &connections;
}
