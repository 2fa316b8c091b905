#!/usr/bin/env bash
# Runs a command with a working X display: the present one if it answers, otherwise a
# private Xvfb through xvfb-run. xvfb-run runs the command even when Xvfb failed to
# start, so the display is checked inside before the command runs. The display number is
# drawn at random and tried again when taken: `xvfb-run -a` can race with another run
# starting at the same moment and leave both commands on one server. -noreset: the server
# stays up between clients (by default it resets when its last client leaves and refuses
# the next one for a moment).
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

no_display=97  # the inner check's code: this display number did not give a server of ours
for attempt in 1 2 3 4 5 6; do
  number=$((100 + RANDOM % 800))
  set +e
  xvfb-run -n "$number" -s "-noreset -screen 0 1280x1024x24" bash -c '
    for i in $(seq 1 20); do
      xdpyinfo >/dev/null 2>&1 && exec "$@"
      sleep 0.25
    done
    exit '"$no_display"'
  ' with_display "$@"
  code=$?
  set -e
  [ "$code" -ne "$no_display" ] && exit "$code"
done
echo "Xvfb did not start: no display number answered after 6 tries." >&2
exit 1
