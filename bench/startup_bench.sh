#!/usr/bin/env bash
# Whole-process time and peak memory of the commands that load no browser engine: --version,
# history, convert --help, and a site-1 collect whose site refuses its first request (start-up
# to that request, and the run's end). Medians of several runs (bench/time_runs.py).
# Goals: the first three at most 15 ms and 20 MiB resident; the collect at most 30 ms.
set -euo pipefail
cd "$(dirname "$0")/.."
orvel="$(realpath "${ORVEL:-build/src/app/orvel}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf '[Sites]\nSite1Origin=https://127.0.0.1:1\n[Pacing]\nLandingPauseMs=0\nListPauseMs=0\nDetailPauseMs=0\nRetryPauseMs=0\n' \
    >"$work/sites.ini"

version=("$orvel" --version)
history=("$orvel" history --register "$work/none.db")
convert_help=("$orvel" convert --help)
collect=("$orvel" collect --site 1 --out "$work/out.csv" --prefecture 鳥取県 --cities 鳥取市
         --sites "$work/sites.ini" --register "$work/register.db")
for command in version history convert_help collect; do
    declare -n args="$command"
    echo "== $command"
    bench/time_runs.py -n "${ORVEL_BENCH_RUNS:-10}" -- "${args[@]}"
done
