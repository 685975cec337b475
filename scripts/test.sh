#!/usr/bin/env bash
# Builds everything and runs every test on Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

dtmf_install_missing
dtmf_build default
QT_QPA_PLATFORM=offscreen ctest --preset default
