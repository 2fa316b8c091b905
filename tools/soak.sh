#!/usr/bin/env bash
# The long soak: the soak tests of a build directory with VELGO_SOAK_SCALE times their CI
# length (default 40: some 80,000 frames and 17,000 renderer selections in the scripted
# run, 12,000 selections with GL name checks in the test process), under a display.
#
#   tools/soak.sh [build dir=build] [scale=40]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
scale=${2:-40}
cmake --build "$build" --target velgo_soak_tests -j"$(nproc)"
export VELGO_SOAK_SCALE=$scale
exec "$root/tools/with_display.sh" "$build/tests/e2e/velgo_soak_tests"
