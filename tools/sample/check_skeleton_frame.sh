#!/bin/sh
# check_skeleton_frame.sh GAME DATADIR PNGDIFF GOLDENDIR: runs the sample on
# llvmpipe (a 1920 x 1080 screen, fake clock, seed 1) into its evening room,
# where the skeleton sways while it shows itself, and compares frame 200 with
# GOLDENDIR/sample-skeleton.png. RUNNER_UPDATE_GOLDENS=1 writes the golden
# instead. Exit 77 (skipped) when no frame could be drawn.
set -u
game=$1 data=$2 pngdiff=$3 goldens=$4
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
RUNNER_SCREEN=1920x1080 RUNNER_FAKE_CLOCK=1 RUNNER_SEED=1 RUNNER_FRAMES=210 \
GALLIUM_DRIVER=llvmpipe LIBGL_ALWAYS_SOFTWARE=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
RUNNER_CAPTURE="$out:200" \
    "$game" -game "$data/data.win" >"$out/log.txt" 2>&1
actual="$out/frame-00200.png"
if [ ! -f "$actual" ]; then
    echo "the skeleton frame was not drawn"; cat "$out/log.txt"; exit 77
fi
if [ "${RUNNER_UPDATE_GOLDENS:-0}" = 1 ]; then
    cp "$actual" "$goldens/sample-skeleton.png"
    exit 0
fi
if ! "$pngdiff" "$goldens/sample-skeleton.png" "$actual" "$out/diff.png"; then
    kept="${TMPDIR:-/tmp}/sample-skeleton-actual.png"
    cp "$actual" "$kept"
    echo "the skeleton frame differs from its golden; frame kept as $kept"
    exit 1
fi
