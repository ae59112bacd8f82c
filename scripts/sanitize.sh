#!/usr/bin/env bash
# Builds rotbench with AddressSanitizer and UBSan (gcc, no recovery) in build-asan/ and runs its
# tests under them: the unit tests (verify among them, as the cli_progress.Verify tests; the
# exactness sweep at the angles that reach every code path and a seeded handful of others, the seed
# printed: ROTBENCH_SWEEP_SEED=N repeats them) and the tests
# labelled sanitizer (tests/memory/: render of every algorithm on both engines at the angles where the span and
# block reads come closest to the ends of their ranges, and render from PNG files). The window
# tests are left out (Mesa and Xlib leak at exit), those labelled counts (valgrind cannot run
# a sanitized program) and those labelled unsanitized (they run no code of the program's that the
# others leave out: the browser on a page, verify in a pipe). Fails on any failed test and on any sanitizer
# report: every report also stops its program (status 134, which no run expects), AddressSanitizer's
# are kept in build-asan/reports/ (those of programs the tests start too), and the test log is
# searched for reports besides.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

# -O1: fewer of the accesses the sanitizers check are optimised away than at -O2, and the build
# takes about half the time; -g1: line tables, all a report's stack needs.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DROTBENCH_SANITIZE=ON >/dev/null
reports=$PWD/build-asan/reports
rm -rf "$reports"
mkdir -p "$reports"
# Everything (the window and soak tests are not defined in a sanitized build), so that no test is
# left unbuilt; a line per target built shows progress, and gcc's
# false warnings inside <regex> under the sanitizers stay in the log.
echo "sanitize: building in build-asan/ (log: build-asan/build.log)"
if ! cmake --build build-asan -j "$jobs" 2>&1 | tee build-asan/build.log |
    grep --line-buffered -E '^\[ *[0-9]+%\] Built target'; then
  grep -E -A 5 'error|Error' build-asan/build.log | head -n 60
  echo "sanitize: the build FAILED" >&2
  exit 1
fi
# UBSan's halt alone exits with status 1, which the companion also gives for a file it cannot
# use: abort_on_error makes every report end in SIGABRT. UBSan's reports go to standard error
# whatever log_path says, so only AddressSanitizer's (and the leak checker's) go to files.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:abort_on_error=1"
# The tests' waits for the program: a sanitized build runs several times slower.
export ROTBENCH_TEST_SLOWDOWN=4
report='runtime error|ERROR: AddressSanitizer|ERROR: LeakSanitizer'

# One seed for the whole run, so that every test sweeps the same angles.
export ROTBENCH_SWEEP_SEED=${ROTBENCH_SWEEP_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
echo "sanitize: the sweep's random angles from seed $ROTBENCH_SWEEP_SEED (ROTBENCH_SWEEP_SEED=$ROTBENCH_SWEEP_SEED repeats them)"

status=0
# The counts tests run the program under valgrind, which cannot run an AddressSanitizer build.
ctest --test-dir build-asan -j "$jobs" -LE 'window|soak|counts|unsanitized' -E '_NOT_BUILT$' --no-tests=error \
  --output-on-failure || status=$?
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
