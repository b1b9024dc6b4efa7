#!/bin/sh
# run_scripted.sh GAME DATA RECORD: plays RECORD with the game in a scratch
# folder of its own: an empty save area and the offline audio render. A
# fixed folder in the build tree was shared by every test run on that tree
# at once: a second run truncated the first one's render as it reopened it,
# and emptying the save area for a first launch pulled it from under a run
# still playing.
set -u
game=$1 data=$2 record=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/save"
XDG_DATA_HOME="$out/save" RUNNER_AUDIO_WAV="$out/audio.wav" "$game" -game "$data" -playback "$record"
status=$?
exit $status
