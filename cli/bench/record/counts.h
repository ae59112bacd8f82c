// What a count run measured: the simulated caches, the events callgrind counts, and each row's
// counts step by step, with the run's record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/bench/system/machine.h"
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
// "tuned" or "plain" for an algorithm, empty for a kernel or a peer.
const char *countEngine(const CountSubject &subject);
// "7  boundary(int, pre), plain", "kernel nearest (nearest.so)", "peer pixman composite SRC, nearest".
std::string countLabel(const CountSubject &subject);

struct CountResult {
    CountSubject subject;
    std::string vectors;          // the tuned engine's path in the counted process; empty for the others
    std::vector<Counts> perStep;  // in the order of the angles
    Counts total;
};

struct CountOutcome {
    std::vector<CountResult> results;   // in the order of the subjects; rows that failed left out
    std::vector<std::string> leftOut;   // one line for each row left out, and why
    std::string valgrindVersion;        // "valgrind-3.19.0"
    std::string interruptedBy;          // the stop signal's name ("SIGINT") when the run was cut short:
                                        // the outcome is partial
    std::vector<std::string> notCounted;   // cut short: the rows stopped or never started, by countLabel
    double seconds = 0;                 // wall time of the whole run
};

// How many times slower than on the processor a step runs under callgrind with its cache and
// branch simulation (measured: about 35 times for simple, 50 for the example kernel, both on one
// thread at a load near 38): a kernel's call there may take this many times --kernel-timeout.
constexpr double kValgrindSlowdown = 50;

// "a kernel's call may take 5 s (--kernel-timeout), 250 s under valgrind (about 50 times slower)".
std::string kernelTimeoutUnderValgrind(double seconds);

// A count run: the counted rows with what the heading says of them.
struct CountReport {
    MachineInfo machine;
    BuildInfo build;
    std::string version, timeUtc;
    std::string sourcePath;   // empty for the test pattern
    int sourceWidth = 0, sourceHeight = 0;
    CacheModel cache;
    std::string timedVectors;   // the tuned engine's path here, which bench times: rows counted on another say so
    std::vector<int> angles;
    CountOutcome outcome;
    double kernelTimeout = 0;   // --kernel-timeout's seconds when kernels are counted, else 0
};

// Per output pixel over the row's steps.
double perPixel(const CountResult &row, uint64_t count);
double instructionsPerPixel(const CountResult &row);
double llMissesPerPixel(const CountResult &row);   // data reads and writes that miss the last level
