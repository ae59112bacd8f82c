#!/usr/bin/env bash
# Builds rotbench with AddressSanitizer and UBSan (gcc, no recovery) in build-asan/ and runs
# under them the unit tests (verify among them, as the cli_verify test), render of every
# algorithm on both engines at the angles where the span and block reads come closest to the ends of their
# ranges, and render from PNG files. The window tests are left out: Mesa and Xlib leak at exit.
# Fails on any failed run and on any sanitizer report: every report also stops its program
# (status 134, which no run expects), AddressSanitizer's are kept in build-asan/reports/, and the
# logs are searched for reports besides.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/runs.sh
RUNS_JOBS=$(nproc)
[ "$RUNS_JOBS" -le 8 ] || RUNS_JOBS=8

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=gcc \
  -DCMAKE_CXX_COMPILER=g++ -DROTBENCH_SANITIZE=ON >/dev/null
reports=$PWD/build-asan/reports
RUNS_DIR=$PWD/build-asan/logs
rm -rf "$reports" "$RUNS_DIR"
mkdir -p "$reports" "$RUNS_DIR"
# Everything, so that no test is left unbuilt; gcc's false warnings inside <regex> under the
# sanitizers stay in the log.
if ! cmake --build build-asan -j "$RUNS_JOBS" >"$RUNS_DIR/build.log" 2>&1; then
  grep -E -A 5 'error|Error' "$RUNS_DIR/build.log" | head -n 60
  echo "sanitize: the build FAILED" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# UBSan's halt alone exits with status 1, which the companion also gives for a file it cannot
# use: abort_on_error makes every report end in SIGABRT. UBSan's reports go to standard error
# whatever log_path says, so only AddressSanitizer's (and the leak checker's) go to files.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:abort_on_error=1"
report='runtime error|ERROR: AddressSanitizer|ERROR: LeakSanitizer'

status=0
ctest --test-dir build-asan -j "$RUNS_JOBS" -LE 'window|soak' -E '_NOT_BUILT$' --output-on-failure \
  >"$RUNS_DIR/ctest.log" 2>&1 || status=$?
grep -E '(tests passed|Total Test time)' "$RUNS_DIR/ctest.log" || true
if [ "$status" -ne 0 ]; then
  grep -A 40 -E 'tests failed|\*\*\*Failed|\(Failed\)' "$RUNS_DIR/ctest.log" | tail -n 60
  echo "sanitize: unit tests FAILED" >&2
fi

cli=build-asan/rotbench-cli
angles=0,1,44-46,89-91,179-181,269-271,359
# One render call per algorithm and engine over all the angles; each must write its fifteen
# whole outputs. The tuned engine runs on three threads, so that its bands start mid-block.
sweep() {
  local algo=$1 engine=$2 dir=$work/algo-$1-$2
  mkdir "$dir"
  "$cli" render --algo "$algo" --angle "$angles" --engine "$engine" $([ "$engine" = plain ] || echo --threads 3) \
    --output "$dir/%03d.raw" || return
  local count
  count=$(find "$dir" -name '*.raw' -size 4194304c | wc -l)
  rm -rf "$dir"
  [ "$count" -eq 15 ] || { echo "render --algo $algo --engine $engine wrote $count whole outputs, not 15"; return 1; }
}
for engine in plain tuned; do
  for algo in 0 1 2 3 4 5 6 7 8 9 10; do runs_start "render-algo-$algo-$engine" 0 sweep "$algo" "$engine"; done
done

# A picture larger than the source both ways (cut to its bottom-left corner) through a span
# algorithm, and a smaller interlaced one with alpha (transparent black beyond it) through a
# block one, each written as PNG frames.
mkdir "$work/pictures" "$work/frames"
build-asan/png_seeds "$work/pictures"
picture_run() {
  runs_start "render-image-$1" 0 "$cli" render --algo "$2" --angle "$angles" \
    --image "$work/pictures/$1.png" --output "$work/frames/$1-%03d.png"
}
picture_run rgb-2000x1500 9
picture_run rgba-300x200-interlaced 0

runs_check "$report" || status=1
echo "sanitize: $(ls "$RUNS_DIR"/*.want | wc -l) render runs of 15 angles each (every algorithm on both engines, 2 PNG sources)"
if grep -Eq "$report" build-asan/Testing/Temporary/LastTest.log; then
  grep -E -B 2 -A 20 "$report" build-asan/Testing/Temporary/LastTest.log | head -n 80
  status=1
fi
if [ -n "$(ls "$reports")" ]; then
  for f in "$reports"/*; do echo "--- $f"; head -n 40 "$f"; done
  status=1
fi
if [ "$status" -ne 0 ]; then
  echo "sanitize: FAILED" >&2
  exit 1
fi
echo "sanitize: no sanitizer report"
