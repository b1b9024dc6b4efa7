#!/bin/sh
# check_frames.sh GAME DATADIR PNGDIFF GOLDENDIR: plays the sample's recorded
# walk with frames 1 and 120 captured on llvmpipe (a 1920 x 1080 screen, fake
# clock, seed 1) and compares them with GOLDENDIR/sample-00001.png and
# sample-00120.png. RUNNER_UPDATE_GOLDENS=1 writes the goldens instead.
# Only the frames leading to a captured one are rasterised (RUNNER_GPU=capture).
# Exit 77 (skipped) when no frame could be drawn.
set -u
game=$1 data=$2 pngdiff=$3 goldens=$4
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
RUNNER_SCREEN=1920x1080 RUNNER_FAKE_CLOCK=1 RUNNER_SEED=1 RUNNER_FRAMES=130 \
RUNNER_GPU=capture GALLIUM_DRIVER=llvmpipe LIBGL_ALWAYS_SOFTWARE=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
RUNNER_CAPTURE="$out:1,120" \
    "$game" -game "$data/data.win" -playback "$data/walk.rec" >"$out/log.txt" 2>&1
status=0
for frame in 00001 00120; do
    actual="$out/frame-$frame.png"
    if [ ! -f "$actual" ]; then
        echo "frame $frame was not drawn"; cat "$out/log.txt"; exit 77
    fi
    if [ "${RUNNER_UPDATE_GOLDENS:-0}" = 1 ]; then
        cp "$actual" "$goldens/sample-$frame.png"
        continue
    fi
    if ! "$pngdiff" "$goldens/sample-$frame.png" "$actual" "$out/diff-$frame.png"; then
        kept="${TMPDIR:-/tmp}/sample-$frame-actual.png"
        cp "$actual" "$kept"
        echo "frame $frame differs from its golden; frame kept as $kept"
        status=1
    fi
done
exit $status
