#!/bin/sh
# Runs every benchmark program of a build to its end, one after the other,
# and fails at the end if any of them failed (a benchmark that cannot set up
# its input exits non-zero rather than print a figure).
#   run-benchmarks.sh <build dir> [benchmark ...]
set -u
build=$1
shift
list="$*"
if [ -z "$list" ]; then
    list=$(cat "$build/benchmarks.txt")
fi
failed=""
for b in $list; do
    echo "=== $b"
    if ! "$build/bench/$b" --benchmark_counters_tabular=true; then
        echo "=== $b FAILED" >&2
        failed="$failed $b"
    fi
done
if [ -n "$failed" ]; then
    echo "run-benchmarks: failed:$failed" >&2
    exit 1
fi
echo "run-benchmarks: all benchmarks ran to their end"
