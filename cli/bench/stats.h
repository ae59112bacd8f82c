// The statistics the benchmark's figures carry: medians, spread and a rank test between two runs.
#pragma once

#include <vector>

double median(std::vector<double> values);   // 0 for none

// The median absolute deviation from the median, relative to the median: 0.05 says half the
// samples lie within 5% of the median. Robust to the one sample a busy spell spoils; 0 for none.
double relativeSpread(const std::vector<double> &values);

// The median absolute deviation itself, in the values' unit.
double medianDeviation(const std::vector<double> &values);

// Mann-Whitney U test of two independent samples: U of the first (the count of pairs in which
// the first's value is larger, ties counting a half) and the two-sided p value of "neither tends
// to be larger". Exact distribution when there are no ties and n1 + n2 <= 40; otherwise the normal
// approximation with the tie correction of the variance and a continuity correction of 0.5.
// With fewer than four samples a side no outcome reaches p < 0.05.
struct RankTest {
    double u;
    double p;
};
RankTest mannWhitney(const std::vector<double> &first, const std::vector<double> &second);
