// Exact counts of the rotation steps, taken by valgrind's callgrind with its cache and branch
// simulation. Each row is one valgrind process running this program in its worker mode: start-up,
// tables and checks run uninstrumented, then one uncounted pass over the angles fills the simulated
// caches and branch predictor, then each step is counted alone and dumped to a file of its own.
// Instructions, reads and writes are exact; the cache and branch figures come from the simulator's
// model of the given caches, not from the processor. Two runs of one build give the same numbers.
#pragma once

#include <string>
#include <vector>

#include "cli/bench/record/counts.h"

// This machine's first-level instruction and data caches and its last-level cache, from sysfs,
// else from sysconf; false with the reason when neither tells.
bool machineCaches(CacheModel *model, std::string *error);

// --cache L1,LL: each SIZE[:WAYS[:LINE]] with SIZE in bytes or with K, M or G; ways and line
// default to the machine's for that level, and the instruction cache stays the machine's. A
// UsageError for anything else, or for a cache the simulator cannot model.
CacheModel parseCacheOption(const std::string &text, const CacheModel &machine);

struct CountJob {
    std::vector<CountSubject> subjects;
    double kernelTimeout = 0;   // seconds a kernel's call may take under valgrind
    std::vector<int> angles;
    std::string image;      // empty for the test pattern
    CacheModel cache;
    std::string valgrind;   // its path
    std::vector<int> cpus;  // where the rows run; empty for every CPU this process may use
};

// valgrind as a search of PATH finds it; false with one line when it is not there.
bool findValgrind(std::string *path, std::string *error);

// Counts every subject, one valgrind process per row, as many side by side as there are CPUs to
// run them on; progress on standard error when it is a terminal. The temporary files live in a private
// directory removed at the end. False with *error when the run could not start at all.
bool runCounts(const CountJob &job, CountOutcome *outcome, std::string *error);

// The worker mode the valgrind processes run: "count --worker KIND WHAT ANGLES TIMEOUT [IMAGE]",
// TIMEOUT the seconds a kernel's call may take there.
int countWorker(int argc, char **argv);

// --angles for count: a list as render takes it, each degree at most once (a step is counted
// once), so at most the 360 whole degrees. Throws UsageError.
std::vector<int> parseCountAngles(const std::string &text);

// Why the vector path ROTBENCH_VECTORS asks for cannot be counted (valgrind runs no AVX-512
// code, on any processor), else why it cannot be had here at all; empty when it can.
std::string countVectorsProblem();
