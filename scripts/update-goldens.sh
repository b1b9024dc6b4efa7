#!/bin/sh
# Redraws the golden frames of tests/golden/ on this machine's Mesa
# (llvmpipe) and notes its version beside them. Review the new images
# (tools/pngdiff old.png new.png diff.png) before committing them.
set -eu
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-goldens}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRUNNER_BENCH=OFF >/dev/null
ninja -C "$build" render_tests layers_tests pngdiff
RUNNER_UPDATE_GOLDENS=1 GALLIUM_DRIVER=llvmpipe SDL_VIDEODRIVER=offscreen \
    "$build/render_tests" --gtest_filter='*Golden.*'
RUNNER_UPDATE_GOLDENS=1 GALLIUM_DRIVER=llvmpipe SDL_VIDEODRIVER=offscreen \
    "$build/layers_tests" --gtest_filter='Golden.*'
echo "goldens written to tests/golden/ ($(cat tests/golden/MESA_VERSION))"
