# Sourced: the environment in which Windows programs of build/mingw run under wine, with the
# SDK in DTMF_QT_MINGW_DIR (default: where scripts/windows.sh unpacks it).
# shellcheck shell=bash
dtmf_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export DTMF_QT_MINGW_DIR=${DTMF_QT_MINGW_DIR:-$dtmf_root/build/qt-mingw-sdk/qt-mingw}
export WINEPREFIX=$dtmf_root/build/mingw/wineprefix
export WINEDEBUG=-all
# No Mono or Gecko prompts when the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
dtmf_winpath() { echo "Z:${1//\//\\}"; }
dtmf_gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name 2>/dev/null || echo /usr/lib/gcc/x86_64-w64-mingw32/12-posix/x)")
# Where the built (not installed) programs find Qt's DLLs and MinGW's runtime.
export WINEPATH="$(dtmf_winpath "$DTMF_QT_MINGW_DIR/bin");$(dtmf_winpath "$dtmf_gcc_runtime");$(dtmf_winpath /usr/x86_64-w64-mingw32/lib)"
# Wine hands no QT_* variable to a Windows program; WINEQT_* arrive as QT_*.
export WINEQT_QPA_PLATFORM=offscreen
# Qt Test writes to the debug channel when there is no console; this sends it to stdout.
export WINEQT_FORCE_STDERR_LOGGING=1
# The board the tests drive: COM7, its control channel given by DTMF_BOARD_CONTROL.
export DTMF_BOARD_PORT=${DTMF_BOARD_PORT:-COM7}
