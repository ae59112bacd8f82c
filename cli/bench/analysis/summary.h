// The lines under the bench's table that a reader looks for first: the fastest row of each
// engine, of the peers and of the kernels against simple, and the tuned engine against the best
// peer at each thread count ("tuned 9 on 8 threads ran 1.50x (1.30x to 1.70x) faster than Halide
// on 8 threads").
#pragma once

#include <string>
#include <vector>

#include "cli/bench/record/report.h"

// The ratio of the two rows' samples, round by round, with its interval (see Interval).
Interval pairedRatio(const Row &row, const Row &base);

// The findings: the fastest row of each engine, of the peers and of the kernels against simple,
// then the tuned engine against the best peer at each thread count. Made once the figures are in,
// before any format shows them: the formats lay out what it says and never read it back.
Summary summaryOf(const Report &report);

// The row as a summary line names it: "9 boundary(int, pre, unroll) on 8 threads", "Halide on
// 8 threads" (a peer by its library's name).
std::string summaryName(const Row &row);
