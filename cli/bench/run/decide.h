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

#include "cli/bench/run/bench_run.h"
#include "cli/bench/stats/stats.h"

// One question to decide: which of some rows is fastest. Rows are indices of the run's subjects.
struct Contest {
    std::string what;           // "fastest tuned on 1 thread", "best thread count of tuned 9"
    int leader = -1;            // the fastest by the rounds
    std::vector<int> rivals;    // the rows the rounds could not tell from it
    std::vector<int> members;   // every row of the question, the leader and rivals among them
    // Every row on one thread: the pairs compare steps per second of the thread's CPU time, which
    // the time another process held its CPU does not move.
    bool cpuTime = false;
};

// One rival's pairs against the leader and their verdict (the rival over the leader).
struct Duel {
    int rival = -1;
    std::vector<double> leaderRates, rivalRates;   // steps per second (of CPU time with cpuTime), pair by pair
    int steps = 0;                                 // per sample, whole quarter turns
    PairedJudgement judged;
};

// A rival called faster than the leader leads from then on: the old leader's duel is that one
// turned round (called slower), the rivals still undecided start again against the new one, and
// the rivals called slower than the old leader are out.
struct Decision {
    Contest contest;            // its leader the final one; rivals as the rounds gave them
    std::vector<Duel> duels;    // against that leader
    bool settled = false;       // every duel called
    double seconds = 0;         // spent on its pairs
};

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
