#include "cli/bench/analysis/speeds.h"

#include <algorithm>
#include <numeric>

#include "cli/bench/record/numbers.h"
#include "cli/bench/stats/stats.h"

namespace {

// Differences below these are the sampling's own: ticks of 10 ms over a quarter-second sample.
constexpr double kRoseOthers = 0.1, kRoseSteal = 0.05, kFellShare = 0.1;

// The median of values at the given indices (and, with `others`, at every index not among
// them), skipping indices the values do not reach: an older report may lack a column.
double medianAt(const std::vector<double> &values, const std::vector<int> &at, bool others)
{
    std::vector<double> picked;
    for (int k = 0; k < int(values.size()); k++)
        if ((std::find(at.begin(), at.end(), k) != at.end()) != others) picked.push_back(values[size_t(k)]);
    return median(picked);
}

// What the machine did in the slow rounds against the others, as the likely cause.
std::string causeOf(const TwoSpeeds &split)
{
    if (split.steal[0] > split.steal[1] + kRoseSteal) return "the hypervisor took its CPUs";
    if (split.others[0] > split.others[1] + kRoseOthers) return "other work took its CPUs";
    if (split.share[0] < split.share[1] - kFellShare) return "neither steal nor other work rose, its own threads waited";
    return "neither steal nor other work on its CPUs rose, nor did its CPU share fall: others' memory traffic or the "
           "host slowed it unseen";
}

std::string slowRounds(const TwoSpeeds &split)
{
    return std::to_string(split.slowRounds.size()) + " of " + std::to_string(split.rounds) + " rounds ran at " +
           fixed(split.slow / split.fast, 2) + "x the others' speed";
}

}  // namespace

std::optional<TwoSpeeds> twoSpeeds(const Samples &samples)
{
    const std::vector<double> &rates = samples.rates;
    const int n = int(rates.size());
    if (n < 3) return std::nullopt;
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return rates[size_t(a)] < rates[size_t(b)]; });
    const auto rate = [&](int k) { return rates[size_t(order[size_t(k)])]; };
    if (!(rate(0) > 0)) return std::nullopt;
    // The widest gap between neighbours in speed: the slow group below it, the fast one above.
    int cut = 1;
    for (int k = 2; k < n; k++)
        if (rate(k) / rate(k - 1) > rate(cut) / rate(cut - 1)) cut = k;
    const double gap = rate(cut) / rate(cut - 1);
    if (gap < kTwoSpeedsGap || rate(cut - 1) / rate(0) >= gap || rate(n - 1) / rate(cut) >= gap) return std::nullopt;

    TwoSpeeds split;
    split.rounds = n;
    split.slowRounds.assign(order.begin(), order.begin() + cut);
    std::sort(split.slowRounds.begin(), split.slowRounds.end());
    split.slow = medianAt(rates, split.slowRounds, false);
    split.fast = medianAt(rates, split.slowRounds, true);
    for (int g = 0; g < 2; g++) {
        split.share[g] = medianAt(samples.cpuShare, split.slowRounds, g == 1);
        split.others[g] = medianAt(samples.others, split.slowRounds, g == 1);
        split.steal[g] = medianAt(samples.steal, split.slowRounds, g == 1);
    }
    return split;
}

void findTwoSpeeds(Report &report)
{
    for (Row &r : report.results) r.split = twoSpeeds(r.samples);
}

std::string twoSpeedsText(const TwoSpeeds &split)
{
    const auto pair = [](const double v[2]) { return percent(v[0], 0) + " (" + percent(v[1], 0) + ")"; };
    const bool one = split.slowRounds.size() == 1;
    return slowRounds(split) + " (" + fixed(split.slow, 0) + " against " + fixed(split.fast, 0) + " steps/s); in " +
           (one ? "it" : "them") + " its CPU share " + percent(split.share[0], 0) + " (" + percent(split.share[1], 0) +
           " in the others), others' work " + pair(split.others) + " of its CPUs, steal " + pair(split.steal) + ": " +
           causeOf(split);
}

std::string twoSpeedsBrief(const TwoSpeeds &split)
{
    const std::string cause = causeOf(split);
    // The unseen cause said short: the rows line names up to four rows.
    const std::size_t colon = cause.rfind(": ");
    return slowRounds(split) + ": " + (colon == std::string::npos ? cause : cause.substr(colon + 2));
}
