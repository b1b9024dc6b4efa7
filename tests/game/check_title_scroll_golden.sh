#!/bin/sh
# check_title_scroll_golden.sh GAME DATA RECORD PNGDIFF GOLDENDIR: plays the
# title room without input (fake clock, seed 1, empty save area) and
# captures frame 450 on llvmpipe, the scroll a fifth of the way down
# through the title art, the name in the sky, and compares it with
# GOLDENDIR/driftling-title-scroll.png. RUNNER_UPDATE_GOLDENS=1 writes the
# golden instead. Exit 77 (skipped) when no frame could be drawn.
set -u
game=$1 data=$2 record=$3 pngdiff=$4 goldens=$5
. "$(dirname "$0")/golden_run.sh"
golden_start
golden_play 455 450
actual="$out/frame-00450.png"
golden_drawn "$actual" 450
golden_compare "$actual" driftling-title-scroll "title scroll"
