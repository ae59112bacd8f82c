// Timing the benchmark's rows: a warm-up, then samples of steps with the angle advanced one
// degree per step from 1, as the window program's rotation step advances it. The rows take
// their samples in turns, one sample of each row per round, so that a slow spell of a shared
// machine falls on all of them alike and their ratios hold.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct Rates {
    double median = 0, min = 0, max = 0;   // steps per second over the samples
    int samples = 0;
};

// The stopping rule. Each row warms up with warmupSteps steps. A sample repeats a unit of
// unitSteps steps as often as makes it last at least minSampleSeconds at the warm-up's speed.
// The run takes `rounds` rounds, or stops early once one more round would carry it past
// capSeconds, but never before minRounds.
struct Plan {
    int warmupSteps;
    int unitSteps;
    double minSampleSeconds;
    int rounds, minRounds;
    double capSeconds;
};

// One warm-up sweep, then 7 rounds of whole sweeps of at least 0.25 s, at least 3 rounds,
// no new round past 120 s.
extern const Plan kFullPlan;
// No warm-up, two rounds of a quarter sweep each (degrees 1 to 90, then 91 to 180: each
// quarter holds the same share of plain and transposed reads as the whole turn).
extern const Plan kQuickPlan;

// The rule in one line, for the report.
std::string describePlan(const Plan &plan);

struct Subject {
    std::string label;
    std::function<void()> select;      // before each of its samples, untimed
    std::function<void(int)> step;     // one step's whole work at the given degrees
};

struct RunState {
    bool warmingUp;
    int round, rounds;     // 0-based round; the rounds planned
    int row, rows;         // 0-based
    double secondsLeft;    // the estimate for the whole run, 0 while unknown
};
using RunProgress = std::function<void(const RunState &)>;

// Seconds since an arbitrary start on a steady clock.
double now();

// The rates of each subject, in order.
std::vector<Rates> measure(const std::vector<Subject> &subjects, const Plan &plan, const RunProgress &progress);
