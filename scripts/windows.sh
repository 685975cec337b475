#!/usr/bin/env bash
# The Windows leg on Linux: cross-builds the tree with the mingw-w64 Qt SDK, runs the Windows
# tests under wine against the simulated board (a Linux process, its terminal registered in a
# wine prefix of our own as COM7), builds the zip and the installer, and installs, starts and
# uninstalls the installer silently under wine.
#
# DTMF_QT_MINGW_TARBALL  the SDK's tarball (default ../shared/windows/qt-mingw-6.4.2.tar.xz)
# DTMF_QT_MINGW_DIR      an unpacked SDK to use instead (its qt-mingw/ folder)
# DTMF_WINDOWS_STEPS     which steps to run (default "build test loop package install"; "loop" runs
#                        the receiver test closed loop: dtmf-rig.exe and the test window under wine
#                        playing into a Linux sound server that a Linux listening board hears; "bench" measures
#                        the monitor's cycles per second under wine beside the Linux build's)
# DTMF_WINDOWS_BENCH_SECONDS  how long each program monitors in the bench step (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/setup.sh

steps=${DTMF_WINDOWS_STEPS:-build test loop package install}
build=$root/build/mingw
board_port=COM7
# The listening board of the closed loop.
listen_port=COM8
export DTMF_BOARD_PORT=$board_port
# How long the board program and wine may take to come up.
readonly StartupPolls=200 PollSeconds=0.05

step() { [[ " $steps " == *" $1 "* ]]; }
log() { echo "== windows: $*"; }
started=$(date +%s)

dtmf_install_missing "${DTMF_WINDOWS_PACKAGES[@]}"

# The SDK: unpacked once into the build folder (the shared folder is read-only).
if [ -z "${DTMF_QT_MINGW_DIR:-}" ]; then
    tarball=${DTMF_QT_MINGW_TARBALL:-$root/../shared/windows/qt-mingw-6.4.2.tar.xz}
    [ -f "$tarball" ] || tarball=/work/shared/windows/qt-mingw-6.4.2.tar.xz
    sdk_parent=$root/build/qt-mingw-sdk
    if [ ! -x "$sdk_parent/qt-mingw/bin/qt-cmake" ]; then
        log "unpacking $tarball"
        rm -rf "$sdk_parent" && mkdir -p "$sdk_parent"
        tar -xJf "$tarball" -C "$sdk_parent"
    fi
    export DTMF_QT_MINGW_DIR=$sdk_parent/qt-mingw
fi

if step build; then
    log "cross build"
    cmake --preset mingw >/dev/null
    cmake --build --preset mingw
fi

# wine: a prefix inside the build folder, never the user's own.
source scripts/winenv.sh
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

