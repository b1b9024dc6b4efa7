#!/bin/sh
# check_capture_steps.sh GAME DATADIR: the sample changes rooms once on its
# own; with every step of its run listed for capture (and one past the end),
# each step that drew is written under its own number, the room change's
# step is named as not drawn, and so is the step the run never reached.
# Exit 77 (skipped) when no frame could be drawn.
set -u
game=$1 data=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
frames=140
list=$(seq -s, 0 "$frames")
RUNNER_FAKE_CLOCK=1 RUNNER_SEED=1 RUNNER_FRAMES=$frames SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
RUNNER_CAPTURE="$out:$list" \
    "$game" -game "$data/data.win" >"$out/log.txt" 2>&1
[ -f "$out/frame-00000.png" ] || { echo "no frame was drawn"; cat "$out/log.txt"; exit 77; }
status=0
undrawn=$(grep -c '^Capture: frame [0-9]* was not drawn' "$out/log.txt")
if [ "$undrawn" -ne 1 ]; then
    echo "expected one step without a frame (the room change), found $undrawn"; status=1
fi
missing=$(sed -n 's/^Capture: frame \([0-9]*\) was not drawn.*/\1/p' "$out/log.txt")
step=0
while [ "$step" -lt "$frames" ]; do
    file=$(printf '%s/frame-%05d.png' "$out" "$step")
    if [ "$step" = "$missing" ]; then
        [ ! -f "$file" ] || { echo "step $step drew no frame but has a file"; status=1; }
    elif [ ! -f "$file" ]; then
        echo "step $step has no frame"; status=1
    fi
    step=$((step + 1))
done
if ! grep -q "^Capture: frame $frames was never drawn (the run ended after $frames frames)" "$out/log.txt"; then
    echo "the step past the end was not named"; status=1
fi
[ "$status" -eq 0 ] || cat "$out/log.txt"
exit $status
