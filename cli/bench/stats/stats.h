// The statistics the benchmark's figures carry: medians, spread, a rank test between two sets of
// runs, a paired test of two programs sampled in turns, and the correction across rows.
#pragma once

#include <string>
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

// The smallest two-sided p the exact test can give for n1 against n2 values: 2 / C(n1 + n2, n1),
// at most 1. Three against three can never go below 0.1.
double smallestMannWhitneyP(int n1, int n2);

// When counts too small can never reach level over rows corrected by Holm's method, the line that
// says so ("3 runs a side: the smallest p possible is 0.1000, ..."); empty when they can.
// smallest is the smallest p the test can give for those counts.
std::string unreachableLine(const std::string &counts, double smallest, size_t rows, double level);

// Wilcoxon signed-rank test of paired differences (zeros dropped) and the Hodges-Lehmann
// estimate of their centre with its confidence interval, from the Walsh averages. Exact
// distribution when there are no ties among |d| and at most 60 differences; otherwise the normal
// approximation with the tie correction and a continuity correction of 0.5. With fewer than six
// differences no outcome reaches p < 0.05 and the interval is the whole range of the Walsh
// averages (bounded = false).
struct SignedRankTest {
    int n = 0;                  // differences used
    double wPlus = 0;           // sum of the ranks of the positive ones
    double p = 1;
    double estimate = 0, low = 0, high = 0;
    bool bounded = false;       // the interval has the confidence asked for
};
SignedRankTest wilcoxonSignedRank(const std::vector<double> &differences, double confidence = 0.95);

// Holm's step-down adjustment: each p multiplied by the number of hypotheses not yet rejected,
// made monotone, at most 1; in the order given.
std::vector<double> holm(const std::vector<double> &p);

// Rows each timed in pairs against a reference, one right after the other (A B, then B A): per
// row, the Wilcoxon signed-rank test of its pairs' log ratios (the row's rate over the
// reference's), the Hodges-Lehmann estimate of the ratio and its interval at the confidence
// asked, and the p values corrected over the rows by Holm's method. A row is Faster or Slower when
// its corrected p is below level and its whole interval lies beyond the noise floor (floor 0.01:
// beyond 1.01x either way); otherwise Unclear, or NoPairs without pairs.
enum class PairedVerdict { NoPairs, Faster, Slower, Unclear };
struct PairedJudgement {
    int pairs = 0;
    double ratio = 1, low = 1, high = 1;   // the row over the reference
    double p = 1, pHolm = 1;
    double confidence = 0;                 // of the interval: as asked, or what too few pairs give
    bool bounded = false;                  // the interval has the confidence asked for
    PairedVerdict verdict = PairedVerdict::NoPairs;
};
std::vector<PairedJudgement> judgePairs(const std::vector<std::vector<double>> &ratios, double floor, double level,
                                        double confidence = 0.95);

// exp of the mean of the logs; 0 for none.
double geometricMean(const std::vector<double> &positive);
