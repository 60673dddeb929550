#!/usr/bin/env bash
# Remakes the user's guide's pictures from the demo, in Japanese, on an Xvfb screen of its own
# without a window manager (so no title bar): docs/window.png, the window at the end of a site-1
# run of 鳥取県 over the sample sites, and docs/changes.png, the end of a second run after the
# sample sites changed (新規・変更・掲載終了). xdotool picks the prefecture, ticks 全指定, starts
# the run and saves under the proposed name in /tmp/orvel-demo; orvel_screen_grab takes the
# screen once the closing box holds still.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ORVEL_BUILD_DIR:-build}"
if [ "${ORVEL_DEMO_SKIP_BUILD:-0}" != 1 ]; then
    scripts/setup.sh screenshot
    ORVEL_BUILD_TARGETS="orvel orvel_demo_sites orvel_screen_grab" scripts/build.sh \
        -DORVEL_BUILD_DEMO=ON
fi
# The folder shows in the closing box; a fixed one keeps the picture the same from run to run.
out=/tmp/orvel-demo
if [ -e "$out" ]; then
    echo "screenshot: $out is in the way; remove it first" >&2
    exit 1
fi
runtime="$(mktemp -d)"
trap 'rm -rf "$out" "$runtime"' EXIT
# The screen grab's runtime folder; Qt would make one under /tmp and leave it.
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$runtime}"
export LANG=ja_JP.UTF-8 ORVEL_DEMO_SKIP_BUILD=1 ORVEL_DEMO_OUT="$out"
# shellcheck disable=SC2016
xvfb-run -a -s "-screen 0 1024x768x24 -br" bash -c '
    set -euo pipefail
    grab="$1" out="$2"
    scripts/demo.sh >/dev/null &
    demo=$!
    trap "kill $demo 2>/dev/null || true; wait $demo || true" EXIT
    xdotool search --sync --onlyvisible --class orvel >/dev/null
    sleep 2
    # Without a window manager the window stands at the top left, as in docs/window.png.
    xdotool mousemove 320 37 click 1  # the prefecture drop-down
    sleep 0.5
    xdotool key --repeat 31 --delay 20 Down  # 鳥取県
    xdotool key Return
    sleep 0.5
    xdotool mousemove 185 38 click 1  # 全指定
    sleep 0.5
    xdotool key alt+r  # 取得開始
    sleep 2
    xdotool key Return  # saved under the proposed name
    # The journal goes when the run has gone through every target; the closing box follows.
    for _ in $(seq 1 600); do
        if [ -n "$(ls "$out"/*.csv 2>/dev/null)" ] && [ -z "$(ls "$out"/*.resume 2>/dev/null)" ]; then
            break
        fi
        sleep 0.1
    done
    "$grab" docs/window.png
    xdotool key alt+n  # the file is not opened
    kill -USR1 "$demo"  # the sample sites change
    sleep 1
    # Without a window manager the closed box leaves no window with the keyboard: a click.
    xdotool mousemove 83 185 click 1  # 取得開始 again, on the same areas
    sleep 2
    xdotool key Return  # the same name
    sleep 1
    xdotool key alt+y  # replace it
    # The change report comes with the first municipality, the journal goes at the end.
    for _ in $(seq 1 600); do
        if [ -n "$(ls "$out"/*_変更.csv 2>/dev/null)" ] && [ -z "$(ls "$out"/*.resume 2>/dev/null)" ]; then
            break
        fi
        sleep 0.1
    done
    "$grab" docs/changes.png' screenshot "$build/tools/demo_sites/orvel_screen_grab" "$out"
echo "docs/window.png docs/changes.png"
