// What the ranking's pairs measured: each question, its rivals' pairs against the leader and their
// verdicts (cli/bench/run/decide.h takes them).
#pragma once

#include <string>
#include <vector>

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
