// The two engines that run the algorithms. The plain engine is each algorithm as written, on one
// thread: what the window runs. The tuned engine gives the same outputs bit for bit, coded for
// speed with vector paths where the processor has them and a pool of threads.
#pragma once

#include <functional>

enum class Engine { Plain, Tuned };

// One step at whole degrees on the current pool; any other algo leaves rotatedPixels untouched.
void runTuned(int algo, int degrees);
// Runs rows(j0, j1) over the output rows [0, 1024) as runTuned splits a step, on the same pool:
// the copy ceiling goes through it, so that it has the dispatch the algorithms have.
void forTunedRows(const std::function<void(int j0, int j1)> &rows);
// Threads the tuned engine splits a step over, at least 1; the pool is kept across steps and
// rebuilt only when the count changes.
void setTunedThreads(int threads);
int tunedThreads();
// CPUs this process may run on.
int usableCpus();
// The vector paths the tuned engine uses here: "AVX2", "AVX-512" or "none".
const char *tunedVectorPaths();
// runAlgorithm for Engine::Plain, runTuned for Engine::Tuned.
void runEngine(Engine engine, int algo, int degrees);
