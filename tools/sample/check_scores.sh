#!/bin/sh
# check_scores.sh GAME DATADIR PNGDIFF GOLDENDIR: runs the sample to its end
# on llvmpipe (fake clock, seed 1, a save area of its own so the highscore
# table starts empty), checks that its closing question was answered by
# default, and compares the frame showing the highscore table (frame 259: the step after the last room change)
# with GOLDENDIR/sample-scores.png. RUNNER_UPDATE_GOLDENS=1 writes the
# golden instead. Exit 77 (skipped) when no frame could be drawn. Only the
# frames leading to the captured one are rasterised (RUNNER_GPU=capture).
set -u
game=$1 data=$2 pngdiff=$3 goldens=$4
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/save"
XDG_DATA_HOME="$out/save" RUNNER_SCREEN=1920x1080 RUNNER_FAKE_CLOCK=1 RUNNER_SEED=1 RUNNER_FRAMES=1000 \
RUNNER_GPU=capture GALLIUM_DRIVER=llvmpipe LIBGL_ALWAYS_SOFTWARE=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
RUNNER_CAPTURE="$out:259" \
    "$game" -game "$data/data.win" >"$out/log.txt" 2>&1
if ! grep -q "the question was answered 1" "$out/log.txt"; then
    echo "the closing question was not answered by default"; cat "$out/log.txt"; exit 1
fi
actual="$out/frame-00259.png"
if [ ! -f "$actual" ]; then
    echo "the highscore frame was not drawn"; cat "$out/log.txt"; exit 77
fi
if [ "${RUNNER_UPDATE_GOLDENS:-0}" = 1 ]; then
    cp "$actual" "$goldens/sample-scores.png"
    exit 0
fi
if ! "$pngdiff" "$goldens/sample-scores.png" "$actual" "$out/diff.png"; then
    kept="${TMPDIR:-/tmp}/sample-scores-actual.png"
    cp "$actual" "$kept"
    echo "the highscore frame differs from its golden; frame kept as $kept"
    exit 1
fi
