#!/usr/bin/env bash
# Fails when a file under src/ outside src/common/platform/ makes the operating system's own
# calls: includes a POSIX-only header or reads /proc. Those belong behind a platform seam
# (docs/windows-port.md), so that a port adds files there and edits nothing else.
# Usage: scripts/check_platform.sh [ROOT]   (ROOT: the tree holding src/, this one by default)
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"
headers='unistd|fcntl|signal|pwd|grp|dirent|poll|termios|dlfcn|spawn|syslog|sched|libgen|glob|fnmatch|semaphore|netdb|ifaddrs'
include="^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"](($headers)\\.h|(sys|linux|netinet|arpa)/[^>\"]*)[>\"]"
proc='"/proc(/|")'
found=$(find src -path src/common/platform -prune -o -type f \
            \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' -o -name '*.c' \) \
            -print0 |
        sort -z |
        xargs -0 -r grep -nE -e "$include" -e "$proc" /dev/null || true)
if [ -n "$found" ]; then
    echo "System calls outside src/common/platform/ (put them behind a seam there):" >&2
    echo "$found" >&2
    exit 1
fi
