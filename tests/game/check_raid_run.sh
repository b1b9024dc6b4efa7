#!/bin/sh
# check_raid_run.sh GAME DATA RECORD PNGDIFF GOLDENDIR: plays the whole game
# on a later launch (the experience file already marks the opening as seen):
# the title's menu, play, raft waves landing, a death, R, a second death, R
# and Escape. Fake clock, seed 1, offline audio, llvmpipe. The run must end
# itself with status 0 and no runtime error before its last frames, its
# log must show the music starting once the opening sound is over and
# looping from then on (music_lines.awk), and frame 1890, a landing on the
# island with the wave layer, must match GOLDENDIR/driftling-raid-landing.png.
# RUNNER_UPDATE_GOLDENS=1 writes the golden instead. Exit 77 (skipped) when
# no frame could be drawn. With a sixth argument, the game's test program,
# the run's offline audio is also checked for headroom and clicks
# (GameAudioRender), and frame 1950, a raft piece landed on the island's
# edge, for foam where the piece's sand meets the island's (GameShoreFrame).
set -u
game=$1 data=$2 record=$3 pngdiff=$4 goldens=$5 gametests=${6:-}
. "$(dirname "$0")/golden_run.sh"
golden_start
mkdir -p "$out/save/Driftling"
printf '[a]\nstart="1.000000"\ntitle="1.000000"\n' >"$out/save/Driftling/playerexperience.ini"
golden_play 3000 1890,1950,2990
status=$?
if [ $status -ne 0 ]; then
    echo "the run ended with status $status"; cat "$out/log.txt"; exit 1
fi
if grep -q "ERROR" "$out/log.txt"; then
    echo "the run reported a runtime error"; cat "$out/log.txt"; exit 1
fi
if ! awk -f "$(dirname "$0")/music_lines.awk" "$out/log.txt"; then
    echo "the game's music did not follow the opening sound and loop"; exit 1
fi
if [ -n "$gametests" ] &&
    ! DRIFTLING_AUDIO_WAV="$out/audio.wav" "$gametests" --gtest_brief=1 --gtest_filter='GameAudioRender.*'; then
    echo "the run's sound has a click or too little headroom"; exit 1
fi
landing="$out/frame-01890.png"
golden_drawn "$landing" 1890
shore="$out/frame-01950.png"
golden_drawn "$shore" 1950
if [ -n "$gametests" ] &&
    ! DRIFTLING_SHORE_FRAME="$shore" "$gametests" --gtest_brief=1 --gtest_filter='GameShoreFrame.*'; then
    kept="${TMPDIR:-/tmp}/driftling-raid-shore-actual.png"
    cp "$shore" "$kept"
    echo "the landed piece's shore in frame 1950 is wrong; frame kept as $kept"; exit 1
fi
# R and Escape at the second death end the game well before frame 2990.
if [ -f "$out/frame-02990.png" ]; then
    echo "the game was still running at frame 2990: the second death did not end it"; exit 1
fi
golden_compare "$landing" driftling-raid-landing landing
