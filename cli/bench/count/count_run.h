// Exact counts of the rotation steps, taken by valgrind's callgrind with its cache and branch
// simulation. Each row is one valgrind process running this program in its worker mode: start-up,
// tables and checks run uninstrumented, then one uncounted pass over the angles fills the simulated
// caches and branch predictor, then each step is counted alone and dumped to a file of its own.
// Instructions, reads and writes are exact; the cache and branch figures come from the simulator's
// model of the given caches, not from the processor. Two runs of one build give the same numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rotation/engine.h"

struct CacheLevel {
    long long size = 0;   // bytes
    int ways = 0;
    int line = 0;         // bytes
    int simulatedWays = 0;   // ways as simulated: raised where the simulator needs a power-of-two set count
};

struct CacheModel {
    CacheLevel i1, d1, ll;
    std::string from;   // how the sizes were found: "sysfs", "sysconf" or "--cache"
};

// This machine's first-level instruction and data caches and its last-level cache, from sysfs,
// else from sysconf; false with the reason when neither tells.
bool machineCaches(CacheModel *model, std::string *error);

// --cache L1,LL: each SIZE[:WAYS[:LINE]] with SIZE in bytes or with K, M or G; ways and line
// default to the machine's for that level, and the instruction cache stays the machine's. A
// UsageError for anything else, or for a cache the simulator cannot model.
CacheModel parseCacheOption(const std::string &text, const CacheModel &machine);

// "32 KiB, 8-way, 64 B lines" (with the simulated ways when they differ).
std::string describeCache(const CacheLevel &level);

// The events callgrind counts, in the order of its "events:" line.
enum CountEvent { kIr, kDr, kDw, kI1mr, kD1mr, kD1mw, kILmr, kDLmr, kDLmw, kBc, kBcm, kBi, kBim, kEvents };
extern const char *const kCallgrindEvents[kEvents];   // "Ir", "Dr"...
extern const char *const kCountNames[kEvents];        // "instructions", "data_reads"...

// The counts reports show and compare weighs, in their order: instructions, data reads and
// writes, D1 and LL misses (reads and writes apart), conditional branches and mispredictions.
constexpr CountEvent kShownCounts[] = {kIr, kDr, kDw, kD1mr, kD1mw, kDLmr, kDLmw, kBc, kBcm};

struct Counts {
    uint64_t n[kEvents] = {};
    Counts &operator+=(const Counts &other);
};

constexpr int kPixelsPerStep = 1024 * 1024;

// What one row counts: an algorithm on an engine, a kernel or a peer library (algo -1 for both).
struct CountSubject {
    enum Kind { Algorithm, Kernel, Peer } kind = Algorithm;
    int algo = -1;
    Engine engine = Engine::Plain;
    std::string kernelPath;   // as the user gave it
    std::string name;         // the algorithm's display name, the kernel's own (made visible) or the peer's
};
// "algorithm", "kernel" or "peer".
const char *subjectKind(const CountSubject &subject);
// "7  boundary(int, pre), plain", "kernel nearest (nearest.so)", "peer pixman composite SRC, nearest".
std::string countLabel(const CountSubject &subject);

struct CountResult {
    CountSubject subject;
    std::string vectors;          // the tuned engine's path in the counted process; empty for the others
    std::vector<Counts> perStep;  // in the order of the angles
    Counts total;
};

// How many times slower than on the processor a step runs under callgrind with its cache and
// branch simulation (measured: about 35 times for simple, 50 for the example kernel, both on one
// thread at a load near 38): a kernel's call there may take this many times --kernel-timeout.
constexpr double kValgrindSlowdown = 50;

// "a kernel's call may take 5 s (--kernel-timeout), 250 s under valgrind (about 50 times slower)".
std::string kernelTimeoutUnderValgrind(double seconds);

struct CountJob {
    std::vector<CountSubject> subjects;
    double kernelTimeout = 0;   // seconds a kernel's call may take under valgrind
    std::vector<int> angles;
    std::string image;      // empty for the test pattern
    CacheModel cache;
    std::string valgrind;   // its path
    std::vector<int> cpus;  // where the rows run; empty for every CPU this process may use
};

struct CountOutcome {
    std::vector<CountResult> results;   // in the order of the subjects; rows that failed left out
    std::vector<std::string> leftOut;   // one line for each row left out, and why
    std::string valgrindVersion;        // "valgrind-3.19.0"
    std::string interruptedBy;          // the stop signal's name ("SIGINT") when the run was cut short
    double seconds = 0;                 // wall time of the whole run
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
