#!/usr/bin/env bash
# Builds rotbench with ThreadSanitizer in build-tsan/ and runs the tuned engine on several thread
# counts under it: the tests labelled threads, verify with the tuned engine on every CPU, and
# renders of every algorithm at several angles on 2, 3, 7 and all threads, each compared byte
# for byte with the plain engine's. Fails on any failed run and on any ThreadSanitizer report
# (each report also ends its program with status 66, which no run expects).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/runs.sh
RUNS_JOBS=$(nproc)
[ "$RUNS_JOBS" -le 8 ] || RUNS_JOBS=8

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROTBENCH_TSAN=ON >/dev/null
RUNS_DIR=$PWD/build-tsan/logs
rm -rf "$RUNS_DIR"
mkdir -p "$RUNS_DIR"
if ! cmake --build build-tsan -j "$RUNS_JOBS" --target rotbench-cli thread_tests >"$RUNS_DIR/build.log" 2>&1; then
  grep -E -A 5 'error|Error' "$RUNS_DIR/build.log" | head -n 60
  echo "tsan: the build FAILED" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
report='WARNING: ThreadSanitizer|ERROR: ThreadSanitizer'

status=0
ctest --test-dir build-tsan -L threads --no-tests=error -j "$RUNS_JOBS" --output-on-failure \
  >"$RUNS_DIR/ctest.log" 2>&1 || status=$?
grep -E '(tests passed|Total Test time)' "$RUNS_DIR/ctest.log" || true
if [ "$status" -ne 0 ] || grep -Eq "$report" "$RUNS_DIR/ctest.log"; then
  grep -E -B 2 -A 30 "$report|\(Failed\)|tests failed" "$RUNS_DIR/ctest.log" | head -n 80
  echo "tsan: the tests labelled threads FAILED" >&2
  status=1
fi

cli=build-tsan/rotbench-cli
runs_start verify-tuned-all 0 "$cli" verify --engine tuned --threads all
angles=0,1,45,91,180,269,359
# One algorithm's renders: the plain engine's, then the tuned engine's at each thread count, which
# must be the same files.
renders() {
  local algo=$1 dir=$work/algo-$1 threads a
  mkdir "$dir"
  "$cli" render --algo "$algo" --angle "$angles" --output "$dir/plain-%d.raw" || return
  for threads in 2 3 7 all; do
    "$cli" render --algo "$algo" --angle "$angles" --engine tuned --threads "$threads" \
      --output "$dir/tuned-$threads-%d.raw" || return
    for a in ${angles//,/ }; do
      cmp "$dir/plain-$a.raw" "$dir/tuned-$threads-$a.raw" ||
        { echo "algo $algo at $a degrees on $threads threads differs from plain"; return 1; }
    done
  done
  rm -rf "$dir"
}
for algo in 0 1 2 3 4 5 6 7 8 9 10; do runs_start "render-algo-$algo" 0 renders "$algo"; done

runs_check "$report" || status=1
if [ "$status" -ne 0 ]; then
  echo "tsan: FAILED" >&2
  exit 1
fi
echo "tsan: no ThreadSanitizer report (tests labelled threads, verify, renders of 11 algorithms on 2, 3, 7 and all threads)"
