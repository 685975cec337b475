#!/usr/bin/env bash
# Builds the Debian package from build/default (after scripts/test.sh built it)
# and checks that it holds the programs, the desktop entry and the icon.
set -euo pipefail
cd "$(dirname "$0")/.."

# cpack's DEB generator needs dpkg-deb (dpkg) and file; desktop-file-validate checks the entry.
need=()
command -v dpkg-deb >/dev/null || need+=(dpkg)
command -v file >/dev/null || need+=(file)
command -v desktop-file-validate >/dev/null || need+=(desktop-file-utils)
if [ ${#need[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${need[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

desktop-file-validate packaging/dtmf-hardware-test.desktop packaging/dtmf-receiver-test.desktop
xmllint=$(command -v xmllint || true)
[ -z "$xmllint" ] || "$xmllint" --noout packaging/dtmf-hardware-test.svg packaging/dtmf-receiver-test.svg

cmake --preset default >/dev/null
cmake --build --preset default
rm -f build/default/dtmf-hardware-test_*.deb
(cd build/default && cpack -G DEB >/dev/null)

deb=$(ls build/default/dtmf-hardware-test_*.deb)
echo "Built $deb"
contents=$(dpkg-deb -c "$deb")
status=0
for path in \
    ./usr/bin/dtmf-hardware-test \
    ./usr/bin/dtmf-receiver-test \
    ./usr/bin/dtmf-rig \
    ./usr/bin/gpio-board-sim \
    ./usr/lib/dtmf-hardware-test/dtmfrigaudio.so \
    ./usr/share/applications/dtmf-hardware-test.desktop \
    ./usr/share/applications/dtmf-receiver-test.desktop \
    ./usr/share/icons/hicolor/scalable/apps/dtmf-hardware-test.svg \
    ./usr/share/icons/hicolor/scalable/apps/dtmf-receiver-test.svg; do
    if grep -q " $path\$" <<<"$contents"; then
        echo "  has $path"
    else
        echo "  MISSING $path" >&2
        status=1
    fi
done
dpkg-deb -f "$deb" Package Version Depends Recommends
echo

# The packaged programs report the version project() declares, which is the package's too,
# with no display at all.
want=$(dpkg-deb -f "$deb" Version)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for prog in dtmf-hardware-test dtmf-receiver-test dtmf-rig gpio-board-sim; do
    got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$unpacked/usr/bin/$prog" --version)
    if [ "$got" = "$prog $want" ]; then
        echo "  $prog --version: $got"
    else
        echo "  $prog --version printed '$got', expected '$prog $want'" >&2
        status=1
    fi
done
# dtmf-rig finds its audio subcommands where the package put them.
if env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$unpacked/usr/bin/dtmf-rig" play --help >/dev/null; then
    echo "  dtmf-rig play --help: found the audio module"
else
    echo "  dtmf-rig play --help failed: no audio module" >&2
    status=1
fi
exit $status
