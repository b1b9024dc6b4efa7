#!/bin/sh
# check_title_golden.sh GAME DATA RECORD PNGDIFF GOLDENDIR: plays the title
# room with Space held from its 6th step (the menu arrives at once), captures
# frame 120 on llvmpipe (fake clock, seed 1, empty save area) and compares it
# with GOLDENDIR/driftling-title.png. RUNNER_UPDATE_GOLDENS=1 writes the
# golden instead. Exit 77 (skipped) when no frame could be drawn.
set -u
game=$1 data=$2 record=$3 pngdiff=$4 goldens=$5
. "$(dirname "$0")/golden_run.sh"
golden_start
golden_play 130 120
actual="$out/frame-00120.png"
golden_drawn "$actual" 120
golden_compare "$actual" driftling-title title
