#!/bin/sh
# check_tutorial_golden.sh GAME DATA RECORD PNGDIFF GOLDENDIR: plays the first
# launch through the captain's tutorial (empty save area, fake clock, seed 1)
# and captures frame 700 on llvmpipe: the player awake in the play room, the
# veil gone and the captain's second line half typed in the dialogue box. Its
# log must show stage 1 lasting as long as its line's typing and hold
# (stage_lines.awk). The frame is compared with
# GOLDENDIR/driftling-tutorial-hud.png; RUNNER_UPDATE_GOLDENS=1 writes the
# golden instead. Exit 77 (skipped) when no frame could be drawn.
set -u
game=$1 data=$2 record=$3 pngdiff=$4 goldens=$5
. "$(dirname "$0")/golden_run.sh"
golden_start
golden_play 705 700
actual="$out/frame-00700.png"
golden_drawn "$actual" 700
if grep -q "ERROR" "$out/log.txt"; then
    echo "the run reported an error"; cat "$out/log.txt"; exit 1
fi
if ! awk -v line="Hello! My name is Captain Marrow, and I died here so that you don't have to!" \
        -f "$(dirname "$0")/stage_lines.awk" "$out/log.txt"; then
    echo "the tutorial's stages did not follow the typing and the hold"; exit 1
fi
golden_compare "$actual" driftling-tutorial-hud "tutorial HUD"
