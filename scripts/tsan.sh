#!/usr/bin/env bash
# Builds rotbench with ThreadSanitizer in build-tsan/ and runs the tuned engine on several thread
# counts under it: the tests labelled threads, verify with the tuned engine on every CPU, and
# renders of every algorithm at several angles on 2, 3, 7 and all threads, each compared byte
# for byte with the plain engine's. Fails on any failed run and on any ThreadSanitizer report
# (each report also ends its program with status 66, which no run expects).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROTBENCH_TSAN=ON >/dev/null
logs=$PWD/build-tsan/logs
rm -rf "$logs"
mkdir -p "$logs"
if ! cmake --build build-tsan -j "$jobs" --target rotbench-cli thread_tests >"$logs/build.log" 2>&1; then
  grep -E -A 5 'error|Error' "$logs/build.log" | head -n 60
  echo "tsan: the build FAILED" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
report='WARNING: ThreadSanitizer|ERROR: ThreadSanitizer'

status=0
ctest --test-dir build-tsan -L threads --no-tests=error -j "$jobs" --output-on-failure \
  >"$logs/ctest.log" 2>&1 || status=$?
grep -E '(tests passed|Total Test time)' "$logs/ctest.log" || true
if [ "$status" -ne 0 ] || grep -Eq "$report" "$logs/ctest.log"; then
  grep -E -B 2 -A 30 "$report|\(Failed\)|tests failed" "$logs/ctest.log" | head -n 80
  echo "tsan: the tests labelled threads FAILED" >&2
  status=1
fi

cli=build-tsan/rotbench-cli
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
# The runs side by side, each with its log; each must end with status 0 and report nothing.
names=() pids=()
start() {
  local name=$1
  shift
  "$@" >"$logs/$name.log" 2>&1 &
  names+=("$name") pids+=($!)
}
start verify-tuned-all "$cli" verify --engine tuned --threads all
for algo in 0 1 2 3 4 5 6 7 8 9 10; do start "render-algo-$algo" renders "$algo"; done
for k in "${!pids[@]}"; do
  run=0
  wait "${pids[$k]}" || run=$?
  if [ "$run" -ne 0 ] || grep -Eq "$report" "$logs/${names[$k]}.log"; then
    echo "--- ${names[$k]}: status $run ---"
    tail -n 40 "$logs/${names[$k]}.log"
    status=1
  fi
done
if [ "$status" -ne 0 ]; then
  echo "tsan: FAILED" >&2
  exit 1
fi
echo "tsan: no ThreadSanitizer report (tests labelled threads, verify, renders of 11 algorithms on 2, 3, 7 and all threads)"
