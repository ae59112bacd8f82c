// The lines under the bench's table that a reader looks for first: the fastest row of each
// engine, of the peers and of the kernels against simple, and the tuned engine against the best
// peer at each thread count ("tuned 9 on 8 threads ran 1.50x (1.30x to 1.70x) faster than Halide
// on 8 threads").
#pragma once

#include <string>
#include <vector>

#include "cli/bench/analysis/ranking.h"
#include "cli/bench/record/report.h"

// The ranking's questions of the report, in the summary's order: "fastest plain", "fastest tuned
// on 1 thread" (each thread count), "fastest peer", "fastest kernel", "best thread count of tuned
// 9" (each algorithm, with several thread counts).
std::vector<std::string> rankingQuestions(const Report &report);

// A finding as the analysis works with it, its rows in the report; summaryOf makes the summary's
// record of it.
struct Found {
    std::string what;              // a ranking question, or "tuned against the best peer"
    const Row *row = nullptr;      // the winner (the leader of a tie); the faster of tuned and peer
    const Row *base = nullptr;     // what the ratio is over: simple, or the slower of tuned and
                                   // peer; null without a simple row
    Interval ratio;
    Ranking ranking;               // a ranking question's answer; empty what otherwise
    std::string text;              // one line
};
std::vector<Found> findings(const Report &report);

// The findings as data for the report: made once the figures are in, before any format shows
// them; the formats lay out what it says and never read it back.
Summary summaryOf(const Report &report);
