#!/bin/sh
# check_profile_sections.sh GAME DEBUGDATA RECORD: plays RECORD (a raid with
# landings, fights and deaths) on the debug data file with "-profiledump"
# and checks the report names every section the step, the collisions and
# the drawing open: a section nobody pushes is missing from the report.
set -u
game=$1 data=$2 record=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# A later launch: the opening is marked as seen, so the raid starts at once.
mkdir -p "$out/save/Driftling"
printf '[a]\nstart="1.000000"\ntitle="1.000000"\n' >"$out/save/Driftling/playerexperience.ini"
XDG_DATA_HOME="$out/save" RUNNER_AUDIO_WAV="$out/audio.wav" \
    "$game" -game "$data" -playback "$record" -profiledump "$out/profile.txt" 1 >"$out/log.txt" 2>&1
status=$?
if [ $status -ne 0 ]; then
    echo "the run ended with status $status"; tail -20 "$out/log.txt"; exit 1
fi
if [ ! -s "$out/profile.txt" ]; then
    echo "no profile report was written"; tail -20 "$out/log.txt"; exit 1
fi
missing=0
for section in HandleStep HandleCollision Collision_Instance Compute_BoundingBox PreciseCollision \
    DrawRoom DrawTheRoom SpriteDraw SpriteDrawSimple Start_Frame End_Frame; do
    if ! grep -q "^\[$section\] " "$out/profile.txt"; then
        echo "the report lists no [$section]"; missing=1
    fi
done
if [ $missing -ne 0 ]; then cat "$out/profile.txt"; exit 1; fi
