#!/bin/bash
# Runs every fuzz target of a fuzz build for a bounded time each, FUZZ_JOBS
# (default: the number of cores) at a time. The seed corpus is copied to a
# scratch folder so new inputs never land in the repository; a crash leaves
# its input in <build>/fuzz-artifacts/ and fails the run.
#   run-fuzz.sh <build dir> <seconds per target> [target ...]
# RUNNER_FUZZ_SEED, when set, is libFuzzer's seed for every target.
set -eu
build=$1
seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 1)}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for src in "$root"/tests/fuzz/*_fuzz.cpp; do
        [ -e "$src" ] || continue
        targets+=("$(basename "$src" .cpp)")
    done
fi
mkdir -p "$build/fuzz-artifacts"
# A smaller quarantine than the sanitizer's 256 MB: with the large one freed
# blocks are not reused until far more has been freed, so every input works
# in fresh, cold memory (page faults and zeroing were most of the time of
# the allocating targets, 5-20x their rate). A use after free within the
# last 32 MB freed, which covers whole inputs, is still caught. Options given
# by the caller come after and win.
export ASAN_OPTIONS="quarantine_size_mb=32${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

fuzz_one() {
    local t=$1 name=${1%_fuzz}
    local work="$build/fuzz-corpus/$name"
    rm -rf "$work"
    mkdir -p "$work"
    if [ -d "$root/tests/fuzz/corpus/$name" ]; then
        cp -R "$root/tests/fuzz/corpus/$name/." "$work/"
    fi
    # -print_funcs=0: naming each newly reached function starts the
    # symboliser, which in a short run takes most of the time.
    # The process's CPU seconds beside the wall rate: on a loaded machine the
    # wall rate says more about the load than about the target.
    local TIMEFORMAT='%U %S' failed=0
    { time "$build/$t" -max_total_time="$seconds" ${RUNNER_FUZZ_SEED:+-seed="$RUNNER_FUZZ_SEED"} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -print_funcs=0 \
        -artifact_prefix="$build/fuzz-artifacts/$name-" "$work" >"$build/fuzz-$name.log" 2>&1 || failed=1; } \
        2>"$build/fuzz-$name.time"
    if [ "$failed" -ne 0 ]; then
        echo "fuzz: $t FAILED; log $build/fuzz-$name.log" >&2
        tail -n 40 "$build/fuzz-$name.log" >&2
        return 1
    fi
    local runs rate cov cpu
    runs=$(grep -E '^stat::number_of_executed_units' "$build/fuzz-$name.log" | tail -n 1 | grep -o '[0-9]*')
    rate=$(grep -E '^stat::average_exec_per_sec' "$build/fuzz-$name.log" | tail -n 1 | grep -o '[0-9]*')
    cov=$(grep -oE 'cov: [0-9]+' "$build/fuzz-$name.log" | tail -n 1 | grep -o '[0-9]*')
    cpu=$(awk '{ printf "%.1f", $1 + $2 }' "$build/fuzz-$name.time")
    echo "fuzz: $t ${seconds}s: $runs executions, $rate/s, $(awk -v r="$runs" -v c="$cpu" 'BEGIN { printf "%d", (c > 0 ? r / c : 0) }')/cpu-s (${cpu} cpu-s), cov $cov"
}

status=0
running=0
for t in "${targets[@]}"; do
    fuzz_one "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || status=1
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || status=1
    running=$((running - 1))
done
exit $status
