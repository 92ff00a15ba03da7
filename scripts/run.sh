#!/usr/bin/env bash
# Sets up what is missing, builds, starts the bundled server on loopback and then the client.
# With a display the window runs until Escape; without one the client runs on a virtual display,
# a screenshot of its window is saved, and it is ended with Escape a few seconds later.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

run=build/release/run
server=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    return 0
}
trap cleanup EXIT
"$run/bin/ombrix-server" --bind 127.0.0.1 --port 7531 --verbose &
server=$!
sleep 0.2

if [ -n "${DISPLAY:-}" ]; then
    (cd "$run/bin" && ./ombrix)
    exit 0
fi

shot="$PWD/ombrix-screenshot.png"
tests/support/with-xvfb 1024x768 -- bash -c '
    cd "$1/bin" && ./ombrix & client=$!
    sleep 6
    id=$(xwininfo -name Ombrix | sed -n "s/.*Window id: \(0x[0-9a-f]*\).*/\1/p")
    import -window "$id" "$2"
    xdotool key Escape
    wait $client' _ "$run" "$shot"
echo "Screenshot of the window: $shot"
