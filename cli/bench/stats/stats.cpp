#include "cli/bench/stats/stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

double median(std::vector<double> values)
{
    const size_t n = values.size();
    if (n == 0) return 0;
    std::sort(values.begin(), values.end());
    // Halved before the sum, which cannot then overflow: the same value for all but subnormals.
    return n % 2 ? values[n / 2] : values[n / 2 - 1] / 2 + values[n / 2] / 2;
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
    // In doubles: n1 * (n1 + 1) passes a 32-bit int from 46,341 samples.
    const double u = rankSum - double(n1) * (n1 + 1) / 2, mean = double(n1) * n2 / 2;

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

double smallestMannWhitneyP(int n1, int n2)
{
    double ways = 1;   // C(n1 + n2, n1), grown one factor at a time
    for (int k = 1; k <= std::min(n1, n2); k++) ways = ways * (std::max(n1, n2) + k) / k;
    return std::min(1.0, 2 / ways);
}

std::string unreachableLine(const std::string &counts, double smallest, size_t rows, double level)
{
    char p[32], needed[32];
    std::snprintf(p, sizeof p, "%.4g", smallest);
    std::snprintf(needed, sizeof needed, "%.4g", level / double(std::max<size_t>(rows, 1)));
    if (smallest >= level) return counts + ": the smallest p possible is " + p + ", so no row can be called changed";
    if (smallest * double(rows) >= level)
        return counts + ": the smallest p possible is " + p + "; over " + std::to_string(rows) +
               " rows Holm's correction needs one below " + needed + ", so no row can be called changed";
    return "";
}

namespace {

// counts[w] = the number of sign choices of ranks 1..n whose positive ranks sum to w.
std::vector<double> signedRankCounts(int n)
{
    std::vector<double> counts(size_t(n) * (n + 1) / 2 + 1, 0);
    counts[0] = 1;
    for (int r = 1, top = 0; r <= n; top += r, r++)
        for (int w = top; w >= 0; w--) counts[w + r] += counts[w];
    return counts;
}

}  // namespace

SignedRankTest wilcoxonSignedRank(const std::vector<double> &differences, double confidence)
{
    SignedRankTest t;
    std::vector<double> d;
    for (double v : differences)
        if (v != 0) d.push_back(v);
    const int n = int(d.size());
    t.n = n;
    if (n == 0) return t;

    // Midranks of |d|; t^3 - t over tie groups for the variance.
    std::vector<std::pair<double, bool>> byMagnitude;
    for (double v : d) byMagnitude.push_back({std::fabs(v), v > 0});
    std::sort(byMagnitude.begin(), byMagnitude.end());
    double tieTerm = 0;
    for (int i = 0; i < n;) {
        int j = i;
        while (j < n && byMagnitude[j].first == byMagnitude[i].first) j++;
        const double midrank = (i + 1 + j) / 2.0, size = j - i;
        for (int k = i; k < j; k++)
            if (byMagnitude[k].second) t.wPlus += midrank;
        tieTerm += size * size * size - size;
        i = j;
    }
    const double total = double(n) * (n + 1) / 2, mean = total / 2;
    const double alpha = 1 - confidence;

    // The Walsh averages, sorted: their median is the estimate, and the interval drops the c
    // smallest and the c largest, c the critical count of the test at alpha / 2.
    std::vector<double> walsh;
    walsh.reserve(size_t(total));
    for (int i = 0; i < n; i++)
        for (int j = i; j < n; j++) walsh.push_back((d[i] + d[j]) / 2);
    std::sort(walsh.begin(), walsh.end());
    t.estimate = median(walsh);

    long long c = -1;   // the largest count with P(W+ <= c) <= alpha / 2; -1 for none
    if (tieTerm == 0 && n <= 60) {
        const std::vector<double> counts = signedRankCounts(n);
        const double all = std::ldexp(1.0, n);
        double below = 0, above = 0, cumulative = 0;
        for (size_t w = 0; w < counts.size(); w++) {
            if (double(w) <= t.wPlus) below += counts[w];
            if (double(w) >= t.wPlus) above += counts[w];
            cumulative += counts[w];
            if (cumulative / all <= alpha / 2) c = (long long)w;
        }
        t.p = std::min(1.0, 2 * std::min(below, above) / all);
    } else {
        const double variance = double(n) * (n + 1) * (2 * n + 1) / 24 - tieTerm / 48;
        if (variance > 0) {
            const double distance = std::max(0.0, std::fabs(t.wPlus - mean) - 0.5);
            t.p = std::min(1.0, std::erfc(distance / std::sqrt(variance) / std::sqrt(2.0)));
            // The normal quantile at 1 - alpha / 2, by bisection on erfc.
            double lo = 0, hi = 10;
            for (int k = 0; k < 100; k++) {
                const double z = (lo + hi) / 2;
                (std::erfc(z / std::sqrt(2.0)) > alpha ? lo : hi) = z;
            }
            c = (long long)std::floor(mean - 0.5 - lo * std::sqrt(variance));
        }
    }
    // The interval runs from the (c + 1)-th smallest Walsh average to the (c + 1)-th largest.
    t.bounded = c >= 0;
    const size_t cut = size_t(std::min<long long>(std::max(0LL, c), (long long)(walsh.size() - 1) / 2));
    t.low = walsh[cut];
    t.high = walsh[walsh.size() - 1 - cut];
    return t;
}

std::vector<double> holm(const std::vector<double> &p)
{
    const size_t m = p.size();
    std::vector<size_t> order(m);
    for (size_t k = 0; k < m; k++) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return p[a] < p[b]; });
    std::vector<double> adjusted(m);
    double running = 0;
    for (size_t k = 0; k < m; k++) {
        running = std::max(running, std::min(1.0, double(m - k) * p[order[k]]));
        adjusted[order[k]] = running;
    }
    return adjusted;
}

std::vector<PairedJudgement> judgePairs(const std::vector<std::vector<double>> &ratios, double floor, double level,
                                        double confidence)
{
    std::vector<PairedJudgement> out(ratios.size());
    std::vector<double> p;
    for (size_t k = 0; k < ratios.size(); k++) {
        std::vector<double> logs;
        for (double r : ratios[k]) logs.push_back(std::log(r));
        PairedJudgement &j = out[k];
        j.pairs = int(logs.size());
        j.confidence = confidence;
        if (!logs.empty()) {
            const SignedRankTest t = wilcoxonSignedRank(logs, confidence);
            j.ratio = std::exp(t.estimate), j.low = std::exp(t.low), j.high = std::exp(t.high);
            j.p = t.p, j.bounded = t.bounded;
            // Too few pairs for the confidence asked: the whole range of the Walsh averages, which
            // misses the centre only when every difference has one sign, 2 / 2^n.
            if (!t.bounded) j.confidence = 1 - std::ldexp(2.0, -std::min(t.n, 1000));
        }
        p.push_back(j.p);
    }
    const std::vector<double> adjusted = holm(p);
    for (size_t k = 0; k < out.size(); k++) {
        PairedJudgement &j = out[k];
        j.pHolm = adjusted[k];
        if (j.pairs == 0) continue;
        const bool clear = j.bounded && j.pHolm < level;
        j.verdict = clear && j.low > 1 + floor       ? PairedVerdict::Faster
                    : clear && j.high < 1 / (1 + floor) ? PairedVerdict::Slower
                                                        : PairedVerdict::Unclear;
    }
    return out;
}

double geometricMean(const std::vector<double> &positive)
{
    if (positive.empty()) return 0;
    double logs = 0;
    for (double v : positive) logs += std::log(v);
    return std::exp(logs / double(positive.size()));
}
