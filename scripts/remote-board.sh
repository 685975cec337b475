#!/usr/bin/env bash
# The Linux tests that drive the board most (Set/Clear/Flip and the fault table) once more, with
# the board out of process behind its control channel, as the Windows leg reaches it: so that a
# change to the channel cannot pass on Linux and fail only under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

StartupPolls=100      # of PollSeconds each: the board prints its control port within 10 s
PollSeconds=0.1

tmp=$(mktemp -d)
board_pid=
cleanup() {
    if [ -n "$board_pid" ]; then
        kill "$board_pid" 2>/dev/null || true
        wait "$board_pid" 2>/dev/null || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

link=$tmp/board-link
build/default/bin/gpio-board-sim --quiet --link "$link" --control 0 >"$tmp/board.out" 2>"$tmp/board.err" &
board_pid=$!
for _ in $(seq "$StartupPolls"); do
    grep -q '^control ' "$tmp/board.out" 2>/dev/null && break
    sleep "$PollSeconds"
done
grep -q '^control ' "$tmp/board.out" || { cat "$tmp/board.err" >&2; exit 1; }
export DTMF_BOARD_CONTROL=$(awk '/^control /{print $2}' "$tmp/board.out")
export DTMF_BOARD_PORT=$link
echo "remote board: control on port $DTMF_BOARD_CONTROL, terminal behind $link"
# One board program serves every test in turn.
QT_QPA_PLATFORM=offscreen ctest --preset default -R '^(tst_setclear|tst_faults)$' --output-on-failure -j1
