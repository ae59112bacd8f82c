/*
 * Turns the runs of two sides into one verdict a row. observe reduces each side to keyed rows;
 * compareRows pairs them into c.matches, corrects their p values together and holds each change
 * against c.band. summaryLine and slowerBeyond read the verdicts, so compareRows must have run
 * first. The matches point into the rows held by c.base and c.fresh, which must stay unchanged
 * while the matches are in use. compareRows appends to c.matches, c.lines and c.driftRows and
 * expects to find them empty.
 */
#include "cli/bench/analysis/comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "cli/bench/record/numbers.h"
#include "cli/bench/stats/stats.h"

namespace {

// One run a side: no verdict for a change within twice the reference rows' largest move (on a log
// scale) and the noise floor beyond it. Six back-to-back full runs of one build on this shared
// machine (load 4 to 42), compared two by two, moved their rows by up to 2 times the log of the
// reference rows' largest move where that was large (+134% against +442%), and by up to 58%
// where it was small (+12%): hence the factor, and the floor's default with one run a side.
constexpr double kDriftFactor = 2.0;
constexpr double kLevel = 0.05;

// Every row of a side, keyed, in the order first seen: with several runs each run gives its
// median, with one the run's samples stand.
std::vector<std::pair<std::string, Observed>> observe(const std::vector<BenchResult> &runs)
{
    std::vector<std::pair<std::string, Observed>> out;
    std::unordered_map<std::string, size_t> at;
    for (const BenchResult &run : runs)
        for (const ResultRow &r : run.rows) {
            // emplace leaves a known key alone and returns its old entry, so out.size() becomes
            // the position just for a key not seen before, and the same index then serves both
            // cases.
            const auto [it, added] = at.emplace(r.key(), out.size());
            if (added) out.push_back({r.key(), Observed{&r, {}, 0}});
            Observed &o = out[it->second].second;
            if (runs.size() == 1) o.values = r.samples;
            else o.values.push_back(median(r.samples));
        }
    // Taken after the last run, since several runs add one value each: run medians of 10, 14 and
    // 11 give the row 11.
    for (auto &entry : out) entry.second.median = median(entry.second.values);
    return out;
}

}  // namespace

std::string signedPercent(double change)
{
    // Catches infinity and NaN alike, such as the change from a base median of 0.
    if (!std::isfinite(change)) return "beyond the range of a double";
    return (change >= 0 ? "+" : "") + fixed(change, 1) + "%";
}

