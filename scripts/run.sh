#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs the benchmark (the test pattern unless
# options say otherwise). Arguments go to 'rotbench-cli bench', e.g. --quick or --format markdown.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
./build/rotbench-cli bench "$@"
