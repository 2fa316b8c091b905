#!/usr/bin/env bash
# Runs a command with a working X display: the present one if it answers, otherwise a
# private Xvfb through xvfb-run. xvfb-run runs the command even when Xvfb failed to
# start, so the display is checked inside before the command runs.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 command [arguments...]" >&2
  exit 2
fi

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$@"
fi

if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "No X display answers and xvfb-run is not installed (run tools/install_dependencies.sh)." >&2
  exit 1
fi

exec xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  for i in 1 2 3 4 5 6 7 8 9 10; do
    xdpyinfo >/dev/null 2>&1 && exec "$@"
    sleep 0.5
  done
  echo "Xvfb did not start: display $DISPLAY does not answer." >&2
  exit 1
' with_display "$@"
