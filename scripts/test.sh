#!/usr/bin/env bash
# Sets up a fresh machine, builds and runs every test.
# ORVEL_SANITIZE=1 builds into build-asan/ with ASan and UBSan instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ "${ORVEL_SANITIZE:-0}" = 1 ]; then
    export ORVEL_BUILD_DIR=build-asan
    scripts/build.sh -DORVEL_SANITIZE=ON
else
    scripts/build.sh
fi
# Chromium refuses to run as root with its sandbox on; a normal user keeps it.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${ORVEL_BUILD_DIR:-build}" --output-on-failure --timeout 600
