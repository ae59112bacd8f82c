// Timing the benchmark's rows: a warm-up, then samples of steps with the angle advanced one
// degree per step from 1, as the window program's rotation step advances it. The rows take
// their samples in turns, one sample of each row per round, so that a slow spell of a shared
// machine falls on all of them alike and their ratios hold.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cli/bench/record/plan.h"
#include "cli/bench/record/row.h"

// A row to time, of any kind (the copy ceiling, an algorithm on either engine, a kernel, a peer
// library): the row it fills and how to run it. Its row's threads say whose CPU time a sample
// counts: the thread's for 1, the process's otherwise.
struct Subject {
    Row row;
    // Before its check and each of its samples, untimed: a pool set to the row's threads (and for
    // a peer whose library rebuilt its pool, one step, so that the pool is up before the clock).
    std::function<void()> select;
    std::function<void(int degrees)> step;   // one step's whole work: basePixels turned into rotatedPixels
    // Code from outside (a kernel, a peer): after each sample, the output its last step left,
    // checked against the rotation at that angle; "" when it is right, else why.
    std::function<std::string(int degrees)> checkOutput{};
    double prepareMs = 0;   // one-time preparation before any timing (Halide's JIT compile), 0 when none
    std::string note{};     // what that preparation was, for the report; empty when none
    std::vector<int> cpus{};   // where it is pinned; empty when the scheduler places it
};

struct RunState {
    bool warmingUp;
    int round, rounds;     // 0-based round; the rounds planned
    int row, rows;         // 0-based: the place in the round
    double secondsLeft;    // the estimate for the whole run, 0 while unknown
    int subject;           // the row's index among the subjects
};
using RunProgress = std::function<void(const RunState &)>;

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
    double sampleSeconds = 0;   // the last sample's, with the limit timed beside it
};

// Selects the row and runs the plan's warm-up (at least kProbeSteps steps), then sizes its
// samples by the plan at the warm-up's speed and sets the angle back to 0, so that every sample
// runs from 1 degree on. Returns the seconds one step took in the warm-up.
double warmUp(const Subject &s, const Plan &plan, RowRun &row);

// One timed sample of row.steps steps, continuing the row's angle, appended to out; false when
// a stop signal (stopSignal) cut it short. For a subject with checkOutput, the output buffer holds
// the complement of the untimed steps' output when the clock starts, so that the sample must leave
// its own last step's output, checked once the clock stops (out.outputFailure).
bool takeSample(const Subject &s, RowRun &row, Samples &out);
// The limit timed beside one sample of a rotation row: the sample's angles, the limit's steps
// just before and after it, and their seconds.
struct Beside {
    std::vector<int> sample, timed;
    double seconds = 0;
};
// takeSample with the limit timed beside it: a run of an eighth of the sample's angles from its
// first half just before it, the same place in its second half just after (the place moves
// round by round). A round of many rows lasts many seconds and the host's speed drifts within
// it; the sample and the steps so close by share a drift, and their ratio holds where the rows'
// own samples swing.
bool takeBesideLimit(const Subject &s, const Subject &limit, int round, RowRun &row, Samples &out, Beside &beside);
// The limit's speed over the whole sample, from the steps beside it: their speed, times their
// angles' mean seconds a step in the limit's own samples over the sample's angles' (the same
// when those samples hold none of them).
double besideRate(const Beside &b, const Samples &limit);

// The samples of each subject into samples (one per subject), in order, from the rounds finished:
// a round cut short by a stop signal is dropped, so every row holds the same number of samples.
// samples grows a round at a time, between steps, and holds the rounds finished at every step.
// Each round takes the rows in an order shuffled from seed, so that no row always follows the
// same neighbour. Returns the seconds the rounds took, warm-up left out.
double measure(const std::vector<Subject> &subjects, const Plan &plan, unsigned seed, const RunProgress &progress,
             std::vector<Samples> &samples);
// Held by measure while it changes samples (a round added), by the bench while it changes them or
// its report after the checks, and by whoever reads them on another thread meanwhile: the stop of
// a run that a kernel's own thread ends. Never held across a call into a kernel.
extern std::mutex samplesMutex;
