#!/bin/sh
# check_websocket_loopback.sh GAME DATADIR: runs the sample to its echo over
# a WebSocket, in its compiled form and in its bytecode twin, with
# RUNNER_NET_LOOPBACK unset, and checks from the bind calls that its echo
# server listens on 127.0.0.1 only: an echo needs no one else on the network.
# Exit 77 (skipped) without strace, when tracing is not allowed, or when no
# room could run. Nothing is rasterised (RUNNER_GPU=null).
set -u
game=$1 data=$2
if ! command -v strace >/dev/null 2>&1; then
    echo "strace is not installed"; exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! strace -qq -o "$out/probe.txt" true 2>/dev/null; then
    echo "tracing is not allowed here"; exit 77
fi
# Where strace can, the game stops only at its bind calls, not at every call.
filter=""
if strace -f --seccomp-bpf -qq -o "$out/probe.txt" true 2>/dev/null; then
    filter=--seccomp-bpf
fi
status=0
for form in compiled bytecode; do
    bytecode=0
    [ "$form" = bytecode ] && bytecode=1
    mkdir -p "$out/$form/save"
    env -u RUNNER_NET_LOOPBACK XDG_DATA_HOME="$out/$form/save" RUNNER_FAKE_CLOCK=1 RUNNER_FRAMES=1000 RUNNER_GPU=null \
        RUNNER_BYTECODE=$bytecode SDL_AUDIODRIVER=dummy \
        strace -f $filter -qq -e trace=bind -o "$out/$form/trace.txt" \
        "$game" -game "$data/data.win" >"$out/$form/log.txt" 2>&1
    if grep -q "No room to run" "$out/$form/log.txt"; then
        echo "$form: no room could run"; exit 77
    fi
    if ! grep -q "Sample: websocket: 5 bytes back" "$out/$form/log.txt"; then
        echo "$form: the echo did not come back"; cat "$out/$form/log.txt"; status=1; continue
    fi
    # Every listening bind of the run (the echo server is its one server).
    binds=$(grep -E 'bind\(.*sin6?_port=htons\(' "$out/$form/trace.txt")
    if [ -z "$binds" ]; then
        echo "$form: no bind of the echo server was seen"; cat "$out/$form/trace.txt"; status=1; continue
    fi
    if printf '%s\n' "$binds" | grep -v 'sin_addr=inet_addr("127.0.0.1")' | grep -q .; then
        echo "$form: the echo server listens beyond loopback:"; printf '%s\n' "$binds"; status=1; continue
    fi
    echo "$form: the echo server listens on 127.0.0.1 only"
done
exit $status
