#include "cli/bench/record/row.h"

#include <algorithm>

#include "cli/options.h"
#include "cli/bench/stats/stats.h"

namespace {

const char *const kRowKinds[] = {"ceiling", "algorithm", "peer", "kernel", "limit"};   // in RowKind order

}  // namespace

const char *kindName(RowKind kind)
{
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
    if (samples.empty()) return {};
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    return {median(samples), *lo, *hi, relativeSpread(samples)};
}

std::string engineOf(const Row &row)
{
    return row.engine ? engineName(*row.engine) : "";
}

std::string rowLabel(const Row &r)
{
    std::string label = r.kind == RowKind::Algorithm ? std::to_string(r.algo) + "  " + r.name : r.name;
    if (r.engine) label += std::string(", ") + engineName(*r.engine);
    return label + (r.threads == 1 ? ", 1 thread" : ", " + std::to_string(r.threads) + " threads");
}
