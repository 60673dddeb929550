#!/usr/bin/env bash
# Whole-process time and peak memory of `orvel convert` (130,000 records to a workbook),
# `orvel merge` (100,000 site-1 and 35,000 site-2 records) and `orvel diff` (two site-1 files of
# about 100,000 records, the later one with 1% gone, 2% changed and 2% new), on made-up files
# that bench/make_outputs.py writes once into build/bench-files/. Medians of several runs
# (bench/time_runs.py). Goals: convert at most 5 s and 40 MiB; merge at most 3 s
# and 300 MB; diff at most 3 s and 120 MiB.
set -euo pipefail
cd "$(dirname "$0")/.."
orvel="${ORVEL:-build/src/app/orvel}"
dir="${ORVEL_BENCH_FILES:-build/bench-files}"
mkdir -p "$dir/convert" "$dir/merge"
[ -f "$dir/convert/site1.csv" ] || bench/make_outputs.py "$dir/convert" 130000 0 0
[ -f "$dir/merge/site1.csv" ] || bench/make_outputs.py "$dir/merge" 100000 35000 20000
[ -f "$dir/merge/site1_later.csv" ] ||
    bench/make_outputs.py --later "$dir/merge/site1.csv" "$dir/merge/site1_later.csv"

convert=("$orvel" convert "$dir/convert/site1.csv")
merge=("$orvel" merge "$dir/merge/site1.csv" "$dir/merge/site2.csv" --out "$dir/merge/all.csv")
diff=("$orvel" diff "$dir/merge/site1.csv" "$dir/merge/site1_later.csv" --out "$dir/merge/changes.csv")
for command in ${ORVEL_BENCH_COMMANDS:-convert merge diff}; do
    declare -n args="$command"
    echo "== $command"
    bench/time_runs.py -n "${ORVEL_BENCH_RUNS:-3}" -- "${args[@]}"
done
