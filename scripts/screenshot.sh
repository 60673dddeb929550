#!/usr/bin/env bash
# Remakes docs/window.png from the demo: the window as scripts/demo.sh opens it, in Japanese, on
# an Xvfb screen of its own without a window manager (so no title bar), grabbed by
# orvel_screen_grab once it holds still.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ORVEL_BUILD_DIR:-build}"
if [ "${ORVEL_DEMO_SKIP_BUILD:-0}" != 1 ]; then
    scripts/setup.sh
    ORVEL_BUILD_TARGETS="orvel orvel_demo_sites orvel_screen_grab" scripts/build.sh \
        -DORVEL_BUILD_DEMO=ON
fi
export LANG=ja_JP.UTF-8 ORVEL_DEMO_SKIP_BUILD=1
# shellcheck disable=SC2016
xvfb-run -a -s "-screen 0 1024x768x24 -br" bash -c '
    scripts/demo.sh >/dev/null &
    demo=$!
    status=0
    "$1" docs/window.png || status=$?
    kill "$demo"
    wait "$demo" || true
    exit "$status"' screenshot "$build/tools/demo_sites/orvel_screen_grab"
echo "docs/window.png"
