#!/bin/sh
# Runs every benchmark program of a build to its end, one after the other,
# and fails at the end if any of them failed (a benchmark that cannot set up
# its input exits non-zero rather than print a figure). Each program runs
# its benchmarks in rounds and judges the median and the share of rounds
# that met the goal (bench/RatioReporter.h);
# the verdicts of all of them are listed again at the end.
#   run-benchmarks.sh [--short] <build dir> [benchmark ...]
# --short: one round of each program, each benchmark for one iteration
# (--smoke), so that CI sees every program run to its end; its figures judge
# nothing, so the programs run side by side (BENCH_JOBS at once, one more
# than there are cores by default: several wait on the clock), each shown
# whole once all have ended.
set -u
short=""
if [ "${1:-}" = "--short" ]; then
    short="--smoke"
    shift
fi
build=$1
shift
list="$*"
if [ -z "$list" ]; then
    list=$(cat "$build/benchmarks.txt")
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The figures mean little without what the machine gave them.
echo "run-benchmarks: $(nproc) cores available, load average $(cut -d ' ' -f 1-3 /proc/loadavg) at start"
failed=""
if [ -n "$short" ]; then
    # Each program into $work/<name>.out, .status and .time (seconds).
    export build work short
    printf '%s\n' $list | xargs -P "${BENCH_JOBS:-$(( $(nproc) + 1 ))}" -n 1 sh -c '
        b=$1
        t0=$(date +%s)
        "$build/bench/$b" --benchmark_counters_tabular=true $short >"$work/$b.out" 2>&1
        echo $? >"$work/$b.status"
        echo $(( $(date +%s) - t0 )) >"$work/$b.time"' sh
fi
for b in $list; do
    echo "=== $b"
    if [ -n "$short" ]; then
        cat "$work/$b.out"
    else
        t0=$(date +%s)
        { "$build/bench/$b" --benchmark_counters_tabular=true; echo $? >"$work/$b.status"; } | tee "$work/$b.out"
        echo $(( $(date +%s) - t0 )) >"$work/$b.time"
    fi
    echo "=== $b took $(cat "$work/$b.time") s"
    grep -E "(met|not measured) \(" "$work/$b.out" | sed "s/^/$b: /" >>"$work/verdicts"
    if [ "$(cat "$work/$b.status")" != 0 ]; then
        echo "=== $b FAILED" >&2
        failed="$failed $b"
    fi
done
if [ -s "$work/verdicts" ]; then
    echo "=== verdicts (medians of the rounds, and rounds met)"
    cat "$work/verdicts"
fi
if [ -n "$failed" ]; then
    echo "run-benchmarks: failed:$failed" >&2
    exit 1
fi
echo "run-benchmarks: all benchmarks ran to their end"
