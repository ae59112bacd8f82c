// compare on bench results: the rows of the two sides matched by key, each change tested (one
// run a side: the runs' samples, Mann-Whitney; several: the runs' medians), p corrected by Holm's
// method, and what the inputs can and cannot tell.
#pragma once

#include <string>
#include <vector>

#include "cli/bench/record/report_json.h"

// One run a side: the floor's default (percent) below which no change gets a verdict.
constexpr double kSingleRunNoise = 50;

// One row on one side: the first run's row for its names, and the observations.
struct Observed {
    const ResultRow *row = nullptr;
    std::vector<double> values;   // run medians with several runs, the samples with one
    double median = 0;
};

struct Match {
    std::string key;
    Observed base, fresh;   // row null on the side that lacks it
    double change = 0, p = 1, pHolm = 1;
    std::string verdict;
};

struct Comparison {
    std::vector<BenchResult> base, fresh;
    std::vector<Match> matches;
    double drift = 0;          // the reference rows' largest |log change|, one run a side
    std::string driftRows;     // "memcpy 4 MiB, 1 thread +12.6%, simple, plain, 1 thread +67.0%"
    double band = 0;           // |log change| within which one run a side gives no verdict
    double noise = -1;         // percent; -1 until set, then the default for the runs given
    std::vector<std::string> lines;   // what the comparison can and cannot tell
};

// Matches the rows, judges each change and says what the inputs can tell (c.lines); c.noise must
// be set.
void compareRows(Comparison &c);

// "+12.5%", or what stands for a change beyond a double.
std::string signedPercent(double change);

// The labels of the rows called slower by more than pct percent, in the comparison's order.
std::vector<std::string> slowerBeyond(const Comparison &c, double pct);

// "summary: over 9 matched rows, new is +3.1% in steps per second (geometric mean); 2 faster, ..."
std::string summaryLine(const Comparison &c);
