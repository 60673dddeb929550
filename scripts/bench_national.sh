#!/usr/bin/env bash
# Whole runs of `orvel collect` on a synthetic national site (bench/national_bench.cpp: every
# municipality of the reference data with 2 agencies each, on 127.0.0.1), no pauses:
#   site 1 at 19, 188 and 1,892 municipalities: CPU, and its cost per further municipality;
#   site 1 nationally without a register: what everything but the register writes;
#   site 2 nationally (through the real engine; a few minutes).
# Goals: at most 5 MB written besides the output and its reports, at most 6 s of CPU, the end
# within 0.5 s of the last page, the cost per municipality the same at both sizes (within 20%).
# `--paced` adds runs of 鳥取県 with the shipped pauses (about 40 s each), the site keeping its
# connections and closing each: wall time over the sum of the pauses, at most 1.01.
# ORVEL_BENCH_RUNS runs of each (5: the cost per municipality at 19 and 188 is a difference of
# small CPU times, noisy over fewer).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build -j2 --target orvel_national_bench >/dev/null
bench=build/bench/orvel_national_bench
runs="${ORVEL_BENCH_RUNS:-5}"
"$bench" --scaling --runs "$runs"
"$bench" --without-register --runs 1
"$bench" --site 2 --runs 1
if [ "${1:-}" = --paced ]; then
    "$bench" --prefectures 鳥取県 --paced --runs 1
    "$bench" --prefectures 鳥取県 --paced --close --runs 1
fi
