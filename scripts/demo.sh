#!/usr/bin/env bash
# Shows the whole job on this machine without touching the user's settings or files. Builds what
# is missing, starts sample sites for both sites on 127.0.0.1 (orvel_demo_sites: invented
# agencies of 鳥取県 and 香川県; in each, one municipality fails once and one always), and runs
# a copy of the program in a temporary folder whose sites.ini points at them. The copy keeps its
# settings, scratch files and browser profile in that folder, which goes when the demo ends;
# the sample sites stop with it.
#   scripts/demo.sh          opens the window; closing it ends the demo
#   scripts/demo.sh --cli    headless: orvel collect --site 1 of 鳥取県 and --site 2 of 香川県,
#                            then the files written and the exit codes; exit 1 when a run
#                            ended otherwise than with 0 or 6
# ORVEL_DEMO_OUT=DIR         where the CSV files go (default: a new folder under /tmp, kept)
# ORVEL_DEMO_SKIP_BUILD=1    use the programs already in the build folder ($ORVEL_BUILD_DIR)
set -euo pipefail
cd "$(dirname "$0")/.."

mode=window
case "${1:-}" in
    "") ;;
    --cli) mode=cli ;;
    *)
        echo "usage: scripts/demo.sh [--cli]" >&2
        exit 2
        ;;
esac

build="${ORVEL_BUILD_DIR:-build}"
if [ "${ORVEL_DEMO_SKIP_BUILD:-0}" != 1 ]; then
    scripts/setup.sh
    ORVEL_BUILD_TARGETS="orvel orvel_demo_sites" scripts/build.sh -DORVEL_BUILD_DEMO=ON
fi
for program in "$build/src/app/orvel" "$build/tools/demo_sites/orvel_demo_sites"; do
    if [ ! -x "$program" ]; then
        echo "demo: $program is missing; build first (or leave ORVEL_DEMO_SKIP_BUILD unset)" >&2
        exit 2
    fi
done

work=""
sites_pid=""
window_pid=""
stop_sites() {
    if [ -n "$sites_pid" ]; then
        kill "$sites_pid" 2>/dev/null || true
        wait "$sites_pid" 2>/dev/null || true
        sites_pid=""
    fi
}
# shellcheck disable=SC2317  # called by the trap
finish() {
    if [ -n "$window_pid" ]; then kill "$window_pid" 2>/dev/null || true; fi
    stop_sites
    if [ -n "$work" ]; then rm -rf "$work"; fi
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

tmp="${TMPDIR:-/tmp}"
work="$(mktemp -d "$tmp/orvel-demo.XXXXXX")"
out="${ORVEL_DEMO_OUT:-}"
if [ -z "$out" ]; then out="$(mktemp -d "$tmp/orvel-demo-files.XXXXXX")"; fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"

# A copy of the program with a writable db/ beside it runs in the portable layout: its
# sites.ini, orv.ini and scratch files stay in the copy's db/, never the build tree's. The
# browser profile and anything under the XDG folders stay in the temporary folder too.
mkdir -p "$work/orvel/db"
cp "$build/src/app/orvel" "$work/orvel/"
cp "$build/src/app/db/orv_data.db" "$work/orvel/db/"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
# Chromium refuses to run as root with its sandbox on; a normal user keeps it.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

"$build/tools/demo_sites/orvel_demo_sites" "$work/sites" >"$work/sites.log" 2>&1 &
sites_pid=$!
settings="$work/sites/sites.ini"
for _ in $(seq 1 600); do
    if [ -f "$settings" ] || ! kill -0 "$sites_pid" 2>/dev/null; then break; fi
    sleep 0.1
done
if [ ! -f "$settings" ]; then
    cat "$work/sites.log" >&2
    echo "demo: the sample sites did not start" >&2
    exit 1
fi
cat "$work/sites.log"
cp "$settings" "$work/orvel/db/sites.ini"

if [ "$mode" = window ]; then
    echo "The window's save dialog opens in $out (kept after the demo)."
    # In the background, so that a signal to this script ends the window too.
    (cd "$out" && exec "$work/orvel/orvel") &
    window_pid=$!
    status=0
    wait "$window_pid" || status=$?
    window_pid=""
    stop_sites
    sed -n '/^pages with a fault/,$p' "$work/sites.log"
    exit "$status"
fi

export QT_QPA_PLATFORM=offscreen
summary=()
failed=0
collect() { # SITE PREFECTURE [OPTION...]
    local site="$1" prefecture="$2"
    shift 2
    local file="$out/site$site-$prefecture.csv" code=0
    rm -f "$file" "${file%.csv}_未取得.csv" "$file.resume"
    echo "== orvel collect --site $site --prefectures $prefecture $*"
    "$work/orvel/orvel" collect --site "$site" --prefectures "$prefecture" --out "$file" \
        --sites "$settings" "$@" || code=$?
    summary+=("site $site, $prefecture: exit code $code")
    for written in "$file" "${file%.csv}_未取得.csv"; do
        if [ -f "$written" ]; then summary+=("  $written"); fi
    done
    case "$code" in 0 | 6) ;; *) failed=1 ;; esac
}
collect 1 鳥取県
collect 2 香川県 --encoding utf-8
# Asked more than once: the page was tried again.
stop_sites
sed -n '/^pages with a fault/,$p' "$work/sites.log"
echo "== files written (site 1 in code page 932, site 2 in UTF-8)"
printf '%s\n' "${summary[@]}"
exit "$failed"
