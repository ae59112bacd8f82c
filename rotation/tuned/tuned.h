// The tuned engine: the plain engine's outputs bit for bit, each step's rows split over a pool of
// threads and written by the band kernels of the best instruction set the processor has.
#pragma once

#include <functional>
#include <string>
#include <vector>

// One step at whole degrees on the current pool; any other algo leaves rotatedPixels untouched.
void runTuned(int algo, int degrees);
// One step of the limit row (limit.h) at whole degrees, split and dispatched as runTuned's steps,
// on the vector path's best form of it, which tunedLimitForm names ("AVX2 loads").
void runTunedLimit(int degrees);
const char *tunedLimitForm();
// Runs rows(j0, j1) over the output rows [0, 1024) as runTuned splits a step, on the same pool:
// the copy ceiling and the user kernels go through it, so that they have the dispatch the
// algorithms have.
void forTunedRows(const std::function<void(int j0, int j1)> &rows);

// Threads the tuned engine splits a step over, at least 1; the pool is kept across steps and
// rebuilt only when the count changes (or taken back from the kept ones below).
void setTunedThreads(int threads);
int tunedThreads();
// The thread counts whose pools are kept, once made, while the count changes among them: a run
// that alternates between counts reuses their workers, already placed by the scheduler, instead of
// starting new ones at every change. Idle pools sleep, as any pool left alone does. Replaces the
// counts given before; {} ends the kept pools not in use.
void keepTunedPools(const std::vector<int> &threadCounts);
// True when every worker of the kept pools not in use sleeps: none takes a CPU from the pool in use.
bool keptPoolsAsleep();
// Each worker of the engine's pool runs start first (the companion gives each an alternate signal
// stack for its crash handlers); a pool already running is rebuilt at its next use.
void setTunedWorkerStart(void (*start)());

// The vector path: the kernel set the engine starts from, taking for each algorithm that set's
// kernel or, where it has none of its own, the next set's. At first use it is the best set this
// processor runs, or the one the environment variable ROTBENCH_VECTORS names (avx512, avx2 or
// none for the portable kernels), read once.
//
// Why ROTBENCH_VECTORS cannot be followed (an unknown value, a set this processor or build
// lacks), in one line; empty when it is unset or followed. The engine then uses the best set.
std::string tunedVectorsProblem();
// Starts from the set whose ROTBENCH_VECTORS value is value; false, with nothing changed, where
// there is no such set or this processor cannot run it.
bool setTunedVectors(const std::string &value);
// The name of the set the path starts from: "AVX-512", "AVX2" or "portable".
const char *tunedVectorPath();
// The path in use and the ones this processor runs: "AVX2 (available: AVX2, portable)", with
// ", forced by ROTBENCH_VECTORS" after the path when the variable chose it.
std::string tunedVectorsSummary();
