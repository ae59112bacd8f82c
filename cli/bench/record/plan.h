// How a benchmark run is planned: its stopping rule and the two presets.
#pragma once

#include <string>

// The stopping rule. Each row warms up with warmupSteps steps (with none, kProbeSteps untimed
// steps still run, so that thread pools are started and the sample length can be estimated). A
// sample repeats a unit of unitSteps steps as often as makes it last at least minSampleSeconds at
// the warm-up's speed. The rounds and then the pairs that rank the rows that could be fastest
// (cli/bench/run/decide.h) share capSeconds: the run takes `rounds` rounds, or stops early once one
// more round would carry them past capSeconds - decideSeconds, but never before minRounds; the
// pairs get what is left of capSeconds, at most decideSeconds.
struct Plan {
    const char *preset;   // "full" or "quick"
    int warmupSteps;
    int unitSteps;
    double minSampleSeconds;
    int rounds, minRounds;
    double capSeconds;
    double decideSeconds;
};
constexpr int kProbeSteps = 8;

// One warm-up sweep, then 7 rounds of whole sweeps of at least 0.25 s, at least 3 rounds,
// no new round past 96 s; then the pairs, at most 24 s, within 120 s in all.
extern const Plan kFullPlan;
// No warm-up, two rounds of a quarter sweep each (degrees 1 to 90, then 91 to 180: each quarter
// holds the same share of plain and transposed reads as the whole turn); no new round past 120 s
// when --rounds asks for more; then at most 1 s of pairs.
extern const Plan kQuickPlan;

// The rule in one line, for the report.
std::string describePlan(const Plan &plan);
// The seconds left for the pairs after rounds that took roundsSeconds.
double decideBudget(const Plan &plan, double roundsSeconds);
