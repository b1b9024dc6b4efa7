#!/bin/sh
# Prints the N (default 5) slowest tests of the last CTest run of a build
# tree, from its log, longest first.
#   slowest-tests.sh <build dir> [N]
set -eu
log="$1/Testing/Temporary/LastTest.log"
count=${2:-5}
if [ ! -f "$log" ]; then
    echo "slowest tests: no test log in $1"
    exit 0
fi
echo "slowest tests (of the last run):"
awk '
    /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); name = $0; next }
    /^Test time = / && name != "" { printf "%10.1f s  %s\n", $4, name; name = "" }
' "$log" | sort -rn | head -n "$count"
