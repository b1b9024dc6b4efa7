#!/bin/sh
# check_bytecode_twins.sh GAME DATADIR SOURCEDIR PNGDIFF: every compiled event
# of the sample (SOURCEDIR/SampleGame.cpp) must have a bytecode twin: the
# assembly file its manifest entry names says "Twin of <function>". Then the
# sample runs twice, compiled and with RUNNER_BYTECODE=1 (fake clock, seed 1,
# at most RUNNER_FRAMES steps, a save area each, sound mixed offline by the
# clock: a real-time device would let a loaded machine finish the chime
# before the step that asks about it), and the two must print the
# same, but for lines naming the code form, and draw
# the same frames where a frame can be drawn.
set -u
game=$1 data=$2 source=$3 pngdiff=$4
frames=${RUNNER_FRAMES:-400}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The compiled functions by code entry name, then each entry's assembly file.
sed -n 's/^ *{"\(qvl_[A-Za-z0-9_]*\)", \([A-Za-z0-9_]*\), .*/\1 \2/p' "$source/SampleGame.cpp" >"$out/functions"
if [ ! -s "$out/functions" ]; then
    echo "no compiled functions found in $source/SampleGame.cpp"; exit 1
fi
missing=0
while read -r name function; do
    asm=$(sed -n "s/.*{\"name\": \"$name\", \"assembly\": \"\([^\"]*\)\".*/\1/p" "$source/manifest.json")
    if [ -z "$asm" ]; then
        echo "sample event $name (compiled $function) has no assembly entry in the manifest"; missing=1
    elif ! grep -q "^; Twin of $function\." "$source/$asm"; then
        echo "sample event $name (compiled $function) has no bytecode twin: $asm does not begin with \"; Twin of $function.\""
        missing=1
    fi
done <"$out/functions"
[ $missing = 0 ] || exit 1

run() { # form, then the environment's extra assignments
    form=$1; shift
    mkdir -p "$out/$form/save"
    env "$@" XDG_DATA_HOME="$out/$form/save" RUNNER_AUDIO_WAV="$out/$form.wav" RUNNER_FAKE_CLOCK=1 RUNNER_SEED=1 RUNNER_FRAMES="$frames" \
        RUNNER_SCREEN=1920x1080 RUNNER_GPU=capture RUNNER_CAPTURE="$out/$form:1,45,120,200,259" \
        GALLIUM_DRIVER=llvmpipe LIBGL_ALWAYS_SOFTWARE=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
        "$game" -game "$data/data.win" >"$out/$form.txt" 2>&1
    grep -v -i -E 'compiled|bytecode' "$out/$form.txt" >"$out/$form.all"
    # Loopback connections complete in real time, whatever the fake clock
    # says, and other runs on the machine may hold the first ports tried:
    # the socket layer's own lines are left out, and the sample's WebSocket
    # line must be there in both, in any place among the rest.
    grep -v -E '^(Client\(|Socket\(|Setting SO_REUSEADDR)|bind port|Sample: websocket' "$out/$form.all" >"$out/$form.kept"
    grep -E 'Sample: websocket' "$out/$form.all" >>"$out/$form.kept"
}
run compiled RUNNER_BYTECODE=0
run bytecode RUNNER_BYTECODE=1
if ! grep -q "clock 1 wakes" "$out/compiled.kept"; then
    echo "the compiled sample did not run"; cat "$out/compiled.txt"; exit 1
fi
if ! diff "$out/compiled.kept" "$out/bytecode.kept"; then
    echo "the bytecode sample prints differently from the compiled one (< compiled, > bytecode)"; exit 1
fi
for frame in "$out"/compiled/frame-*.png; do
    [ -f "$frame" ] || continue
    twin="$out/bytecode/$(basename "$frame")"
    if [ ! -f "$twin" ]; then
        echo "the bytecode sample drew no $(basename "$frame")"; exit 1
    fi
    if ! "$pngdiff" "$frame" "$twin" "$out/diff.png"; then
        kept="${TMPDIR:-/tmp}/sample-bytecode-$(basename "$frame")"
        cp "$twin" "$kept"
        echo "the bytecode sample draws $(basename "$frame") differently; its frame kept as $kept"; exit 1
    fi
done
echo "compiled and bytecode samples agree: $(wc -l <"$out/compiled.kept") lines, $(ls "$out"/compiled/frame-*.png 2>/dev/null | wc -l) frames"
