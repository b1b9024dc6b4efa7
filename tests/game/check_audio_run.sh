#!/bin/sh
# check_audio_run.sh GAME DATA RECORD FRAMES GAMETESTS: plays RECORD for
# FRAMES frames on the null GPU device with offline audio into a scratch
# folder of its own, then checks that render for headroom and clicks
# (GameAudioRender in GAMETESTS). The render is made here rather than taken
# from another test's folder, so nothing else can touch it in between.
set -u
game=$1 data=$2 record=$3 frames=$4 tests=$5
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/save"
XDG_DATA_HOME="$out/save" RUNNER_AUDIO_WAV="$out/audio.wav" RUNNER_FAKE_CLOCK=1 RUNNER_FRAMES="$frames" \
RUNNER_SEED=1 RUNNER_GPU=null SDL_AUDIODRIVER=dummy \
    "$game" -game "$data" -playback "$record" >"$out/log.txt" 2>&1
status=$?
if [ $status -ne 0 ]; then
    echo "the run ended with status $status"; cat "$out/log.txt"; exit 1
fi
DRIFTLING_AUDIO_WAV="$out/audio.wav" "$tests" --gtest_brief=1 --gtest_filter='GameAudioRender.*'
