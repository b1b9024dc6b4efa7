#!/bin/sh
# check_raid_run.sh GAME DATA RECORD PNGDIFF GOLDENDIR: plays the whole game
# on a later launch (the experience file already marks the opening as seen):
# the title's menu, play, raft waves landing, a death, R, a second death, R
# and Escape. Fake clock, seed 1, offline audio, llvmpipe. The run must end
# itself with status 0 and no runtime error before its last frames, and
# frame 1890, a landing on the island with the wave layer, must match
# GOLDENDIR/driftling-raid-landing.png. RUNNER_UPDATE_GOLDENS=1 writes the
# golden instead. Exit 77 (skipped) when no frame could be drawn.
set -u
game=$1 data=$2 record=$3 pngdiff=$4 goldens=$5
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/save/runner"
printf '[a]\nstart="1.000000"\ntitle="1.000000"\n' >"$out/save/runner/playerexperience.ini"
XDG_DATA_HOME="$out/save" RUNNER_AUDIO_WAV="$out/audio.wav" \
RUNNER_SCREEN=1920x1080 RUNNER_FAKE_CLOCK=1 RUNNER_SEED=1 RUNNER_FRAMES=3000 \
GALLIUM_DRIVER=llvmpipe LIBGL_ALWAYS_SOFTWARE=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
RUNNER_CAPTURE="$out:1890,2990" \
    "$game" -game "$data" -playback "$record" >"$out/log.txt" 2>&1
status=$?
if [ $status -ne 0 ]; then
    echo "the run ended with status $status"; cat "$out/log.txt"; exit 1
fi
if grep -q "ERROR" "$out/log.txt"; then
    echo "the run reported a runtime error"; cat "$out/log.txt"; exit 1
fi
landing="$out/frame-01890.png"
if [ ! -f "$landing" ]; then
    echo "frame 1890 was not drawn"; cat "$out/log.txt"; exit 77
fi
# R and Escape at the second death end the game well before frame 2990.
if [ -f "$out/frame-02990.png" ]; then
    echo "the game was still running at frame 2990: the second death did not end it"; exit 1
fi
if [ "${RUNNER_UPDATE_GOLDENS:-0}" = 1 ]; then
    cp "$landing" "$goldens/driftling-raid-landing.png"
    exit 0
fi
if ! "$pngdiff" "$goldens/driftling-raid-landing.png" "$landing" "$out/diff.png"; then
    kept="${TMPDIR:-/tmp}/driftling-raid-landing-actual.png"
    cp "$landing" "$kept"
    echo "the landing frame differs from its golden; frame kept as $kept"
    exit 1
fi
exit 0
