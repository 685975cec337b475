#!/usr/bin/env bash
# Builds everything and runs every test on Qt's offscreen platform: once in the
# normal build, once under AddressSanitizer and UndefinedBehaviorSanitizer. The
# sanitizer build leaves the long closed-loop groups (label "slow": maps, impairments,
# spandsp) to the normal build; their engine code runs under it in the faster tests.
# The test programs run side by side, one per core: each starts its own sound server and
# boards; those that cannot share are kept apart in tests/CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

dtmf_install_missing
dtmf_build default
QT_QPA_PLATFORM=offscreen ctest --preset default --parallel "$(nproc)"
dtmf_build asan
QT_QPA_PLATFORM=offscreen ctest --preset asan --label-exclude slow --parallel "$(nproc)"
