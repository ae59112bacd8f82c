// The two engines that run the algorithms. The plain engine is each algorithm as written, on one
// thread: what the window runs. The tuned engine (rotation/tuned/tuned.h) gives the same outputs
// bit for bit, coded for speed with vector paths where the processor has them and a pool of threads.
#pragma once

enum class Engine { Plain, Tuned };

// runAlgorithm for Engine::Plain, runTuned for Engine::Tuned.
void runEngine(Engine engine, int algo, int degrees);
