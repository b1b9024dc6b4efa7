#!/bin/sh
# Rewrites the golden listings (*.dis) of the programs beside this script
# from the disassembler. Usage: update-goldens.sh [build folder]
set -e
build=${1:-build-test}
VM_UPDATE_GOLDENS=1 "$build/vm_tests" --gtest_filter=Disassembly.ListingsMatchTheirGoldens
