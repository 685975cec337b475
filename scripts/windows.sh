#!/usr/bin/env bash
# The Windows leg on Linux: cross-builds the tree with the mingw-w64 Qt SDK, runs the Windows
# tests under wine against the simulated board (a Linux process, its terminal registered in a
# wine prefix of our own as COM7), builds the zip and the installer, and installs, starts and
# uninstalls the installer silently under wine.
#
# DTMF_QT_MINGW_TARBALL  the SDK's tarball (default ../shared/windows/qt-mingw-6.4.2.tar.xz)
# DTMF_QT_MINGW_DIR      an unpacked SDK to use instead (its qt-mingw/ folder)
# DTMF_WINDOWS_STEPS     which steps to run (default "build test package install")
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/setup.sh

steps=${DTMF_WINDOWS_STEPS:-build test package install}
build=$root/build/mingw
board_port=COM7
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

# --- wine: a prefix inside the build folder, never the user's own ------------------------
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
winpath() { echo "Z:${1//\//\\}"; }
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
export WINEPATH="$(winpath "$DTMF_QT_MINGW_DIR/bin");$(winpath "$gcc_runtime");$(winpath /usr/x86_64-w64-mingw32/lib)"
# Wine hands no QT_* variable to a Windows program; WINEQT_* arrive as QT_*.
export WINEQT_QPA_PLATFORM=offscreen
export WINEQT_FORCE_STDERR_LOGGING=1

tmp=$(mktemp -d)
board_pid=
pulse_pid=
cleanup() {
    [ -z "$board_pid" ] || { kill "$board_pid" 2>/dev/null; wait "$board_pid" 2>/dev/null || true; }
    [ -z "$pulse_pid" ] || { kill "$pulse_pid" 2>/dev/null; wait "$pulse_pid" 2>/dev/null || true; }
    [ ! -d "$WINEPREFIX" ] || "$wineserver" -k 2>/dev/null || true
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

if step test || step install; then
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        log "making the wine prefix"
        "$wine" wineboot --init >/dev/null 2>&1
    fi
    # The board's terminal behind a link that stays put, registered as COM7.
    board_link=$build/board-link
    "$wine" reg add 'HKLM\Software\Wine\Ports' /v "$board_port" /d "$board_link" /f >/dev/null 2>&1
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true

    build/default/bin/gpio-board-sim --version >/dev/null 2>&1 || {
        log "building the simulated board (Linux)"
        cmake --preset default >/dev/null && cmake --build --preset default --target gpio-board-sim
    }
    build/default/bin/gpio-board-sim --quiet --link "$board_link" --control 0 >"$tmp/board.out" 2>"$tmp/board.err" &
    board_pid=$!
    wait_for "$tmp/board.out" '^control ' || { cat "$tmp/board.err" >&2; exit 1; }
    export DTMF_BOARD_CONTROL=$(awk '/^control /{print $2}' "$tmp/board.out")
    export DTMF_BOARD_PORT=$board_port
fi

if step test; then
    log "tests under wine (board control on port $DTMF_BOARD_CONTROL, board on $board_port)"
    # One board program serves every test in turn.
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j1 --timeout 300
fi

log "done in $(( $(date +%s) - started )) s"