void compareRows(Comparison &c)
{
    const auto base = observe(c.base), fresh = observe(c.fresh);
    std::unordered_map<std::string, size_t> inFresh;
    for (size_t k = 0; k < fresh.size(); k++) inFresh.emplace(fresh[k].first, k);
    std::vector<bool> used(fresh.size(), false);
    for (const auto &[key, b] : base) {
        Match m{key, b, Observed{}, 0, 1, 1, "only in base"};
        const auto found = inFresh.find(key);
        if (found != inFresh.end()) {
            used[found->second] = true;
            m.fresh = fresh[found->second].second;
            // In percent of the base median: 200 against 250 is +25. The figures are speeds, so a
            // positive change is a gain.
            m.change = (m.fresh.median - b.median) / b.median * 100;
            m.p = mannWhitney(m.fresh.values, b.values).p;
            m.verdict.clear();
        }
        c.matches.push_back(m);
    }
    for (size_t k = 0; k < fresh.size(); k++)
        if (!used[k]) c.matches.push_back({fresh[k].first, Observed{}, fresh[k].second, 0, 1, 1, "only in new"});

    std::vector<double> p;
    // Pointers into c.matches, which must not grow from here on. matched and p are filled side by
    // side, so adjusted[k] below belongs to matched[k].
    std::vector<Match *> matched;
    for (Match &m : c.matches)
        if (m.base.row && m.fresh.row) matched.push_back(&m), p.push_back(m.p);
    // Rows on one side only stay out of the correction and do not make it stricter. Two p values
    // of 0.01 and 0.04 become 0.02 and 0.04.
    const std::vector<double> adjusted = holm(p);
    const bool single = c.base.size() == 1 && c.fresh.size() == 1;
    for (const Match *m : matched)
        if (single && m->base.row->reference()) {
            // On the log scale a gain and a loss by the same factor weigh the same: a doubled and
            // a halved speed both give 0.69.
            const double moved = std::fabs(std::log(m->fresh.median / m->base.median));
            c.drift = std::max(c.drift, moved);
            c.driftRows += (c.driftRows.empty() ? "" : ", ") + labelOf(*m->base.row) + " " + signedPercent(m->change);
        }
    // Adding logs multiplies factors. A reference row that moved by 12% and a noise floor of 50%
    // give 2 * 0.113 + 0.405 = 0.632, a factor of 1.12 * 1.12 * 1.5 = 1.88: no verdict from -46.9%
    // to +88.2%.
    c.band = single ? kDriftFactor * c.drift + std::log1p(c.noise / 100) : std::log1p(c.noise / 100);
    for (size_t k = 0; k < matched.size(); k++) {
        Match &m = *matched[k];
        m.pHolm = adjusted[k];
        const bool beyond = std::fabs(std::log(m.fresh.median / m.base.median)) > c.band;
        // Both conditions must hold: a tiny but steady change fails on the band, a large but
        // scattered one on the corrected p.
        m.verdict = m.pHolm < kLevel && beyond ? (m.change > 0 ? "faster" : "slower") : "no clear change";
    }

    // What the inputs can tell.
    const int n1 = int(c.base.size()), n2 = int(c.fresh.size());
    if (single) {
        c.lines.push_back("one run a side: separate runs share no state of the machine, so the drift between them is "
                          "not measured; the test is on each run's own samples");
        // SIZE_MAX stands until a matched row lowers it, hence the check for matched rows before
        // the counts are used.
        size_t fewest[2] = {SIZE_MAX, SIZE_MAX};
        for (const Match *m : matched)
            fewest[0] = std::min(fewest[0], m->base.values.size()), fewest[1] = std::min(fewest[1], m->fresh.values.size());
        if (!matched.empty()) {
            const std::string counts = fewest[0] == fewest[1] ? std::to_string(fewest[0]) + " samples a side"
                                                              : std::to_string(fewest[0]) + " and " +
                                                                    std::to_string(fewest[1]) + " samples";
            // The row with the fewest samples limits what the test can show. In an exact two-sided
            // test, three samples against three cannot get below 2 / 20 = 0.1, however far apart
            // they lie.
            const std::string reach = unreachableLine(counts, smallestMannWhitneyP(int(fewest[0]), int(fewest[1])),
                                                      matched.size(), kLevel);
            if (!reach.empty()) c.lines.push_back(reach);
        }
        // The band is infinite once a reference row's median is 0 on just one side. No change can
        // lie beyond it, and its limits have no percentage to print.
        if (!c.driftRows.empty() && !std::isfinite(c.band))
            c.lines.push_back("reference rows moved: " + c.driftRows + ": no verdict for any change");
        else if (!c.driftRows.empty())
            c.lines.push_back("reference rows moved: " + c.driftRows + "; no verdict for a change from " +
                              signedPercent(std::expm1(-c.band) * 100) + " to " +
                              signedPercent(std::expm1(c.band) * 100) + " (twice their move and the " +
                              fixed(c.noise, 0) + "% noise floor)");
        else
            c.lines.push_back("no reference row (copy ceiling, simple) on both sides: the drift between the runs is "
                              "unknown");
    } else {
        const std::string runs = n1 == n2 ? std::to_string(n1) + " runs a side"
                                          : std::to_string(n1) + " and " + std::to_string(n2) + " runs";
        // Here the numbers of runs set the smallest p, as each run gives one observation however
        // many samples it holds.
        const std::string reach = unreachableLine(runs, smallestMannWhitneyP(n1, n2), matched.size(), kLevel);
        c.lines.push_back(reach.empty() ? runs + ": each run's median is one observation of its row" : reach);
    }
    if (!single && c.noise > 0) c.lines.push_back("noise floor: no verdict for a change under " + fixed(c.noise, 1) + "%");
}

std::string summaryLine(const Comparison &c)
{
    std::vector<double> ratios;
    int faster = 0, slower = 0;
    for (const Match &m : c.matches) {
        if (!m.base.row || !m.fresh.row) continue;
        ratios.push_back(m.fresh.median / m.base.median);
        faster += m.verdict == "faster", slower += m.verdict == "slower";
    }
    if (ratios.empty()) return "summary: no row on both sides";
    const double g = geometricMean(ratios);
    // One ratio of 0 or infinity can spoil the mean, so it is printed just where it is finite and
    // above 0: 1.031 gives +3.1%.
    const std::string change = std::isfinite(g) && g > 0 ? "new is " + signedPercent((g - 1) * 100) + " in steps per second"
                                                         : "the change in steps per second is beyond the range of a double";
    return "summary: over " + std::to_string(ratios.size()) + " matched rows, " + change + " (geometric mean); " +
           std::to_string(faster) + " faster, " + std::to_string(slower) + " slower, " +
           std::to_string(ratios.size() - faster - slower) + " no clear change";
}

std::vector<std::string> slowerBeyond(const Comparison &c, double pct)
{
    std::vector<std::string> slower;
    // Measured against the base's speed: a change of -30 passes a pct of 25, one of exactly -25
    // does not. The base row is not null here, since a row on one side never gets this verdict.
    for (const Match &m : c.matches)
        if (m.verdict == "slower" && -m.change > pct) slower.push_back(labelOf(*m.base.row));
    return slower;
}
