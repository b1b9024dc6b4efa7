#!/bin/sh
# Runs every fuzz target of a fuzz build for a bounded time each. The seed
# corpus is copied to a scratch folder so new inputs never land in the
# repository; a crash leaves its input in <build>/fuzz-artifacts/ and fails.
#   run-fuzz.sh <build dir> <seconds per target> [target ...]
set -eu
build=$1
seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
targets="$*"
if [ -z "$targets" ]; then
    for src in "$root"/tests/fuzz/*_fuzz.cpp; do
        [ -e "$src" ] || continue
        targets="$targets $(basename "$src" .cpp)"
    done
fi
mkdir -p "$build/fuzz-artifacts"
status=0
for t in $targets; do
    name=${t%_fuzz}
    work="$build/fuzz-corpus/$name"
    rm -rf "$work"
    mkdir -p "$work"
    if [ -d "$root/tests/fuzz/corpus/$name" ]; then
        cp -R "$root/tests/fuzz/corpus/$name/." "$work/"
    fi
    echo "fuzz: $t for ${seconds}s"
    if ! "$build/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/fuzz-artifacts/$name-" "$work" >"$build/fuzz-$name.log" 2>&1; then
        echo "fuzz: $t FAILED; log $build/fuzz-$name.log" >&2
        tail -n 40 "$build/fuzz-$name.log" >&2
        status=1
    else
        grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/fuzz-$name.log" | tail -n 1 || true
    fi
done
exit $status
