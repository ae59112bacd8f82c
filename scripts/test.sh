#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs every test: the fuzzer, the unit, window and
# soak tests (each window test starts its own Xvfb), the exactness tests built with other flags,
# valgrind over the companion, and the sanitizer builds' tests (address and undefined behaviour,
# then threads).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
bash scripts/fuzz.sh 60
ctest --test-dir build --output-on-failure -j "$(nproc)" --no-tests=error -LE valgrind
grep -h '^soak:' build/Testing/Temporary/LastTest.log || echo 'soak: no figures in the test log'
./build/rotbench-cli verify
bash scripts/check-flags.sh -march=native
bash scripts/valgrind.sh
bash scripts/sanitize.sh
bash scripts/tsan.sh
