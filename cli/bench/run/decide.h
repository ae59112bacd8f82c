// Deciding which row is fastest, inside the run. The rounds give every row its figures, but a
// round of many rows lasts many seconds and the host drifts within it, so rows a few percent
// apart swap places from run to run. The rows that could be fastest are timed again in pairs of
// short samples, each against the leader, one right after the other (leader first, then the rival
// first in the next pair), so that a drift falls on both alike, until each rival is called slower
// (or faster: it leads from then on) or the budget is spent; what stays undecided ties.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/bench/record/decision.h"
#include "cli/bench/run/bench_run.h"
#include "cli/bench/stats/stats.h"

// The budget and the rule. Each look at a contest tests its duels at `level` (Holm over the
// duels); looks come after every round of pairs from minPairs on, so the rule is strict.
struct DecidePlan {
    double budgetSeconds = 0;     // for all the contests together; 0 decides nothing
    double minSampleSeconds = 0;  // the faster row's sample lasts at least this
    int minPairs = 8;
    double level = 0.01;
    double floor = 0.01;          // a call needs the interval beyond 1.01x
    int maxLeaders = 3;           // a contest whose leader changes more often stops there
};
extern const DecidePlan kDecidePlan;

// The statistic of the rule on given pairs: the duels judged together, Holm over them, each
// interval at the confidence 1 - level / duels.
void judgeDuels(std::vector<Duel> &duels, const DecidePlan &plan);

// Takes the pairs: in each round of pairs, every open duel of every contest, in an order shuffled
// from seed; rates holds each subject's speed from the rounds (steps per second), to size the
// samples: as many quarter turns as last minSampleSeconds on the faster row, both rows of a pair
// stepping through the same angles. Stops when every contest is settled, the budget is spent or
// a stop signal came (stopSignal); progress(seconds left) after each pair.
std::vector<Decision> decide(const std::vector<Subject> &subjects, const std::vector<double> &rates,
                             const std::vector<Contest> &contests, const DecidePlan &plan, unsigned seed,
                             const std::function<void(double)> &progress);
