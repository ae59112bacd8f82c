#!/usr/bin/env bash
# The README's run command: sets up a fresh Debian machine, builds, and opens the window program
# on the test pattern; arguments go to it (an image path, -w WxH, -f). Without a display the
# window cannot open, so it says so and runs the headless companion instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
if [ -z "${DISPLAY:-}" ]; then
  echo "No display (DISPLAY is not set): running the headless benchmark, rotbench-cli bench, instead of the window."
  exec "$root/build/rotbench-cli" bench
fi
# From the caller's directory, so a relative image path names the file the user means.
exec "$root/build/rotbench" "$@"