tmp=$(mktemp -d)
board_pid=
listen_pid=
wineserver_pid=
pulse_pid=
cleanup() {
    [ -z "$board_pid" ] || { kill "$board_pid" 2>/dev/null; wait "$board_pid" 2>/dev/null || true; }
    [ -z "$listen_pid" ] || { kill "$listen_pid" 2>/dev/null; wait "$listen_pid" 2>/dev/null || true; }
    [ -z "$pulse_pid" ] || { kill "$pulse_pid" 2>/dev/null; wait "$pulse_pid" 2>/dev/null || true; }
    [ ! -d "$WINEPREFIX" ] || "$wineserver" -k 2>/dev/null || true
    [ -z "$wineserver_pid" ] || wait "$wineserver_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

wait_for() {   # wait_for FILE PATTERN
    for _ in $(seq "$StartupPolls"); do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep "$PollSeconds"
    done
    return 1
}

if step test || step loop || step install || step bench; then
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        log "making the wine prefix"
        "$wine" wineboot --init >/dev/null 2>&1
    fi
    # The board's terminal behind a link that stays put, registered as COM7.
    board_link=$build/board-link
    "$wine" reg add 'HKLM\Software\Wine\Ports' /v "$board_port" /d "$board_link" /f >/dev/null 2>&1
    listen_link=$build/listen-link
    "$wine" reg add 'HKLM\Software\Wine\Ports' /v "$listen_port" /d "$listen_link" /f >/dev/null 2>&1
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    # Our own wine server, in the foreground: started by wine itself it leads a session of its
    # own, a terminal it opens becomes its controlling one, and every unplug of the board sends
    # it a hang-up signal, which it answers with a dump of all its objects on our output.
    "$wineserver" -f -p >/dev/null 2>&1 &
    wineserver_pid=$!
    # Wine's services and desktop stay with a lasting server; started by a test, they would
    # keep its output open and ctest waiting. Started here, they write nowhere.
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1

    build/default/bin/gpio-board-sim --version >/dev/null 2>&1 || {
        log "building the simulated board (Linux)"
        cmake --preset default >/dev/null && cmake --build --preset default --target gpio-board-sim
    }
    build/default/bin/gpio-board-sim --quiet --link "$board_link" --control 0 >"$tmp/board.out" 2>"$tmp/board.err" &
    board_pid=$!
    wait_for "$tmp/board.out" '^control ' || { cat "$tmp/board.err" >&2; exit 1; }
    export DTMF_BOARD_CONTROL=$(awk '/^control /{print $2}' "$tmp/board.out")
fi

# A headless PulseAudio server with a null sink as the default output (a Linux process, found
# by wine and by the listening board through PULSE_SERVER); wine's mix format follows the sink.
start_pulse() {
    pulse_dir=$tmp/pulse
    mkdir -m 700 -p "$pulse_dir/runtime"
    HOME=$pulse_dir XDG_RUNTIME_DIR=$pulse_dir/runtime pulseaudio --daemonize=no --exit-idle-time=-1 \
        --system=false -n --log-level=error --log-target=stderr --disable-shm=true \
        --load="module-null-sink sink_name=dtmfwine rate=48000 channels=1 format=s16le norewinds=1" \
        --load="module-native-protocol-unix auth-anonymous=1 socket=$pulse_dir/native" 2>"$tmp/pulse.err" &
    pulse_pid=$!
    export PULSE_SERVER=unix:$pulse_dir/native
    for _ in $(seq "$StartupPolls"); do
        pactl info 2>/dev/null | grep -q 'Default Sink: dtmfwine' && break
        sleep "$PollSeconds"
    done
}
stop_pulse() {
    kill "$pulse_pid"; wait "$pulse_pid" 2>/dev/null || true
    pulse_pid=
    unset PULSE_SERVER
}

if step test; then
    log "tests under wine (board control on port $DTMF_BOARD_CONTROL, board on $board_port)"
    # One board program serves every test in turn.
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j1 --timeout 300
fi

if step test; then
    # The tone generator through wine's audio: a headless PulseAudio server with a null sink
    # (a Linux process, found by wine through PULSE_SERVER), its monitor recorded, the
    # recording decoded by multimon-ng. Wine's mix format follows the sink.
    log "dtmf-rig play under wine into PulseAudio"
    start_pulse
    parec -d dtmfwine.monitor --format=s16le --rate=48000 --channels=1 --latency-msec=10 >"$tmp/tones.raw" &
    parec_pid=$!
    symbols=159#D0
    "$wine" build/mingw/bin/dtmf-rig.exe play "$symbols" >"$tmp/play.out" 2>&1 \
        || { cat "$tmp/play.out" >&2; exit 1; }
    sleep 0.3
    kill "$parec_pid"; wait "$parec_pid" 2>/dev/null || true
    heard=$(sox -t raw -r 48000 -e signed -b 16 -c 1 "$tmp/tones.raw" -t raw -r 22050 - \
            | multimon-ng -q -c -a DTMF -t raw - 2>/dev/null | sed -n 's/^DTMF: //p' | tr -d '\n')
    stop_pulse
    [ "$heard" = "$symbols" ] || { echo "played $symbols under wine, heard '$heard'" >&2; cat "$tmp/play.out" >&2; exit 1; }
    log "played $symbols under wine, heard $heard ($(tr -d '\r' <"$tmp/play.out"))"
fi

if step loop; then
    # The receiver test closed loop: the Windows programs play through wine into the Linux
    # sound server; the Linux listening board (a receiver inside the standard) hears its
    # monitor and drives the pins the programs poll on COM8.
    log "receiver test closed loop under wine"
    start_pulse
    build/default/bin/gpio-board-sim --listen --receiver reference --accept-ms 34 --reject-ms 26 --bridge-ms 14 \
        --tolerance-pct 2.5 --twist-db +6,-10 --min-level-dbfs -45 --link "$listen_link" \
        >"$tmp/listen.out" 2>"$tmp/listen.err" &
    listen_pid=$!
    wait_for "$tmp/listen.err" 'listening to' || { cat "$tmp/listen.err" >&2; exit 1; }
    "$wine" build/mingw/bin/dtmf-rig.exe test --port "$listen_port" --suite quick --json 'C:\users\Public\loop.json' \
        >"$tmp/loop.out" 2>"$tmp/loop.err" || { cat "$tmp/loop.out" "$tmp/loop.err" >&2; exit 1; }
    passed=$(grep -c '"passed": true' "$WINEPREFIX/drive_c/users/Public/loop.json")
    # Sixteen vectors and the run: every one passed.
    [ "$passed" = 17 ] || { echo "dtmf-rig.exe test: $passed of 17 passed" >&2; cat "$tmp/loop.out" >&2; exit 1; }
    log "dtmf-rig.exe test --suite quick: all 16 vectors passed"
    # The window's own closed-loop tests, on the same board and sound server.
    DTMF_LOOP_PORT=$listen_port "$wine" build/mingw/bin/tst_testwindow.exe \
        quickSuiteFillsInAndSavesTheRigsReport stopKeepsTheRowsDone sweepDrawsItsPoints timingDrawsTheDiagram mapDrawsTheRegion \
        >"$tmp/window.out" 2>&1 || { cat "$tmp/window.out" >&2; exit 1; }
    grep -E '^(Totals|QINFO)' "$tmp/window.out" | tr -d '\r'
    kill "$listen_pid"; wait "$listen_pid" 2>/dev/null || true
    listen_pid=
    stop_pulse
fi

if step package; then
    log "zip and installer"
    rm -f "$build"/dtmf-hardware-test-*-win64.{zip,exe}
    (cd "$build" && cpack -G ZIP >/dev/null && cpack -G NSIS >/dev/null)
    ls -l "$build"/dtmf-hardware-test-*-win64.{zip,exe}
fi

# One request to the board's control channel; prints the reply's values.
board_request() {
    exec 9<>"/dev/tcp/127.0.0.1/$DTMF_BOARD_CONTROL"
    echo "$1" >&9
    local reply
    read -r -t 5 reply <&9
    exec 9>&-
    [[ "$reply" == ok* ]] || { echo "board control '$1': $reply" >&2; return 1; }
    echo "${reply#ok}"
}

if step install; then
    installer=$(ls "$build"/dtmf-hardware-test-*-win64.exe)
    program_dir="$WINEPREFIX/drive_c/Program Files/DTMF Hardware Test"
    start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/DTMF Hardware Test"
    log "installing $(basename "$installer") silently"
    "$wine" "$installer" /S
    [ -f "$program_dir/dtmf-hardware-test.exe" ] || { echo "not installed: $program_dir" >&2; exit 1; }
    [ -f "$start_menu/DTMF Hardware Test.lnk" ] || { echo "no Start-menu entry in $start_menu" >&2; exit 1; }
    [ -f "$start_menu/DTMF Receiver Test.lnk" ] || { echo "no receiver test entry in $start_menu" >&2; exit 1; }

    # The installed programs find everything they load in their own folder: no WINEPATH.
    installed_run() { WINEPATH= "$wine" "$program_dir/$1" "${@:2}"; }
    version=$(installed_run dtmf-hardware-test.exe --version 2>/dev/null | tr -d '\r')
    [[ "$version" == *"dtmf-hardware-test $(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt)"* ]] \
        || { echo "installed --version said: $version" >&2; exit 1; }
    receiver_version=$(installed_run dtmf-receiver-test.exe --version 2>/dev/null | tr -d '\r')
    [[ "$receiver_version" == *"dtmf-receiver-test "* ]] \
        || { echo "installed dtmf-receiver-test --version said: $receiver_version" >&2; exit 1; }
    board_request fresh >/dev/null
    installed_run dtmf-rig.exe monitor --port "$board_port" --seconds 1 >"$tmp/rig.out" 2>"$tmp/rig.err" \
        || { cat "$tmp/rig.err" >&2; exit 1; }
    received=$(board_request "commands 0")
    [[ "$received" == *":$(printf 'gpio reset' | od -An -tx1 | tr -d ' \n')"* ]] \
        || { echo "the board received no reset from the installed dtmf-rig: $received" >&2; cat "$tmp/rig.err" >&2; exit 1; }
    installed_run dtmf-rig.exe pins --port "$board_port" >"$tmp/pins.out" 2>&1 \
        || { cat "$tmp/pins.out" >&2; exit 1; }
    # The audio subcommands come from a module of their own, installed beside the program.
    installed_run dtmf-rig.exe play --wav 'C:\users\Public\tones.wav' 1 >"$tmp/wav.out" 2>&1 \
        || { cat "$tmp/wav.out" >&2; exit 1; }
    log "installed: $(echo "$version" | head -1); dtmf-rig reset the board and read pins $(tr -d '\r' <"$tmp/pins.out")"

    log "uninstalling"
    "$wine" "$program_dir/Uninstall.exe" /S
    # The uninstaller runs on from a copy of itself; give it a moment to finish.
    for _ in $(seq "$StartupPolls"); do
        [ ! -e "$program_dir/dtmf-hardware-test.exe" ] && [ ! -e "$start_menu" ] && break
        sleep "$PollSeconds"
    done
    if [ -e "$program_dir/dtmf-hardware-test.exe" ] || [ -e "$start_menu" ]; then
        echo "uninstall left files behind" >&2
        exit 1
    fi
fi

if step bench; then
    # The window's monitor and dtmf-rig's, each built for Linux and for Windows (under wine), one
    # after the other on the same board program for the same time. A cycle is one "gpio readall"
    # the board received, timed by the board's clock; the calls are the link's own count of its
    # calls into the system (Windows only).
    bench_seconds=${DTMF_WINDOWS_BENCH_SECONDS:-10}
    cmake --build --preset default --target dtmf-window-monitor dtmf-sampler-run dtmf-rig >/dev/null
    readall_hex=$(printf 'gpio readall' | od -An -tx1 | tr -d ' \n')
    # cycles, cycles per second and mean cycle in ms from a "commands 0" reply
    cycle_rate() {
        tr ' ' '\n' | awk -F: -v hex="$readall_hex" '$2 == hex { if (!n) first = $1; last = $1; n++ }
            END { if (n < 2) { print 0, 0, 0; exit } s = (last - first) / 1e9
                  printf "%d %.1f %.3f\n", n, (n - 1) / s, s * 1000 / (n - 1) }'
    }
    log "bench: each program monitors for $bench_seconds s"
    echo "| program | build | cycles | cycles/s | cycle ms | calls per cycle |"
    echo "|---|---|---|---|---|---|"
    declare -A rate
    for run in "dtmf-hardware-test linux" "dtmf-hardware-test windows" "dtmf-rig linux" "dtmf-rig windows"; do
        read -r program build <<<"$run"
        board_request fresh >/dev/null
        board_request clear >/dev/null
        case $program in
            dtmf-hardware-test) args=(--seconds "$bench_seconds") ;;
            dtmf-rig) args=(monitor --seconds "$bench_seconds") ;;
        esac
        exe=dtmf-window-monitor
        [ "$program" = dtmf-rig ] && exe=dtmf-rig
        if [ "$build" = linux ]; then
            QT_QPA_PLATFORM=offscreen "build/default/bin/$exe" "${args[@]}" --port "$board_link" >"$tmp/bench.out" 2>&1
        else
            "$wine" "build/mingw/bin/$exe.exe" "${args[@]}" --port "$board_port" >"$tmp/bench.out" 2>&1
        fi || { cat "$tmp/bench.out" >&2; exit 1; }
        read -r cycles per_s cycle_ms < <(board_request "commands 0" | cycle_rate)
        calls=$(sed -n 's/^system calls \([0-9]*\).*/\1/p' "$tmp/bench.out")
        per_cycle=
        [ -z "$calls" ] || [ "$calls" = 0 ] || [ "$cycles" = 0 ] || per_cycle=$(awk -v c="$calls" -v n="$cycles" 'BEGIN { printf "%.2f", c / n }')
        rate[$program/$build]=$per_s
        echo "| $program | $build | $cycles | $per_s | $cycle_ms | ${per_cycle:-} |"
    done
    # The fast sampler: readings as the program counted them (more than the board's log keeps).
    for build in linux windows; do
        if [ "$build" = linux ]; then
            build/default/bin/dtmf-sampler-run --seconds "$bench_seconds" --port "$board_link" >"$tmp/bench.out" 2>&1
        else
            "$wine" build/mingw/bin/dtmf-sampler-run.exe --seconds "$bench_seconds" --port "$board_port" >"$tmp/bench.out" 2>&1
        fi || { cat "$tmp/bench.out" >&2; exit 1; }
        read -r readings calls < <(sed -n 's/^readings \([0-9]*\) whole [0-9]* system calls \([0-9]*\).*/\1 \2/p' "$tmp/bench.out")
        read -r per_s cycle_ms per_cycle < <(awk -v n="$readings" -v c="$calls" -v s="$bench_seconds" \
            'BEGIN { printf "%.1f %.4f %s\n", n / s, s * 1000 / n, (c > 0 ? sprintf("%.2f", c / n) : "") }')
        rate[fast-sampler/$build]=$per_s
        echo "| fast sampler | $build | $readings | $per_s | $cycle_ms | ${per_cycle:-} |"
    done
    for program in dtmf-hardware-test dtmf-rig fast-sampler; do
        awk -v p="$program" -v w="${rate[$program/windows]}" -v l="${rate[$program/linux]}" \
            'BEGIN { if (l > 0) printf "%s: Windows under wine %.3f of the Linux build\n", p, w / l }'
    done
fi

log "done in $(( $(date +%s) - started )) s"
