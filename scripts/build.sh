#!/usr/bin/env bash
# Configures and builds into build/ (or $ORVEL_BUILD_DIR). Extra arguments go to cmake.
# ORVEL_BUILD_TARGETS="orvel ..." builds only those targets.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${ORVEL_BUILD_DIR:-build}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${ORVEL_BUILD_TYPE:-RelWithDebInfo}" "$@"
# shellcheck disable=SC2086
cmake --build "$dir" -j "$(nproc)" ${ORVEL_BUILD_TARGETS:+--target $ORVEL_BUILD_TARGETS}
