#include "cli/bench/stats.h"

#include <algorithm>
#include <cmath>

double median(std::vector<double> values)
{
    const size_t n = values.size();
    if (n == 0) return 0;
    std::sort(values.begin(), values.end());
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double medianDeviation(const std::vector<double> &values)
{
    const double m = median(values);
    std::vector<double> deviations;
    for (double v : values) deviations.push_back(std::fabs(v - m));
    return median(deviations);
}

double relativeSpread(const std::vector<double> &values)
{
    const double m = median(values);
    return m > 0 ? medianDeviation(values) / m : 0;
}

namespace {

// counts[u] = the number of orderings of n1 + n2 distinct values in which the first sample's
// U is u, by the recurrence over where the largest value falls: in the first sample it beats all
// n2 of the second, in the second it beats none of the first.
std::vector<double> exactCounts(int n1, int n2)
{
    // table[a][b] holds the distribution for sample sizes a, b, filled for growing a + b.
    std::vector<std::vector<std::vector<double>>> table(n1 + 1, std::vector<std::vector<double>>(n2 + 1));
    for (int a = 0; a <= n1; a++)
        for (int b = 0; b <= n2; b++) {
            std::vector<double> &dist = table[a][b];
            dist.assign(size_t(a) * b + 1, 0);
            if (a == 0 || b == 0) {
                dist[0] = 1;
                continue;
            }
            const std::vector<double> &top1 = table[a - 1][b], &top2 = table[a][b - 1];
            for (size_t u = 0; u < top1.size(); u++) dist[u + b] += top1[u];
            for (size_t u = 0; u < top2.size(); u++) dist[u] += top2[u];
        }
    return table[n1][n2];
}

}  // namespace

RankTest mannWhitney(const std::vector<double> &first, const std::vector<double> &second)
{
    const int n1 = int(first.size()), n2 = int(second.size()), n = n1 + n2;
    if (n1 == 0 || n2 == 0) return {0, 1};
    // Midranks over the pooled values; t^3 - t summed over tie groups for the variance.
    std::vector<std::pair<double, int>> pooled;
    for (double v : first) pooled.push_back({v, 0});
    for (double v : second) pooled.push_back({v, 1});
    std::sort(pooled.begin(), pooled.end());
    double rankSum = 0, tieTerm = 0;
    for (int i = 0; i < n;) {
        int j = i;
        while (j < n && pooled[j].first == pooled[i].first) j++;
        const double midrank = (i + 1 + j) / 2.0, t = j - i;
        for (int k = i; k < j; k++)
            if (pooled[k].second == 0) rankSum += midrank;
        tieTerm += t * t * t - t;
        i = j;
    }
    const double u = rankSum - n1 * (n1 + 1) / 2.0, mean = n1 * double(n2) / 2;

    if (tieTerm == 0 && n <= 40) {
        const std::vector<double> counts = exactCounts(n1, n2);
        double total = 0, below = 0, above = 0;
        for (size_t k = 0; k < counts.size(); k++) {
            total += counts[k];
            if (double(k) <= u) below += counts[k];
            if (double(k) >= u) above += counts[k];
        }
        return {u, std::min(1.0, 2 * std::min(below, above) / total)};
    }
    const double variance = n1 * double(n2) / 12 * ((n + 1) - tieTerm / (double(n) * (n - 1)));
    if (variance <= 0) return {u, 1};   // every value equal: nothing tells the samples apart
    const double distance = std::max(0.0, std::fabs(u - mean) - 0.5);
    return {u, std::min(1.0, std::erfc(distance / std::sqrt(variance) / std::sqrt(2.0)))};
}
