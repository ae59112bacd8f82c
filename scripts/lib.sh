# Sourced by the scripts (never run): they work from the repository's root, whatever the caller's
# directory, and build and test with $jobs jobs: ROTBENCH_JOBS when the caller sets it (test.sh
# shares the CPUs out between the stages it runs side by side), else the CPUs there are, at most 8.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=${ROTBENCH_JOBS:-$(nproc)}
[ -n "${ROTBENCH_JOBS:-}" ] || [ "$jobs" -le 8 ] || jobs=8
