// The lines under the bench's table that a reader looks for first: the fastest row of each
// engine, of the peers and of the kernels against simple, and the tuned engine against the best
// peer at each thread count ("tuned 9 on 8 threads ran 1.50x (1.30x to 1.70x) faster than Halide
// on 8 threads").
#pragma once

#include <string>
#include <vector>

#include "cli/bench/analysis/ranking.h"
#include "cli/bench/record/report.h"

// A ratio of two rows taken round by round: in each round both rows took one sample, close in
// time, so a slow spell of the machine falls on both. value is the median of those ratios;
// low to high is the interval between two of their order statistics that holds the median of
// the ratios with at least 95% confidence (fewer than six rounds cannot reach it: then the
// smallest to the largest ratio, at the confidence they give, 1 - 2 / 2^rounds).
struct Interval {
    double value = 0, low = 0, high = 0;
    double confidence = 0;
    int rounds = 0;
};
Interval pairedRatio(const Row &row, const Row &base);

// The ranking's questions of the report, in the summary's order: "fastest plain", "fastest tuned
// on 1 thread" (each thread count), "fastest peer", "fastest kernel", "best thread count of tuned
// 9" (each algorithm, with several thread counts).
std::vector<std::string> rankingQuestions(const Report &report);

struct Finding {
    std::string what;              // a ranking question, or "tuned against the best peer"
    const Row *row = nullptr;      // the winner (the leader of a tie); the faster of tuned and peer
    const Row *base = nullptr;     // what the ratio is over: simple, or the slower of tuned and
                                   // peer; null without a simple row
    Interval ratio;
    Ranking ranking;               // a ranking question's answer; empty what otherwise
    std::string text;              // one line
};
std::vector<Finding> findings(const Report &report);

// "summary (...)" and the findings' lines, indented; empty without rows.
std::vector<std::string> summaryLines(const Report &report);

// The row as a summary line names it: "9 boundary(int, pre, unroll) on 8 threads", "Halide on
// 8 threads" (a peer by its library's name).
std::string summaryName(const Row &row);
