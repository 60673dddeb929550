#!/usr/bin/env bash
# Time from starting `orvel` (no arguments) to its main window mapped on a private Xvfb display,
# polled with xdotool every few milliseconds; each run with an empty home of its own, as on a
# first start. Prints each run and the median. Needs Xvfb and xdotool (Debian packages xvfb and
# xdotool). Goal: the same as the build before a change, within noise.
set -euo pipefail
cd "$(dirname "$0")/.."
orvel="$(realpath "${ORVEL:-build/src/app/orvel}")"
runs="${ORVEL_BENCH_RUNS:-5}"
title="オルベル事業所取得ソフト"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
work="$(mktemp -d)"
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
until DISPLAY="$display" xdotool getmouselocation >/dev/null 2>&1; do sleep 0.05; done

times=()
for run in $(seq "$runs"); do
    home="$work/home$run"
    mkdir -p "$home"
    start=$(date +%s%N)
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
        XDG_CACHE_HOME="$home/cache" DISPLAY="$display" "$orvel" >/dev/null 2>&1 &
    program=$!
    until DISPLAY="$display" xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do
        sleep 0.002
    done
    end=$(date +%s%N)
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    ms=$(((end - start) / 1000000))
    echo "run $run: $ms ms"
    times+=("$ms")
    sleep 0.5
done
printf '%s\n' "${times[@]}" | sort -n |
    awk '{t[NR] = $1} END {printf "median %d ms (min %d, max %d)\n", t[int((NR + 1) / 2)], t[1], t[NR]}'
