#!/usr/bin/env bash
# Configures and builds rotbench in build/ (Release). Extra arguments go to cmake.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build build -j "$jobs"
