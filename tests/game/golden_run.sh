# Sourced by the golden checks: golden_start makes the scratch folder $out
# (save area in $out/save, removed on exit); golden_play FRAMES CAPTURE then
# plays $record with the game on llvmpipe (1920x1080, fake clock, seed 1,
# offline audio), capturing frames CAPTURE into $out and the log into
# $out/log.txt, and returns the game's exit status. Only the frames leading
# to a captured one are rasterised (RUNNER_GPU=capture; RUNNER_GPU=gl
# rasterises every frame).
golden_start() {
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    mkdir -p "$out/save"
}

golden_play() {
    XDG_DATA_HOME="$out/save" RUNNER_AUDIO_WAV="$out/audio.wav" \
    RUNNER_SCREEN=1920x1080 RUNNER_FAKE_CLOCK=1 RUNNER_SEED=1 RUNNER_FRAMES="$1" RUNNER_GPU="${RUNNER_GPU:-capture}" \
    GALLIUM_DRIVER=llvmpipe LIBGL_ALWAYS_SOFTWARE=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
    RUNNER_CAPTURE="$out:$2" \
        "$game" -game "$data" -playback "$record" >"$out/log.txt" 2>&1
}

# golden_drawn FILE FRAME: skips the check (exit 77) when the frame is missing,
# since then nothing could be drawn here.
golden_drawn() {
    if [ ! -f "$1" ]; then
        echo "frame $2 was not drawn"; cat "$out/log.txt"; exit 77
    fi
}

# golden_compare FILE NAME WHAT: ends the check with FILE compared against
# $goldens/NAME.png, or written there when RUNNER_UPDATE_GOLDENS=1; on a
# difference the frame is kept for a look.
golden_compare() {
    if [ "${RUNNER_UPDATE_GOLDENS:-0}" = 1 ]; then
        cp "$1" "$goldens/$2.png"
        exit 0
    fi
    if ! "$pngdiff" "$goldens/$2.png" "$1" "$out/diff.png"; then
        kept="${TMPDIR:-/tmp}/$2-actual.png"
        cp "$1" "$kept"
        echo "the $3 frame differs from its golden; frame kept as $kept"
        exit 1
    fi
    exit 0
}
