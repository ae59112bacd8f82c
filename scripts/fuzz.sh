#!/usr/bin/env bash
# Fuzzes the PNG reader with libFuzzer for SECONDS (default 60), under AddressSanitizer and UBSan.
# Builds with clang in build-fuzz/, makes the seeds (the reader tests' table of files) in a fresh
# directory, and fails on any crash, sanitizer report, leak or out-of-memory. The input that
# failed is kept in build-fuzz/artifacts/, the whole log in build-fuzz/fuzz.log.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
seconds=${1:-60}
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DROTBENCH_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs" --target png_reader_fuzz png_seeds >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/seeds" "$work/corpus" build-fuzz/artifacts
build-fuzz/png_seeds "$work/seeds"
seeds=$(ls "$work/seeds" | wc -l)
if [ "$seeds" -eq 0 ]; then
  echo "fuzz: FAILED: png_seeds wrote no seeds" >&2
  exit 1
fi
echo "fuzzing the PNG reader for $seconds s from $seeds seeds"
# -close_fd_mask=2: libpng's message for each broken input stays out of the log; libFuzzer and
# the sanitizers keep reporting on a copy of stderr.
status=0
build-fuzz/fuzz/png_reader_fuzz -max_total_time="$seconds" -close_fd_mask=2 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/artifacts/ "$work/corpus" "$work/seeds" >build-fuzz/fuzz.log 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 60 build-fuzz/fuzz.log
  echo "fuzz: FAILED (status $status); the input is in build-fuzz/artifacts/" >&2
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb|stat::new_units_added)' build-fuzz/fuzz.log
echo "fuzz: no crash, leak or sanitizer report in $seconds s"
