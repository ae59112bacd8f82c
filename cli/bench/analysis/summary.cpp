#include "cli/bench/analysis/summary.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "cli/bench/stats/stats.h"
#include "cli/bench/export/tables.h"

namespace {

// P(B <= j) for B binomial with n trials of one half, in logs so that thousands of rounds
// neither overflow the coefficients nor underflow 2^-n.
double binomialAtMost(int n, int j)
{
    double p = 0;
    for (int i = 0; i <= j; i++)
        p += std::exp(std::lgamma(n + 1.0) - std::lgamma(i + 1.0) - std::lgamma(n - i + 1.0) - n * std::log(2.0));
    return std::min(p, 1.0);
}

std::string times(double v)
{
    return fixed(v, 2) + "x";
}

std::string threadsText(int threads)
{
    return std::to_string(threads) + (threads == 1 ? " thread" : " threads");
}

bool isEngine(const Row &r, Engine engine)
{
    return r.kind == RowKind::Algorithm && r.engine == engine;
}

const Row *fastest(const Report &report, const std::function<bool(const Row &)> &which)
{
    const Row *best = nullptr;
    for (const Row &r : report.results)
        if (which(r) && (!best || r.rates.median > best->rates.median)) best = &r;
    return best;
}

const Row *simpleRow(const Report &report)
{
    for (const Row &r : report.results)
        if (r.kind == RowKind::Algorithm && r.algo == 1) return &r;
    return nullptr;
}

// "(1.31x to 1.52x)", or what stands in for an interval one round cannot give.
std::string intervalText(const Interval &i)
{
    if (i.rounds < 2) return "(one round: no interval)";
    return "(" + times(i.low) + " to " + times(i.high) + ")";
}

std::string tunedName(const Row &r)
{
    return "tuned " + std::to_string(r.algo) + " on " + threadsText(r.threads);
}

}  // namespace

Interval pairedRatio(const Row &row, const Row &base)
{
    const std::vector<double> &a = row.samples.rates, &b = base.samples.rates;
    std::vector<double> ratios;
    for (size_t k = 0; k < std::min(a.size(), b.size()); k++)
        if (b[k] > 0) ratios.push_back(a[k] / b[k]);
    Interval out;
    out.rounds = int(ratios.size());
    if (ratios.empty()) {
        out.value = out.low = out.high = base.rates.median > 0 ? row.rates.median / base.rates.median : 0;
        return out;
    }
    std::sort(ratios.begin(), ratios.end());
    const int n = out.rounds;
    // The k-th smallest to the k-th largest holds the median with probability 1 - 2 P(B <= k - 1).
    int k = 1;
    while (k + 1 <= n / 2 && 1 - 2 * binomialAtMost(n, k) >= 0.95) k++;
    out.value = median(ratios);
    out.low = ratios[k - 1], out.high = ratios[n - k];
    out.confidence = n >= 2 ? 1 - 2 * binomialAtMost(n, k - 1) : 0;
    return out;
}

std::string summaryName(const Row &r)
{
    switch (r.kind) {
    case RowKind::Algorithm:
        return std::to_string(r.algo) + " " + r.name + (r.engine == Engine::Tuned ? " on " + threadsText(r.threads) : "");
    case RowKind::Peer: return r.name.substr(0, r.name.find(' ')) + " on " + threadsText(r.threads);
    case RowKind::Kernel: return r.name + " on " + threadsText(r.threads);
    case RowKind::Ceiling:
    case RowKind::Limit: break;
    }
    return r.name + " on " + threadsText(r.threads);
}

std::vector<Finding> findings(const Report &report)
{
    std::vector<Finding> out;
    const Row *simple = simpleRow(report);
    const auto against = [&](const char *what, const Row *row) {
        if (!row) return;
        Finding f;
        f.what = what, f.row = row;
        const std::string name = summaryName(*row);
        if (row == simple) {
            f.text = std::string(what) + ": " + name + " (the row the ratios are over)";
        } else if (simple) {
            f.base = simple, f.ratio = pairedRatio(*row, *simple);
            f.text = std::string(what) + ": " + name + ", " + times(f.ratio.value) + " simple " + intervalText(f.ratio);
        } else {
            f.text = std::string(what) + ": " + name + ", " + fixed(row->rates.median, 1) + " steps/s (no simple row)";
        }
        out.push_back(f);
    };
    against("fastest plain", fastest(report, [](const Row &r) { return isEngine(r, Engine::Plain); }));
    against("fastest tuned", fastest(report, [](const Row &r) { return isEngine(r, Engine::Tuned); }));
    against("fastest peer", fastest(report, [](const Row &r) { return r.kind == RowKind::Peer; }));
    against("fastest kernel", fastest(report, [](const Row &r) { return r.kind == RowKind::Kernel; }));

    for (int t : report.run.threads) {
        const Row *tuned = fastest(report, [t](const Row &r) { return isEngine(r, Engine::Tuned) && r.threads == t; });
        const Row *peer = fastest(report, [t](const Row &r) { return r.kind == RowKind::Peer && r.threads == t; });
        if (!tuned || !peer) continue;
        Finding f;
        f.what = "tuned against the best peer";
        const Interval i = pairedRatio(*tuned, *peer);
        const bool tunedAhead = i.value >= 1;
        f.row = tunedAhead ? tuned : peer, f.base = tunedAhead ? peer : tuned;
        f.ratio = i;
        if (!tunedAhead) f.ratio.value = 1 / i.value, f.ratio.low = 1 / i.high, f.ratio.high = 1 / i.low;
        const std::string a = tunedAhead ? tunedName(*tuned) : summaryName(*peer);
        const std::string b = tunedAhead ? summaryName(*peer) : tunedName(*tuned);
        // An interval that holds 1 cannot say which is faster.
        const bool unclear = f.ratio.rounds >= 2 && f.ratio.low <= 1 && f.ratio.high >= 1;
        f.text = a + " ran " + times(f.ratio.value) + " " + intervalText(f.ratio) +
                 (unclear ? " as fast as " + b + ": no clear difference" : " faster than " + b);
        out.push_back(f);
    }
    return out;
}

std::vector<std::string> summaryLines(const Report &report)
{
    const std::vector<Finding> found = findings(report);
    if (found.empty()) return {};
    int rounds = 0;
    double confidence = 0;
    for (const Finding &f : found)
        if (f.base) rounds = f.ratio.rounds, confidence = f.ratio.confidence;
    std::string head = "summary";
    if (rounds >= 2)
        head += " (ratios: the median of the " + std::to_string(rounds) +
                " rounds' paired ratios; intervals hold it with " + percent(confidence, 0) + " confidence)";
    std::vector<std::string> lines = {head};
    for (const Finding &f : found) lines.push_back("  " + f.text);
    return lines;
}
