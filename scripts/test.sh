#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs every test, each build directory built once,
# in four lanes:
#   main     the Release build in build/, then every test there but valgrind's (the unit, window
#            and soak tests; each window test starts its own Xvfb), then valgrind over the companion
#   asan     the AddressSanitizer and UBSan build's tests (scripts/sanitize.sh)
#   threads  the ThreadSanitizer build's runs (scripts/tsan.sh), then the exactness tests built
#            with -march=native (scripts/check-flags.sh)
#   fuzz     the PNG and JSON readers' fuzzers, 60 s each, side by side (scripts/fuzz.sh)
# With 6 CPUs or more the lanes run side by side, the CPUs shared out between them; with fewer,
# one after another. Each lane's output goes to build-logs/LANE.log: a lane that fails has the end
# of its log printed, and fails the script once every lane has ended. ROTBENCH_JOBS, when set,
# is the CPUs to share out instead of all of them.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bash scripts/install-deps.sh
started=$(date +%s)

cpus=${ROTBENCH_JOBS:-$(nproc)}
logs=$PWD/build-logs
rm -rf "$logs"
mkdir -p "$logs"

# A lane's later stages run even when an earlier one failed (but none without its build): one
# failure shows no other.
main_lane() {
  local status=0
  bash scripts/build.sh
  ctest --test-dir build --output-on-failure -j "$ROTBENCH_JOBS" --no-tests=error -LE valgrind || status=1
  grep -h '^soak:' build/Testing/Temporary/LastTest.log || echo 'soak: no figures in the test log'
  bash scripts/valgrind.sh || status=1
  return "$status"
}
asan_lane() { bash scripts/sanitize.sh; }
threads_lane() {
  local status=0
  bash scripts/tsan.sh || status=1
  bash scripts/check-flags.sh -march=native || status=1
  return "$status"
}
fuzz_lane() { bash scripts/fuzz.sh 60; }
export -f main_lane asan_lane threads_lane fuzz_lane

# The lanes' shares of the CPUs, in percent: the sanitizer build and its tests take longest, and
# keep the CPUs the shorter lanes leave when they end. One after another, the lane whose tests
# reach the most comes first, then the shorter of the sanitizer lanes, each saying how it ended
# as it ends.
lanes=(main threads asan fuzz)
shares=(30 30 60 15)
parallel=$([ "$cpus" -ge 6 ] && echo 1 || echo 0)

# Runs one lane with its share of jobs (all of them when the lanes run one at a time), its output
# in its log, and a last line in the log saying how it ended and how long it took; its wall and
# CPU time (user + system, its programs' included) go to build-logs/LANE.time.
run_lane() {
  local name=$1 share=$2 jobs status=0 TIMEFORMAT='%R %U %S'
  jobs=$((parallel ? cpus * share / 100 : cpus))
  [ "$jobs" -ge 2 ] || jobs=2
  echo "== $name: started, $jobs jobs (log: build-logs/$name.log)"
  SECONDS=0
  # A shell of its own, so that its first failing command ends the lane, as in the parent.
  { time ROTBENCH_JOBS=$jobs bash -c "set -euo pipefail; ${name}_lane" >"$logs/$name.log" 2>&1 || status=$?; } \
    2>"$logs/$name.time"
  echo "== $name: status $status after $((SECONDS / 60)) min $((SECONDS % 60)) s" | tee -a "$logs/$name.log"
  return "$status"
}

pids=()
for k in "${!lanes[@]}"; do
  if [ "$parallel" = 1 ]; then
    run_lane "${lanes[$k]}" "${shares[$k]}" &
    pids+=($!)
  else
    run_lane "${lanes[$k]}" "${shares[$k]}" || true
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

failed=()
for name in "${lanes[@]}"; do
  log=$logs/$name.log
  if tail -n 1 "$log" | grep -q ': status 0 after'; then
    # The lines that sum a lane up: its tests' counts, the soak figures, the sanitizers' verdicts.
    grep -E '^(soak:|sanitize:|tsan:|fuzz:|== engine built)|tests passed|tests failed' "$log" || true
    tail -n 1 "$log"
  else
    echo "---- $name FAILED; the end of $log:"
    tail -n 150 "$log"
    failed+=("$name")
  fi
done
# Each lane's wall and CPU time, and the whole run's (the lanes side by side or one after another).
# A lane's time file holds "WALL USER SYSTEM" in seconds, as bash's time wrote it.
echo "test.sh: lane        wall        CPU (user + system)"
for name in "${lanes[@]}"; do
  awk -v name="$name" '{ printf "test.sh: %-8s %6.0f s %8.0f s\n", name, $1, $2 + $3 }' "$logs/$name.time"
done
(cd "$logs" && cat "${lanes[@]/%/.time}") |
  awk -v wall=$(($(date +%s) - started)) '{ cpu += $2 + $3 } END { printf "test.sh: all      %6d s %8.0f s\n", wall, cpu }'
if [ "${#failed[@]}" -gt 0 ]; then
  echo "test.sh: FAILED: ${failed[*]} (logs in build-logs/)" >&2
  exit 1
fi
echo "test.sh: every lane passed"
