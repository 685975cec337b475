#!/usr/bin/env bash
# Builds everything and runs every test on Qt's offscreen platform: once in the
# normal build, once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

dtmf_install_missing
for preset in default asan; do
    dtmf_build "$preset"
    QT_QPA_PLATFORM=offscreen ctest --preset "$preset"
done
