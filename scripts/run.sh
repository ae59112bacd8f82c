#!/usr/bin/env bash
# The README's run command: sets up a fresh Debian machine, builds, and opens the window program
# on the test pattern; arguments go to it (an image path, -w WxH, -f). The window needs an X
# display that answers: DISPLAY set is not enough (a stale one hangs or fails), and with none SDL
# falls back to a terminal driver that cannot open the window. Without one it says so and runs
# the headless companion's benchmark instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
if [ -z "${DISPLAY:-}" ]; then
  why="DISPLAY is not set"
elif ! timeout 5 xdpyinfo >/dev/null 2>&1; then
  why="the display $DISPLAY does not answer"
else
  why=""
fi
if [ -n "$why" ]; then
  echo "No display ($why): running the headless benchmark, rotbench-cli bench, instead of the window."
  exec "$root/build/rotbench-cli" bench
fi
# From the caller's directory, so a relative image path names the file the user means.
exec "$root/build/rotbench" "$@"
