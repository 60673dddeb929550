#pragma once

namespace orvel {

class PageFetcherFactory;
class RunNotifier;

// What reaches beyond the program's files, the browser apart: the site-1 downloader (libcurl)
// and the desktop notification (the session bus). The program alone links neither, for they
// bring dozens of libraries every other command would load for nothing: the connections
// library (or the engine library) installs them before a command that needs them runs
// (ProgramPart::Connections).
struct Connections {
    const PageFetcherFactory* downloads = nullptr;
    const RunNotifier* notifier = nullptr;
};

// Empty unless a library installed them.
const Connections& InstalledConnections();
void InstallConnections(const Connections& connections);

}  // namespace orvel
