#!/usr/bin/env bash
# Runs the whole test suite of a build directory (default: build) with a display.
set -euo pipefail
build_dir=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/with_display.sh" ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
