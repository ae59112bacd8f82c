#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs every test. Window tests start their own Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
bash scripts/fuzz.sh 60
ctest --test-dir build --output-on-failure -j "$(nproc)"
./build/rotbench-cli verify
