#!/usr/bin/env bash
# Fuzzes the PNG reader and the JSON reader (that compare reads bench results with) with
# libFuzzer for SECONDS (default 60) each, side by side, under AddressSanitizer and UBSan. Builds
# with clang in build-fuzz/, makes the seeds (the PNG reader tests' table of files, and a few bench
# results) in a fresh directory, and fails on any crash, sanitizer report, leak or out-of-memory.
# The input that failed is kept in build-fuzz/artifacts/, each target's log in build-fuzz/NAME.log.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
seconds=${1:-60}
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DROTBENCH_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs" --target png_reader_fuzz json_reader_fuzz png_seeds >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/png" "$work/png-corpus" "$work/json" "$work/json-corpus" build-fuzz/artifacts
build-fuzz/png_seeds "$work/png"
if [ "$(ls "$work/png" | wc -l)" -eq 0 ]; then
  echo "fuzz: FAILED: png_seeds wrote no seeds" >&2
  exit 1
fi
# Bench results as compare reads them: rows of each kind, a row without samples, odd numbers.
row='{"kind": "algorithm", "algo": 9, "name": "boundary(int, pre, unroll)", "engine": "tuned", "threads": 4, "samples": [100.5, 99.25, 1e3]}'
printf '{"tool": {"name": "rotbench-cli", "version": "1"}, "partial": false, "results": [%s, %s]}\n' "$row" \
  '{"kind": "peer", "algo": null, "name": "p\u00e9er \ud83d\ude00", "engine": null, "threads": 1, "samples": [5]}' >"$work/json/two-rows.json"
printf '{"tool": {"name": "rotbench-cli"}, "results": [{"kind": "ceiling", "name": "memcpy 4 MiB", "threads": 1, "samples": []}],\n "machine": {"load_average": {"start": [1.5, 2, 3], "end": [0, 0, 0]}}, "warnings": ["w"]}\n' >"$work/json/no-samples.json"
printf '[1, -0.5e-3, true, false, null, "\\t\\"", {"a": [[]]}]' >"$work/json/values.json"

# -close_fd_mask=2: libpng's message for each broken input stays out of the log;
# libFuzzer and the sanitizers keep reporting on a copy of stderr.
fuzz() {   # TARGET SEEDS: build-fuzz/fuzz/TARGET on $work/SEEDS, new inputs kept in $work/SEEDS-corpus
  local target=$1 seeds=$2
  build-fuzz/fuzz/"$target" -max_total_time="$seconds" -close_fd_mask=2 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/artifacts/ "$work/$seeds-corpus" "$work/$seeds" >build-fuzz/"$target".log 2>&1
}
echo "fuzzing the PNG reader and the JSON reader for $seconds s each, side by side"
fuzz png_reader_fuzz png &
png=$!
fuzz json_reader_fuzz json &
json=$!
failed=0
for target in png_reader_fuzz json_reader_fuzz; do
  if [ "$target" = png_reader_fuzz ]; then pid=$png; else pid=$json; fi
  status=0
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 60 build-fuzz/"$target".log
    echo "fuzz: $target FAILED (status $status); the input is in build-fuzz/artifacts/" >&2
    failed=1
    continue
  fi
  echo "$target:"
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb|stat::new_units_added)' build-fuzz/"$target".log
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzz: no crash, leak or sanitizer report in $seconds s"
