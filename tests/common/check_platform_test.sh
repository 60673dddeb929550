#!/usr/bin/env bash
# The platform check holds for the sources, and fails naming the file for each kind of system
# call it keeps out of them.
set -euo pipefail
source_root="$1"
check="$source_root/scripts/check_platform.sh"
"$check" "$source_root"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/common/platform" "$tree/src/run"
# Allowed: inside the platform folder, a comment about /proc, a header that only looks alike.
printf '#include <unistd.h>\n#include <sys/stat.h>\nauto p = "/proc/self/fd";\n' \
    >"$tree/src/common/platform/files_posix.cpp"
printf '// a file of /proc tells 0\n#include <csignal>\n#include "run/sys_info.h"\n' \
    >"$tree/src/run/fine.cpp"
"$check" "$tree"

while IFS= read -r line; do
    [ -n "$line" ] || continue
    printf '%s\n' "$line" >"$tree/src/run/bad.h"
    if out=$("$check" "$tree" 2>&1); then
        echo "not caught: $line" >&2
        exit 1
    fi
    if ! grep -qF 'src/run/bad.h:1:' <<<"$out"; then
        echo "the file is not named for: $line" >&2
        echo "$out" >&2
        exit 1
    fi
done <<'CASES'
#include <unistd.h>
  #  include <fcntl.h>
#include <signal.h>
#include <pwd.h>
#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <linux/limits.h>
QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
const char* self = "/proc";
CASES
echo "check_platform: all cases told apart"
