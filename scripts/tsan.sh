#!/usr/bin/env bash
# Builds rotbench with ThreadSanitizer in build-tsan/ and runs the tuned engine on several thread
# counts under it: the tests labelled threads (the pool, and the tuned engine against the plain one
# for every algorithm on 1, 2, 3, 7 and all threads, the pool kept across each algorithm's steps),
# and the companion's renders of every algorithm on all threads, each compared byte for byte with
# the plain engine's, at the angles that reach every code path (0, 1, 44-46, 89-91, 179-181,
# 269-271, 359) and five others drawn from a seed it prints (ROTBENCH_SWEEP_SEED=N repeats them),
# and the example kernel's on all threads against its one-call renders:
# a race does not depend on the angle's value once its path runs. Fails on any failed run and on
# any ThreadSanitizer report (each report also ends its program with status 66, which no run
# expects). Line tables (-g1) are all a report's stack needs.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DROTBENCH_TSAN=ON >/dev/null
logs=$PWD/build-tsan/logs
rm -rf "$logs"
mkdir -p "$logs"
if ! cmake --build build-tsan -j "$jobs" --target rotbench-cli thread_tests nearest_kernel >"$logs/build.log" 2>&1; then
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
export ROTBENCH_SWEEP_SEED=${ROTBENCH_SWEEP_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
angles=$(awk -v seed="$ROTBENCH_SWEEP_SEED" 'BEGIN {
  split("0 1 44 45 46 89 90 91 179 180 181 269 270 271 359", fixed, " ")
  for (k = 1; k <= 15; k++) { taken[fixed[k]] = 1; list = list (list == "" ? "" : ",") fixed[k] }
  srand(seed % 2147483647)
  for (n = 0; n < 5;) { a = int(rand() * 360); if (!(a in taken)) { taken[a] = 1; list = list "," a; n++ } }
  print list }')
echo "tsan: renders at $angles degrees (the last five from seed $ROTBENCH_SWEEP_SEED; ROTBENCH_SWEEP_SEED=$ROTBENCH_SWEEP_SEED repeats them)"
# One algorithm's renders: the plain engine's, then the tuned engine's on all threads, which must
# be the same files (the other thread counts are the tests' above).
renders() {
  local algo=$1 dir=$work/algo-$1 a
  mkdir "$dir"
  "$cli" render --algo "$algo" --angle "$angles" --output "$dir/plain-%d.raw" || return
  "$cli" render --algo "$algo" --angle "$angles" --engine tuned --threads all --output "$dir/tuned-%d.raw" || return
  for a in ${angles//,/ }; do
    cmp "$dir/plain-$a.raw" "$dir/tuned-$a.raw" || { echo "algo $algo at $a degrees on all threads differs from plain"; return 1; }
  done
  rm -rf "$dir"
}
# The algorithms' renders, $jobs side by side (each render's tuned runs use every CPU), each with
# its log; each must end with status 0 and report nothing.
algos=(0 1 2 3 4 5 6 7 8 9 10)
for ((first = 0; first < ${#algos[@]}; first += jobs)); do
  pids=()
  for algo in "${algos[@]:first:jobs}"; do
    renders "$algo" >"$logs/render-algo-$algo.log" 2>&1 &
    pids+=($!)
  done
  for k in "${!pids[@]}"; do
    algo=${algos[first + k]} run=0
    wait "${pids[$k]}" || run=$?
    if [ "$run" -ne 0 ] || grep -Eq "$report" "$logs/render-algo-$algo.log"; then
      echo "--- render-algo-$algo: status $run ---"
      tail -n 40 "$logs/render-algo-$algo.log"
      status=1
    fi
  done
done
# A kernel of the user's, its rows split over every CPU's band (the pool's workers call into the
# module, the watchdog times each call from its own thread), against the same kernel in one call.
kernel=build-tsan/examples/nearest_kernel.so
if ! { "$cli" render --kernel "$kernel" --angle "$angles" --output "$work/kernel-one-%d.raw" &&
       "$cli" render --kernel "$kernel" --angle "$angles" --threads all \
         --output "$work/kernel-all-%d.raw"; } >"$logs/render-kernel.log" 2>&1 ||
   grep -Eq "$report" "$logs/render-kernel.log"; then
  echo "--- render-kernel ---"
  tail -n 40 "$logs/render-kernel.log"
  status=1
else
  for a in ${angles//,/ }; do
    cmp "$work/kernel-one-$a.raw" "$work/kernel-all-$a.raw" ||
      { echo "the kernel at $a degrees on all threads differs from one call"; status=1; }
  done
fi
if [ "$status" -ne 0 ]; then
  echo "tsan: FAILED" >&2
  exit 1
fi
echo "tsan: no ThreadSanitizer report (tests labelled threads, renders of 11 algorithms and of a kernel on all threads)"
