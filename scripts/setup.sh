# Sourced by run.sh and test.sh: installs the Debian packages the build needs, once.
# shellcheck shell=bash

DTMF_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-serialport-dev fonts-liberation2)
# The receiver test renders its report in a headless browser; its window's screenshot test
# runs under Xvfb (xvfb-run) and takes the screen with ImageMagick's import; the data sheet's
# PDF is read back with poppler-utils' pdfinfo and pdftotext.
DTMF_RECEIVER_PACKAGES=(chromium xvfb xauth imagemagick poppler-utils)
# The tone generator plays through Qt Multimedia; its tests use a headless PulseAudio
# server and an independent DTMF decoder.
DTMF_AUDIO_PACKAGES=(qt6-multimedia-dev pulseaudio pulseaudio-utils multimon-ng)
# The simulated board's listening receiver: PulseAudio's own API for monitors, and spandsp.
DTMF_SIM_PACKAGES=(libpulse-dev libspandsp-dev)
# Impairments: recordings at any rate are resampled by libsamplerate; talk-off and talk-down play
# the recorded speakers of codec2-examples, and synthetic voices by espeak-ng.
DTMF_IMPAIRMENT_PACKAGES=(libsamplerate0-dev codec2-examples espeak-ng)

dtmf_install_missing() {
    local missing=() pkg
    for pkg in "${DTMF_PACKAGES[@]}" "${DTMF_AUDIO_PACKAGES[@]}" "${DTMF_SIM_PACKAGES[@]}" "${DTMF_RECEIVER_PACKAGES[@]}" "${DTMF_IMPAIRMENT_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Need root (or sudo) to install: ${missing[*]}" >&2; return 1; }
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

dtmf_build() {
    local preset=$1
    cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"
}

# The Windows leg (scripts/windows.sh): the cross compilers, wine, the installer compiler, and
# for the audio tests a PulseAudio server that wine plays into (GStreamer converts wine's formats).
DTMF_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 wine nsis zip
                       qt6-base-dev-tools pulseaudio pulseaudio-utils gstreamer1.0-plugins-base sox multimon-ng)
