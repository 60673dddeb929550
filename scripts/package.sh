#!/usr/bin/env bash
# Builds the Debian package into build-package/ (or $ORVEL_PACKAGE_DIR):
# orvel_<version>_<arch>.deb, from a release build of the program alone (no tests, fuzz
# targets, benchmarks or demo sites). Install it with:
#   sudo apt install ./build-package/orvel_<version>_<arch>.deb
# The maintainer named in it: $ORVEL_MAINTAINER ("Name <address>"), else Debian's $DEBFULLNAME
# and $DEBEMAIL, else the project's.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
dir="${ORVEL_PACKAGE_DIR:-build-package}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEL_BUILD_TESTS=OFF \
    -DORVEL_BUILD_BENCH=OFF -DORVEL_BUILD_DEMO=OFF -DORVEL_MAINTAINER="${ORVEL_MAINTAINER:-}"
cmake --build "$dir" -j "$(nproc)"
cpack -G DEB -B "$dir" --config "$dir/CPackConfig.cmake"
