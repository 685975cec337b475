#!/usr/bin/env bash
# Several listening boards on one headless sound server, each with its own receiver settings, to
# try a run of several boards by hand:
#   scripts/sim-boards.sh "" "--twist-db +3,-10" "--tolerance-pct 4" ""
# starts four boards (the reference receiver, plus each argument's settings), prints the
# dtmf-rig command that tests all four, and serves them until Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."

StartupPolls=100      # of PollSeconds each: a board prints its terminal within 10 s
PollSeconds=0.1
[ $# -ge 1 ] || { echo "usage: $0 SETTINGS... (one argument per board, \"\" for the defaults)" >&2; exit 2; }

tmp=$(mktemp -d)
chmod 700 "$tmp"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export XDG_RUNTIME_DIR=$tmp HOME=$tmp
pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n --log-level=error --log-target=stderr \
    --load="module-null-sink sink_name=boards rate=48000 channels=1 format=s16le norewinds=1" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$tmp/native" &
pids+=($!)
export PULSE_SERVER=unix:$tmp/native

ports=()
for i in $(seq $#); do
    settings=${!i}
    # shellcheck disable=SC2086  # each board's settings are words
    build/default/bin/gpio-board-sim --listen --receiver reference $settings >"$tmp/board$i.out" 2>"$tmp/board$i.err" &
    pids+=($!)
    for _ in $(seq "$StartupPolls"); do
        [ -s "$tmp/board$i.out" ] && break
        sleep "$PollSeconds"
    done
    [ -s "$tmp/board$i.out" ] || { cat "$tmp/board$i.err" >&2; exit 1; }
    ports+=("$(head -n 1 "$tmp/board$i.out")")
done

command="PULSE_SERVER=$PULSE_SERVER build/default/bin/dtmf-rig test --suite quick"
for i in "${!ports[@]}"; do
    command+=" --port ${ports[$i]} --serial board-$((i + 1))"
done
echo "$command"
echo "(Ctrl-C ends the boards and the sound server)"
wait "${pids[0]}"
