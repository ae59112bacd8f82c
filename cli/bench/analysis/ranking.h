// The run's ranking: which rows could be fastest, as the rounds tell, and what the paired samples
// then decided among them, in the summary's words.
#pragma once

#include <string>
#include <vector>

#include "cli/bench/record/report.h"
#include "cli/bench/record/decision.h"

// The questions the ranking answers, over the report's results (indices as in results): the
// fastest plain row, the fastest tuned row at each thread count, the fastest peer, the fastest
// kernel, and for each algorithm on the tuned engine at several thread counts its best count.
// The leader is the row of the highest median; its rivals the rows whose paired ratio to it over
// the rounds reaches 1 within its interval (while the rounds are too few for order statistics to
// give 95%, under six, the t interval of the mean log ratio at 95%). Questions of one row are
// left out.
std::vector<Contest> rankingContests(const Report &report);

// The rounds' ratio of row to base and the interval that decides whether it reaches 1: the median
// of the paired ratios with its order statistics, or, with too few rounds for them to give 95%
// (under six), the 95% t interval of the mean log ratio (widened to hold the median).
Interval roundsInterval(const Row &row, const Row &base);

// The ratio of the two rows' samples, round by round, with its interval (see Interval).
Interval pairedRatio(const Row &row, const Row &base);

// The row as a summary line names it: "9 boundary(int, pre, unroll) on 8 threads", "Halide on
// 8 threads" (a peer by its library's name).
std::string summaryName(const Row &row);

// A decided question, in the report's rows.
struct Ranking {
    std::string what;
    const Row *winner = nullptr;           // the leader; the winner when tie is empty
    std::vector<const Row *> tie;          // the rivals it could not be told from, closest first
    std::vector<PairedJudgement> tieRatios;   // each tied rival over the leader
    const Row *next = nullptr;             // without a tie: the closest row it was called faster than
    double ratio = 0, low = 0, high = 0;   // the winner over next
    int pairs = 0;                         // the pairs that decided it; 0 when the rounds did
    double confidence = 0;
    bool cpuTime = false;                  // the pairs timed in the threads' CPU time
};

// The question of this name, as the paired samples left it, or as the rounds alone tell when it
// was not sampled (no contest, no budget): empty `what` when the report has no such question.
Ranking rankingOf(const Report &report, const std::string &what);

// "9, 8 and 5": the rows as a list names them (an algorithm by its number, a peer by its library,
// a thread count for the rows of one algorithm).
std::string rankingNames(const std::vector<const Row *> &rows, bool byThreads);
