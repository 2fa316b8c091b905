#!/usr/bin/env bash
# Runs the benchmark on the default model of a build directory (default: build) with every
# renderer's program files. With a display it opens the window (Escape ends it); without
# one it draws off-screen (no X server needed) for a fixed number of frames and prints the
# titles. Further arguments go to velgo after the defaults, so they can override them.
set -euo pipefail
build_dir=${1:-build}
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

args=(
  -f "$build_dir/models/default.tsm"
  -vp "$build_dir/shaders/arb"
  -vsa "$root/shaders/deform_attributes.vert"
  -vst "$root/shaders/deform_textures.vert"
)
if ! { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }; then
  # Nobody can press Escape without a window: end after a few seconds of frames.
  args+=(--off-screen --frames 300 --print-title)
fi
exec "$build_dir/velgo" "${args[@]}" "$@"
