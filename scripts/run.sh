#!/usr/bin/env bash
# Builds the tool and starts it: on PORT when given, otherwise on a simulated board.
# Usage: scripts/run.sh [PORT]      e.g. scripts/run.sh /dev/ttyACM0
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

port=${1:-}
[ "$port" = "--port" ] && port=${2:-}

dtmf_install_missing
dtmf_build default
bin=build/default/bin

if [ -n "$port" ]; then
    exec "$bin/dtmf-hardware-test" --port "$port"
fi

simdir=$(mktemp -d)
"$bin/gpio-board-sim" --link "$simdir/board" >"$simdir/sim.out" &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -rf "$simdir"' EXIT
for _ in $(seq 100); do
    [ -e "$simdir/board" ] && break
    kill -0 "$sim" 2>/dev/null || { echo "The simulated board did not start." >&2; exit 1; }
    sleep 0.05
done
echo "Simulated board on $(cat "$simdir/sim.out")"
"$bin/dtmf-hardware-test" --port "$simdir/board"
