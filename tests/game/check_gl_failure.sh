#!/bin/sh
# check_gl_failure.sh GAME DATA: on machines where no OpenGL 3.3 core
# context can be made (a driver that does not exist, no EGL vendor, an old
# GL version) the game ends with exit status 1 and one line on stderr that
# names what was tried, never a crash or a driver's abort.
set -u
game=$1 data=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=0
# A GL driver that fails to start leaks in its own code (it was never
# started to be stopped): leak reports would only speak of the driver.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
export ASAN_OPTIONS
for setting in GALLIUM_DRIVER=bogus __EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json MESA_GL_VERSION_OVERRIDE=2.1; do
    env "$setting" XDG_DATA_HOME="$out/save" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy RUNNER_FRAMES=1 \
        "$game" -game "$data" >"$out/stdout.txt" 2>"$out/stderr.txt"
    status=$?
    lines=$(wc -l <"$out/stderr.txt")
    if [ "$status" -ne 1 ]; then
        echo "$setting: exit status $status, expected 1"; failed=1
    fi
    if [ "$lines" -ne 1 ] || ! grep -q '^Graphics: no OpenGL 3.3 core context could be made (tried .*EGL without a surface)$' "$out/stderr.txt"; then
        echo "$setting: expected one line naming what was tried, got:"; cat "$out/stderr.txt"; failed=1
    fi
done
exit $failed
