// What ab measured: the rows each worker lists, the rows both have with their pairs of samples,
// and the run's record.
#pragma once

#include <string>
#include <vector>

// The defaults of a run, and the level its tests are held to.
constexpr int kDefaultPairs = 20;
constexpr double kDefaultSampleSeconds = 0.1;
constexpr double kDefaultNoise = 1.0;   // percent
constexpr double kLevel = 0.05;

// What a worker lists: a row and its place in the worker's list.
struct WorkerRow {
    int index = 0;
    std::string kind, name, engine;
    int algo = -1, threads = 1;
    std::string key() const;   // matchKey's, as compare matches rows
};

// "9  boundary(int, pre, unroll), tuned, 1 thread".
std::string labelOf(const WorkerRow &row);

// What a worker says of its build; known is false for a worker from before "build", which cannot say.
struct WorkerBuild {
    int protocol = 0;
    bool known = false;
    std::string compiler, buildType, flags;
};

// "GNU 12.2.0, Release: -O3 -DNDEBUG", as bench's heading gives its own build.
std::string buildLine(const WorkerBuild &build);

// A row both sides have, and what its pairs measured.
struct Pairing {
    WorkerRow a, b;        // the same row in each worker's list
    long long steps = 0;   // per sample, whole quarter turns
    std::vector<double> rateA, rateB, stealA, stealB;
    // From the pairs (judge):
    double ratio = 1, low = 1, high = 1, p = 1, pHolm = 1;
    bool bounded = false;
    std::string verdict = "no pairs";
};

// How the run was set up and what of it ran.
struct AbSetup {
    std::string toolVersion;   // ab's own
    std::string programA, programB, versionA, versionB, placement;
    WorkerBuild buildA, buildB;
    int pairsAsked = kDefaultPairs;
    double minSample = kDefaultSampleSeconds, noise = kDefaultNoise;
    unsigned seed = 0;
    double loadStart[3] = {0, 0, 0}, loadEnd[3] = {0, 0, 0};
    std::string stoppedBy;   // why the run is partial, empty when whole
    std::vector<std::string> leftOutA, leftOutB;   // rows each worker left out, and why
};

// The whole of an ab run: its set-up, the rows both sides have, and the labels of those only one has.
struct AbRun {
    AbSetup setup;
    std::vector<Pairing> rows;
    std::vector<std::string> onlyA, onlyB;
};
