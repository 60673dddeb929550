#!/usr/bin/env bash
# Shows the whole job on this machine without touching the user's settings or files. Builds what
# is missing, starts sample sites for both sites on 127.0.0.1 (orvel_demo_sites: invented
# agencies of 鳥取県 and 香川県; in each, one municipality fails once and one always), and runs
# a copy of the program in a temporary folder whose sites.ini points at them. The copy keeps its
# settings, register, scratch files and browser profile in that folder, which goes when the demo
# ends; the sample sites stop with it. Between two runs the sample sites change (one agency new,
# one gone, one telephone changed), so that the second run shows what changed.
#   scripts/demo.sh          opens the window; Enter in this terminal changes the sample sites;
#                            closing the window ends the demo
#   scripts/demo.sh --cli    headless: orvel collect --site 1 of 鳥取県 and --site 2 of 香川県,
#                            the sample sites change, the same two again; then the files written,
#                            the exit codes and the change reports; exit 1 when a run ended
#                            otherwise than with 0 or 6
# ORVEL_DEMO_OUT=DIR         where the CSV files go (default: a new folder under /tmp, kept)
# ORVEL_DEMO_SKIP_BUILD=1    use the programs already in the build folder ($ORVEL_BUILD_DIR)
set -euo pipefail
cd "$(dirname "$0")/.."

mode=window
case "${1:-}" in
    "") ;;
    --cli) mode=cli ;;
    *)
        echo "使い方: scripts/demo.sh [--cli]" >&2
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
        echo "demo: $program がありません。先にビルドしてください（ORVEL_DEMO_SKIP_BUILD を外せばビルドします）" >&2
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
cp "$build/src/app/orvel" "$build/src/app/liborvel_engine.so" \
    "$build/src/app/liborvel_connections.so" "$work/orvel/"
cp "$build/src/app/db/orv_data.db" "$work/orvel/db/"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
# Without a session's runtime folder Qt would make one under /tmp and leave it there.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$work/runtime"
    export XDG_RUNTIME_DIR="$work/runtime"
fi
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
    echo "demo: 見本サイトを起動できませんでした" >&2
    exit 1
fi
cat "$work/sites.log"
cp "$settings" "$work/orvel/db/sites.ini"

# The sample sites change as a month would; returns once they have.
change_sites() {
    kill -USR1 "$sites_pid"
    for _ in $(seq 1 100); do
        if grep -q '^見本サイトを変更しました' "$work/sites.log"; then break; fi
        sleep 0.1
    done
    grep '^見本サイトを変更しました' "$work/sites.log"
}
faults_report() {
    sed -n '/^問題のあるページ/,$p' "$work/sites.log"
}

if [ "$mode" = window ]; then
    echo "保存ダイアログは $out で開きます（デモの後も残ります）。"
    # In the background, so that a signal to this script ends the window too.
    (cd "$out" && exec "$work/orvel/orvel") &
    window_pid=$!
    # SIGUSR1 to this script changes the sample sites too (scripts/screenshot.sh sends it).
    trap 'change_sites' USR1
    if [ -t 0 ]; then
        echo "一回目の取得が終わったら、この端末で Enter キーを押すと見本サイトが変わります。"
        echo "同じ地域をもう一度取得すると、終わりに新規・変更・掲載終了と変更一覧が出ます。"
        while kill -0 "$window_pid" 2>/dev/null; do
            if read -r -t 1; then
                change_sites
                break
            fi
        done
    fi
    status=0
    # A signal taken by a trap ends the wait; the window goes on.
    while :; do
        status=0
        wait "$window_pid" || status=$?
        if ! kill -0 "$window_pid" 2>/dev/null; then break; fi
    done
    window_pid=""
    stop_sites
    faults_report
    exit "$status"
fi

export QT_QPA_PLATFORM=offscreen
summary=()
reports=()
failed=0
collect() { # ROUND SITE PREFECTURE [OPTION...]
    local round="$1" site="$2" prefecture="$3"
    shift 3
    local file="$out/site$site-$prefecture.csv" code=0
    rm -f "$file" "${file%.csv}_未取得.csv" "${file%.csv}_変更.csv" "$file.resume"
    echo "== $round: orvel collect --site $site --prefectures $prefecture${*:+ $*}"
    # What the program tells a user on standard error, in order with the rest.
    "$work/orvel/orvel" collect --site "$site" --prefectures "$prefecture" --out "$file" \
        --sites "$settings" "$@" 2>&1 || code=$?
    summary+=("$round サイト$site $prefecture: 終了コード $code")
    for written in "$file" "${file%.csv}_未取得.csv" "${file%.csv}_変更.csv"; do
        if [ -f "$written" ]; then summary+=("  $written"); fi
    done
    if [ -f "${file%.csv}_変更.csv" ]; then reports+=("${file%.csv}_変更.csv"); fi
    case "$code" in 0 | 6) ;; *) failed=1 ;; esac
}
collect 1回目 1 鳥取県
collect 1回目 2 香川県 --encoding utf-8
echo "== 見本サイトの変更"
change_sites
collect 2回目 1 鳥取県
collect 2回目 2 香川県 --encoding utf-8
stop_sites
echo "== 見本サイトから見た取得"
faults_report
echo "== 書き出したファイル（サイト1はコードページ932、サイト2はUTF-8）"
printf '%s\n' "${summary[@]}"
for report in "${reports[@]}"; do
    echo "== 変更一覧: $report"
    if [ "$(head -c 3 "$report" | od -An -tx1 | tr -d ' ')" = efbbbf ]; then
        tail -c +4 "$report" | tr -d '\r'
    else
        iconv -f CP932 -t UTF-8 "$report" | tr -d '\r'
    fi
done
exit "$failed"
