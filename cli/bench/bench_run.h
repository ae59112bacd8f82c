// Timing the benchmark's rows: a warm-up, then samples of steps with the angle advanced one
// degree per step from 1, as the window program's rotation step advances it. The rows take
// their samples in turns, one sample of each row per round, so that a slow spell of a shared
// machine falls on all of them alike and their ratios hold.
#pragma once

#include <csignal>
#include <functional>
#include <string>
#include <vector>

// What one row measured, sample by sample in the order taken (one per round run).
struct Samples {
    std::vector<double> rates;      // steps per second
    std::vector<double> cpuShare;   // CPU time over wall time (times the threads): 1 = never preempted
    std::vector<double> steal;      // the share of its CPUs' time the hypervisor took meanwhile
    // Seconds spent and steps run at each whole degree, over every timed step of the row.
    std::vector<double> angleSeconds = std::vector<double>(360, 0.0);
    std::vector<int> angleSteps = std::vector<int>(360, 0);
    // Per round, steps per second at each degree within that round's sample (0 where it ran no
    // step): the per-angle figures are their median, so that one slow sweep moves none of them.
    std::vector<std::vector<float>> angleRounds;
};

// The stopping rule. Each row warms up with warmupSteps steps (with none, kProbeSteps untimed
// steps still run, so that thread pools are started and the sample length can be estimated). A
// sample repeats a unit of unitSteps steps as often as makes it last at least minSampleSeconds at
// the warm-up's speed. The run takes `rounds` rounds, or stops early once one more round would
// carry it past capSeconds, but never before minRounds.
struct Plan {
    const char *preset;   // "full" or "quick"
    int warmupSteps;
    int unitSteps;
    double minSampleSeconds;
    int rounds, minRounds;
    double capSeconds;
};
constexpr int kProbeSteps = 8;

// One warm-up sweep, then 7 rounds of whole sweeps of at least 0.25 s, at least 3 rounds,
// no new round past 120 s.
extern const Plan kFullPlan;
// No warm-up, two rounds of a quarter sweep each (degrees 1 to 90, then 91 to 180: each quarter
// holds the same share of plain and transposed reads as the whole turn); no new round past 120 s
// when --rounds asks for more.
extern const Plan kQuickPlan;

// The rule in one line, for the report.
std::string describePlan(const Plan &plan);

struct Subject {
    std::string label;
    int threads = 1;                   // CPU time is the thread's for 1, the process's otherwise
    std::function<void()> select;      // before each of its samples, untimed
    std::function<void(int)> step;     // one step's whole work at the given degrees
    std::vector<int> cpus;             // where it is pinned; empty when the scheduler places it
};

struct RunState {
    bool warmingUp;
    int round, rounds;     // 0-based round; the rounds planned
    int row, rows;         // 0-based: the place in the round
    double secondsLeft;    // the estimate for the whole run, 0 while unknown
    int subject;           // the row's index among the subjects
};
using RunProgress = std::function<void(const RunState &)>;

// Set from a signal handler: the run stops at the next step and keeps the rounds finished.
extern volatile std::sig_atomic_t benchInterrupted;

// Seconds since an arbitrary start on a steady clock.
double now();
// The time now, as ISO 8601 in UTC: "2026-12-20T16:21:29Z".
std::string utcNow();
// CPU seconds of the calling thread, and of the whole process.
double threadCpuSeconds();
double processCpuSeconds();

// One row's place in its run: the last step's degrees and the length of its samples.
struct RowRun {
    int angle = 0;
    int steps = 0;   // per sample
    double sampleSeconds = 0;
};

// Selects the row and runs the plan's warm-up (at least kProbeSteps steps), then sizes its
// samples by the plan at the warm-up's speed and sets the angle back to 0, so that every sample
// runs from 1 degree on. Returns the seconds one step took in the warm-up.
double warmUp(const Subject &s, const Plan &plan, RowRun &row);

// One timed sample of row.steps steps, continuing the row's angle, appended to out; false when
// benchInterrupted cut it short.
bool takeSample(const Subject &s, RowRun &row, Samples &out);

// The samples of each subject, in order, from the rounds finished: a round cut short by
// benchInterrupted is dropped, so every row holds the same number of samples. Each round takes
// the rows in an order shuffled from seed, so that no row always follows the same neighbour.
std::vector<Samples> measure(const std::vector<Subject> &subjects, const Plan &plan, unsigned seed,
                             const RunProgress &progress);
