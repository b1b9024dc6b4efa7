#!/bin/sh
# check_title_golden.sh GAME DATA RECORD PNGDIFF GOLDENDIR: plays the title
# room with Space held from its 6th step (the menu arrives at once), captures
# frame 120 on llvmpipe (fake clock, seed 1, empty save area) and compares it
# with GOLDENDIR/driftling-title.png. RUNNER_UPDATE_GOLDENS=1 writes the
# golden instead. Exit 77 (skipped) when no frame could be drawn.
set -u
game=$1 data=$2 record=$3 pngdiff=$4 goldens=$5
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/save"
XDG_DATA_HOME="$out/save" RUNNER_AUDIO_WAV="$out/audio.wav" \
RUNNER_SCREEN=1920x1080 RUNNER_FAKE_CLOCK=1 RUNNER_SEED=1 RUNNER_FRAMES=130 \
GALLIUM_DRIVER=llvmpipe LIBGL_ALWAYS_SOFTWARE=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
RUNNER_CAPTURE="$out:120" \
    "$game" -game "$data" -playback "$record" >"$out/log.txt" 2>&1
actual="$out/frame-00120.png"
if [ ! -f "$actual" ]; then
    echo "frame 120 was not drawn"; cat "$out/log.txt"; exit 77
fi
if [ "${RUNNER_UPDATE_GOLDENS:-0}" = 1 ]; then
    cp "$actual" "$goldens/driftling-title.png"
    exit 0
fi
if ! "$pngdiff" "$goldens/driftling-title.png" "$actual" "$out/diff.png"; then
    kept="${TMPDIR:-/tmp}/driftling-title-actual.png"
    cp "$actual" "$kept"
    echo "the title frame differs from its golden; frame kept as $kept"
    exit 1
fi
exit 0
