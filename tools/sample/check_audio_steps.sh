#!/bin/sh
# check_audio_steps.sh GAME DATADIR: runs the sample to its end with its
# sound rendered offline by the clock into a WAV file, twice. The two
# renders must be the same, byte for byte, and in the render no sound may
# start or stop between one sample and the next: wherever a channel is
# silent (two or more samples exactly 0), the sample before the silence and
# the one after it are within a few LSB of 0.
# Exit 77 (skipped) when the game has no room to run.
set -u
game=$1 data=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
limit=4

render() {
    RUNNER_FAKE_CLOCK=1 RUNNER_FRAMES=1000 RUNNER_GPU=null SDL_AUDIODRIVER=dummy XDG_DATA_HOME="$out/save" \
    RUNNER_AUDIO_WAV="$out/$1.wav" "$game" -game "$data/data.win" >"$out/$1.txt" 2>&1
    status=$?
    if grep -q "No room to run" "$out/$1.txt"; then exit 77; fi
    if [ $status -ne 0 ] || ! grep -q "the game ends" "$out/$1.txt"; then
        echo "run $1 did not reach the game's end (status $status)"; cat "$out/$1.txt"; exit 1
    fi
}
render first
render second
cmp -s "$out/first.wav" "$out/second.wav" || { echo "two renders of the same run differ"; exit 1; }

# The writer's canonical 44-byte header: 16-bit stereo PCM, then the data.
header=$(od -An -v -t u1 -N 44 "$out/first.wav" | tr -s ' \n' '  ')
set -- $header
if [ "$1 $2 $3 $4" != "82 73 70 70" ] || [ "${37} ${38} ${39} ${40}" != "100 97 116 97" ] ||
   [ "${23}" != 2 ] || [ "${35}" != 16 ]; then
    echo "not a 16-bit stereo WAV file with its data at byte 44: $header"; exit 1
fi

od -An -v -t d2 -w2 -j 44 "$out/first.wav" | awk -v limit="$limit" '
    function stopped(c,    a) {
        if (last[c] == "") return
        stops++
        a = last[c] < 0 ? -last[c] : last[c]
        if (a > limit) { printf "channel %d: sound stops at frame %d with a step %d -> 0\n", c, lastAt[c] + 1, last[c]; bad++ }
    }
    {
        c = (NR - 1) % 2; v = $1 + 0; a = v < 0 ? -v : v
        if (a > peak) peak = a
        if (v == 0) { zeros[c]++; next }
        # A sound starting out of a silence.
        if (zeros[c] >= 2) {
            starts++
            if (a > limit) { printf "channel %d: sound starts at frame %d with a step 0 -> %d\n", c, int((NR - 1) / 2), v; bad++ }
        }
        # The silence after a sound, checked once it is known to be one.
        if (zeros[c] >= 2) stopped(c)
        zeros[c] = 0; last[c] = v; lastAt[c] = int((NR - 1) / 2)
    }
    END {
        for (c = 0; c < 2; c++)
            if (zeros[c] >= 2) stopped(c)
        frames = NR / 2
        printf "%d frames, peak %d, %d starts and %d stops out of silence\n", frames, peak, starts, stops
        if (frames < 8 * 48000) { print "the render is shorter than the run"; exit 1 }
        if (peak < 1000 || starts < 1 || stops < 1) { print "the render holds no sound that starts and stops"; exit 1 }
        exit bad > 0
    }'
