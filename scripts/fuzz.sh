#!/usr/bin/env bash
# Builds the fuzz programs of fuzz/ with clang, libFuzzer, ASan and UBSan into build-fuzz/ (only
# what they need) and runs each for SECONDS (default 60), one after the other, from its seeds in
# fuzz/corpus/ (the site-1 readers: the test fixtures) and its earlier findings in
# fuzz/regressions/. New inputs collect in
# build-fuzz/fuzz-run/<target>/corpus. The first finding stops the script with a non-zero exit
# and names the input that caused it.
#   ORVEL_FUZZ_TARGETS="site1_list text"  run only these
#   ORVEL_FUZZ_FLAGS="-max_len=65536"     more libFuzzer flags
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
scripts/setup.sh fuzz

dir="${ORVEL_FUZZ_BUILD_DIR:-build-fuzz}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DORVEL_FUZZ=ON -DORVEL_BUILD_TESTS=OFF -DORVEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target orvel_fuzzers -j "$(nproc)"

if [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
    export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"

targets="${ORVEL_FUZZ_TARGETS:-$(find "$dir/fuzz" -maxdepth 1 -type f -executable -name 'fuzz_*' \
    -printf '%f\n' | sed 's/^fuzz_//' | sort)}"
summary=()
for name in $targets; do
    program="$dir/fuzz/fuzz_$name"
    work="$dir/fuzz-run/$name"
    mkdir -p "$work/corpus" "$work/findings"
    # Its seeds, findings kept and test fixtures, as the build lists them.
    mapfile -t seeds <"$dir/fuzz/fuzz_$name.seeds"
    echo "== $name: $seconds s"
    status=0
    # shellcheck disable=SC2086
    "$program" "$work/corpus" "${seeds[@]}" -dict=fuzz/orvel.dict -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/findings/" \
        ${ORVEL_FUZZ_FLAGS:-} >"$work/log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$work/log"
        finding="$(ls -t "$work/findings" 2>/dev/null | head -n 1)"
        if [ -z "$finding" ]; then
            echo "$name stopped with exit $status before fuzzing; see above" >&2
        else
            echo "FINDING in $name (exit $status): $work/findings/$finding" >&2
            echo "Replay: $program $work/findings/$finding" >&2
            echo "Keep it: copy it to fuzz/regressions/$name/ once fixed." >&2
        fi
        exit "$status"
    fi
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")"
    rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log")"
    cov="$(grep -o 'cov: [0-9]*' "$work/log" | tail -n 1 | sed 's/cov: //')"
    ft="$(grep -o 'ft: [0-9]*' "$work/log" | tail -n 1 | sed 's/ft: //')"
    summary+=("$(printf '%-14s %10s runs %7s/s  cov %5s  ft %6s' "$name" "$execs" "$rate" "$cov" "$ft")")
done
echo "== no finding"
printf '%s\n' "${summary[@]}"
