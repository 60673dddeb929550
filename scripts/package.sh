#!/usr/bin/env bash
# Builds the Debian package into build/ (or $ORVEL_BUILD_DIR): orvel_<version>_<arch>.deb.
# Install it with: sudo apt install ./build/orvel_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
dir="${ORVEL_BUILD_DIR:-build}"
cpack -G DEB -B "$dir" --config "$dir/CPackConfig.cmake"
