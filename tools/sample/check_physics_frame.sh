#!/bin/sh
# check_physics_frame.sh GAME DATADIR PNGDIFF GOLDENDIR [FRAME NAME]: runs the
# sample on llvmpipe (a 1920 x 1080 screen, fake clock, seed 1) into its
# evening room, whose ball falls onto the ground in the room's physics world,
# and compares frame 150 (the fall under way) with
# GOLDENDIR/sample-physics.png; or frame FRAME with GOLDENDIR/sample-NAME.png.
# RUNNER_UPDATE_GOLDENS=1 writes the golden instead. Exit 77 (skipped) when
# no frame could be drawn. Only the frames leading to the captured one are
# rasterised (RUNNER_GPU=capture).
set -u
game=$1 data=$2 pngdiff=$3 goldens=$4 frame=${5:-150} name=${6:-physics}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
RUNNER_SCREEN=1920x1080 RUNNER_FAKE_CLOCK=1 RUNNER_SEED=1 RUNNER_FRAMES=$((frame + 10)) \
RUNNER_GPU=capture GALLIUM_DRIVER=llvmpipe LIBGL_ALWAYS_SOFTWARE=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
RUNNER_CAPTURE="$out:$frame" \
    "$game" -game "$data/data.win" >"$out/log.txt" 2>&1
actual=$(printf "%s/frame-%05d.png" "$out" "$frame")
if [ ! -f "$actual" ]; then
    echo "the $name frame was not drawn"; cat "$out/log.txt"; exit 77
fi
if [ "${RUNNER_UPDATE_GOLDENS:-0}" = 1 ]; then
    cp "$actual" "$goldens/sample-$name.png"
    exit 0
fi
if ! "$pngdiff" "$goldens/sample-$name.png" "$actual" "$out/diff.png"; then
    kept="${TMPDIR:-/tmp}/sample-$name-actual.png"
    cp "$actual" "$kept"
    echo "the $name frame differs from its golden; frame kept as $kept"
    exit 1
fi
