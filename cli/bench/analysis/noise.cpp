#include "cli/bench/analysis/noise.h"

#include <algorithm>

#include "cli/bench/record/numbers.h"

namespace {

void rowWarnings(const Row &row, std::vector<Warning> &out)
{
    const std::string label = rowLabel(row);
    const Rates &r = row.rates;
    if (row.kind == RowKind::Ceiling && r.median > 0 && (r.max - r.min) / r.median > kCeilingDrift)
        out.push_back({"ceiling drift", label,
                       fixed(r.min, 0) + " to " + fixed(r.max, 0) + " steps/s, " + percent((r.max - r.min) / r.median, 0),
                       "the ceiling (" + label + ") drifted between rounds: " + fixed(r.min, 0) + " to " +
                           fixed(r.max, 0) + " steps/s, " + percent((r.max - r.min) / r.median, 0) +
                           " of its median; the machine's speed changed during the run"});
    if (r.spread > kHighSpread)
        out.push_back({"high spread", label, "±" + percent(r.spread, 0),
                       label + ": high spread, half the samples lie beyond ±" + percent(r.spread, 0) + " of the median"});
    const double limit = row.threads == 1 ? kLowCpuShareOne : kLowCpuShareMany;
    const std::vector<double> &share = row.samples.cpuShare;
    const auto low = std::min_element(share.begin(), share.end());
    if (low != share.end() && *low < limit) {
        const int count = int(std::count_if(share.begin(), share.end(), [&](double s) { return s < limit; }));
        const std::string some = std::to_string(count) + " of " + std::to_string(share.size()) + " samples";
        out.push_back({"short of CPU", label, some + ", " + percent(*low, 0),
                       label + ": " + some + " ran on the CPU for as little as " + percent(*low, 0) +
                           " of their wall time (another process shared its CPU)"});
    }
    const std::vector<double> &steal = row.samples.steal;
    const auto most = std::max_element(steal.begin(), steal.end());
    if (most != steal.end() && *most > kHighSteal) {
        const int count = int(std::count_if(steal.begin(), steal.end(), [](double s) { return s > kHighSteal; }));
        const std::string some = std::to_string(count) + " of " + std::to_string(steal.size()) + " samples";
        out.push_back({"steal", label, some + ", " + percent(*most, 0),
                       label + ": " + some + " lost up to " + percent(*most, 0) +
                           " of their CPUs' time to steal (the hypervisor ran other machines on them)"});
    }
}

int maxThreads(const Report &report)
{
    int most = 1;
    for (const Row &r : report.results) most = std::max(most, r.threads);
    return most;
}

}  // namespace

std::vector<Warning> noiseWarnings(const Report &report, const std::vector<std::string> &governors)
{
    std::vector<Warning> out;
    for (const Row &r : report.results) rowWarnings(r, out);
    // A row faster than a copy of the same bytes: for the built-in algorithms, whose outputs the
    // tests hold exact, the ceiling was mis-measured; code from outside (a kernel, a peer), whose
    // output is only checked at some angles, is suspect of not doing the work it is timed for.
    for (const Row &r : report.results)
        if (const Row *ceiling = ceilingBeaten(report, r)) {
            const std::string faster = rowLabel(r) + " (" + fixed(r.rates.median, 0) + " steps/s) ran faster than " +
                                       rowLabel(*ceiling) + " (" + fixed(ceiling->rates.median, 0) +
                                       " steps/s), a copy of the same bytes";
            if (r.kind == RowKind::Kernel || r.kind == RowKind::Peer)
                out.push_back({"suspect", rowLabel(r), "", "suspect: " + faster + "; its figures may not be of a rotation"});
            else
                out.push_back({"ceiling beaten", rowLabel(r), "", "the ceiling was mis-measured: " + faster});
        }

    // Others' load: the average at the start, and at the end less what this run kept busy itself.
    const RunRecord &run = report.run;
    const int idle = std::max(0, report.machine.cores - maxThreads(report));
    const double others[2] = {run.loadStart[0], std::max(0.0, run.loadEnd[0] - run.ownThreads)};
    const char *when[2] = {"at the start", "at the end (this run's own share taken out)"};
    for (int k = 0; k < 2; k++)
        if (others[k] > idle + kLoadMargin) {
            out.push_back("load average " + fixed(others[k], 2) + " " + when[k] + " is above the " +
                          std::to_string(idle) + " CPUs the run left idle: other processes competed for its CPUs");
            break;
        }

    std::vector<std::string> slow;
    for (const std::string &g : governors)
        if (g != "performance" && std::find(slow.begin(), slow.end(), g) == slow.end()) slow.push_back(g);
    for (const std::string &g : slow)
        out.push_back("CPU frequency scaling governor is '" + g +
                      "', not 'performance': clock speed may change under the run");
    return out;
}
