#!/bin/sh
# check_tutorial_fake_clock.sh GAME DATA RECORD: plays the first launch
# through the captain's tutorial on the fake clock alone (no offline render
# file asked for), without a display. The opening sound must end by that
# clock for the tutorial to begin: its log must show the stages following
# the captain's line (stage_lines.awk), stage 2 included.
set -u
game=$1 data=$2 record=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/save"
env -u RUNNER_AUDIO_WAV -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
    XDG_DATA_HOME="$out/save" RUNNER_FAKE_CLOCK=1 RUNNER_SEED=1 RUNNER_FRAMES=1140 RUNNER_GPU=null \
    SDL_AUDIODRIVER=dummy "$game" -game "$data" -playback "$record" >"$out/log.txt" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
    echo "the game ended with status $status"; cat "$out/log.txt"; exit 1
fi
if grep -q "ERROR" "$out/log.txt"; then
    echo "the run reported an error"; cat "$out/log.txt"; exit 1
fi
awk -v line="Hello! My name is Captain Marrow, and I died here so that you don't have to!" \
    -f "$(dirname "$0")/stage_lines.awk" "$out/log.txt"
