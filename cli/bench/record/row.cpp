/*
 * Gives rows their shared names and figures: kinds to text and back through one table, samples to
 * their median, extremes and spread, and rows to labels.
 */
#include "cli/bench/record/row.h"

#include <algorithm>

#include "cli/options.h"
#include "cli/bench/stats/stats.h"

namespace {

const char *const kRowKinds[] = {"ceiling", "algorithm", "peer", "kernel", "limit"};   // in RowKind order

}  // namespace

const char *kindName(RowKind kind)
{
    // Indexed by the enumerator's value, so a kind missing from the table would read past its end.
    return kRowKinds[int(kind)];
}

bool parseKind(const std::string &name, RowKind *kind)
{
    for (size_t k = 0; k < std::size(kRowKinds); k++)
        if (name == kRowKinds[k]) return *kind = RowKind(k), true;
    return false;
}

Rates summarise(const std::vector<double> &samples)
{
    // No samples give all zeros; without this return the end iterator would be dereferenced below.
    if (samples.empty()) return {};
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    return {median(samples), *lo, *hi, relativeSpread(samples)};
}

std::string engineOf(const Row &row)
{
    return row.engine ? engineName(*row.engine) : "";
}

std::string threadsText(int threads)
{
    return std::to_string(threads) + (threads == 1 ? " thread" : " threads");
}

std::string rowLabel(int algo, const std::string &name, const std::string &engine, int threads)
{
    std::string label = algo >= 0 ? std::to_string(algo) + "  " + name : name;
    if (!engine.empty()) label += ", " + engine;
    return label + ", " + threadsText(threads);
}

std::string rowLabel(const Row &r)
{
    // Only algorithms show their index, so other kinds pass -1.
    return rowLabel(r.kind == RowKind::Algorithm ? r.algo : -1, r.name, engineOf(r), r.threads);
}
