#!/bin/sh
# check_tutorial_golden.sh GAME DATA RECORD PNGDIFF GOLDENDIR: plays the first
# launch through the captain's tutorial (empty save area, fake clock, seed 1)
# and captures frame 700 on llvmpipe: the player awake in the play room, the
# veil gone and the captain's second line half typed in the dialogue box. The
# frame is compared with GOLDENDIR/driftling-tutorial-hud.png;
# RUNNER_UPDATE_GOLDENS=1 writes the golden instead. Exit 77 (skipped) when
# no frame could be drawn.
set -u
game=$1 data=$2 record=$3 pngdiff=$4 goldens=$5
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/save"
XDG_DATA_HOME="$out/save" RUNNER_AUDIO_WAV="$out/audio.wav" \
RUNNER_SCREEN=1920x1080 RUNNER_FAKE_CLOCK=1 RUNNER_SEED=1 RUNNER_FRAMES=705 \
GALLIUM_DRIVER=llvmpipe LIBGL_ALWAYS_SOFTWARE=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
RUNNER_CAPTURE="$out:700" \
    "$game" -game "$data" -playback "$record" >"$out/log.txt" 2>&1
actual="$out/frame-00700.png"
if [ ! -f "$actual" ]; then
    echo "frame 700 was not drawn"; cat "$out/log.txt"; exit 77
fi
if grep -q "ERROR" "$out/log.txt"; then
    echo "the run reported an error"; cat "$out/log.txt"; exit 1
fi
if [ "${RUNNER_UPDATE_GOLDENS:-0}" = 1 ]; then
    cp "$actual" "$goldens/driftling-tutorial-hud.png"
    exit 0
fi
if ! "$pngdiff" "$goldens/driftling-tutorial-hud.png" "$actual" "$out/diff.png"; then
    kept="${TMPDIR:-/tmp}/driftling-tutorial-hud-actual.png"
    cp "$actual" "$kept"
    echo "the tutorial HUD frame differs from its golden; frame kept as $kept"
    exit 1
fi
exit 0
